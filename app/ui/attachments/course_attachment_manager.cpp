/*
 * Shows a dialog that lists the local attachments of one course page and deletes them after a
 * question. rebuild() draws the whole list anew from the controller's current data and the
 * dialog's own flags; it runs on the controller's change signal and at the steps of the two
 * coroutines, refresh() and remove(). These set working_ or confirming_ before they wait, which
 * makes busy() true, and busy() blocks a second operation, disables the buttons and holds the
 * dialog open. File sizes are cached by attachment id between rebuilds.
 */
#include "ui/attachments/course_attachment_manager.h"

#include "application/academic/academic_controller.h"
#include "domain/attachments/attachment_references.h"
#include "platform/detached.h"
#include "ui/look/theme.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/wrap_label.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <optional>

namespace velorin {

namespace {

// Plain text in the text role given, or in the page's text; bold for a card's name.
QLabel* plainLabel(const QString& text, QWidget* parent, std::optional<theme::TextRole> role = std::nullopt,
                   bool bold = false)
{
    auto* label = new WrapLabel(text, parent);
    // A name containing angle brackets must appear as typed; Qt's automatic detection could take
    // it for rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (role) {
        // With a role, bold travels along as a weight; without one, the branch below changes the
        // weight of the label's own font and keeps its size.
        theme::setTextRole(label, *role, bold ? std::optional(QFont::DemiBold) : std::nullopt);
    } else if (bold) {
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
    }
    return label;
}

} // namespace

CourseAttachmentManager::CourseAttachmentManager(AcademicController& academic, QString courseId, QWidget* parent)
    : QDialog(parent), academic_(&academic), courseId_(std::move(courseId))
{
    setObjectName(QStringLiteral("course-attachment-manager"));
    setWindowTitle(QStringLiteral("管理附件"));
    setWindowModality(Qt::WindowModal);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 16);
    outer->setSpacing(12);
    auto* title = plainLabel(QStringLiteral("管理附件"), this, theme::TextRole::Title);
    outer->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the width of the scroll area, so long texts wrap instead of
    // scrolling sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    content_ = new QVBoxLayout(inner);
    content_->setContentsMargins(0, 0, 4, 0);
    content_->setSpacing(10);
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // As in every dialog: the way out in text, the action filled beside it.
    close_ = new QPushButton(QStringLiteral("关闭"), this);
    close_->setObjectName(QStringLiteral("attachment-manager-close"));
    // Push buttons in a QDialog are auto-default, so Enter could otherwise press one by surprise.
    close_->setAutoDefault(false);
    theme::setButtonKind(close_, theme::ButtonKind::Text);
    reload_ = new QPushButton(QStringLiteral("重新读取"), this);
    reload_->setObjectName(QStringLiteral("attachment-manager-reload"));
    reload_->setAutoDefault(false);
    reload_->setProperty("compact", true);
    theme::setButtonKind(reload_, theme::ButtonKind::Filled);
    buttons->addWidget(close_);
    buttons->addWidget(reload_);
    outer->addLayout(buttons);

    connect(reload_, &QPushButton::clicked, this, [this] { startDetached(refresh(), "Attachment manager reload"); });
    connect(close_, &QPushButton::clicked, this, [this] {
        if (!busy())
            done(QDialog::Accepted);
    });
    // The controller may change while a load or deletion is still awaited, so the list can be
    // redrawn in the middle of either coroutine.
    connect(&academic, &AcademicController::changed, this, &CourseAttachmentManager::rebuild);
    resize(640, 560);
    // Has to come last: rebuild() uses content_, reload_ and close_, which have no value before
    // the lines above.
    rebuild();
}

QCoro::Task<> CourseAttachmentManager::manage(QWidget* parent, AcademicController& academic, QString courseId)
{
    // The controller reference is used before the first wait only; the manager itself holds it in
    // a QPointer.
    auto* manager = new CourseAttachmentManager(academic, std::move(courseId), parent);
    auto opened = openDialog(manager);
    co_await opened;
}

QString CourseAttachmentManager::sizeLabel(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= 1048576)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

// An open question counts as busy too, so no other deletion or reload can start behind it. Once
// the controller is gone, the dialog's own flags alone decide.
bool CourseAttachmentManager::busy() const { return working_ || confirming_ || (academic_ && academic_->busy()); }

// Asks the store once per attachment id and keeps the answer, because rebuild() draws all cards
// again on each change. A failed query is kept as well and is not retried until refresh() empties
// the cache. The caller must have checked academic_.
CourseAttachmentManager::Size CourseAttachmentManager::sizeOf(const LocalAttachment& attachment)
{
    const auto found = sizes_.constFind(attachment.id());
    if (found != sizes_.constEnd())
        return *found;
    Size size;
    try {
        size.bytes = academic_->attachmentStore().byteLength(attachment);
    } catch (...) {
        size.failed = true;
    }
    sizes_.insert(attachment.id(), size);
    return size;
}

void CourseAttachmentManager::rebuild()
{
    if (!academic_)
        return;
    // Deletion is deferred because rebuild() can run inside the click of a delete button that
    // belongs to this list; destroying it at once would destroy the sender during its own signal.
    if (list_)
        list_->deleteLater();
    // Set before any card is built, since card() takes list_ as the parent.
    list_ = new QWidget(content_->parentWidget());
    auto* layout = new QVBoxLayout(list_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(plainLabel(QStringLiteral("图片和文档均保存在本机。已从正文移除的旧附件也会列在这里，可按需删除以释放空间。"), list_,
                                 theme::TextRole::Hint));
    const std::optional<CoursePage> page = academic_->page(courseId_);
    if (!page) {
        layout->addWidget(plainLabel(QStringLiteral("课程主页暂时无法读取，请重新读取后重试。"), list_));
    } else {
        const QList<LocalAttachment> attachments = academic_->attachments(page->id());
        if (attachments.isEmpty()) {
            layout->addWidget(plainLabel(QStringLiteral("这门课程还没有本机附件。"), list_));
        } else {
            layout->addWidget(plainLabel(QStringLiteral("本机附件 · ") + QString::number(attachments.size()), list_,
                                         theme::TextRole::Subtitle));
            // Collected once from the page text, then each card just looks up its own id.
            const QStringList referenced = attachmentReferenceIds(page->body());
            for (const LocalAttachment& attachment : attachments)
                layout->addWidget(card(attachment, referenced.contains(attachment.id())));
        }
    }
    if (stale_) {
        auto* stale = plainLabel(QStringLiteral("显示的是上次读取的附件列表。请重新读取成功后再删除。"), list_);
        stale->setObjectName(QStringLiteral("attachment-manager-stale"));
        layout->addWidget(stale);
    }
    // Not busy(): while the question is open nothing is being processed, so no progress bar is
    // shown.
    if (working_ || academic_->busy()) {
        auto* progress = new QProgressBar(list_);
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumHeight(4);
        progress->setAccessibleName(QStringLiteral("正在处理"));
        layout->addWidget(progress);
    }
    if (notice_) {
        auto* notice = plainLabel(*notice_, list_);
        notice->setObjectName(QStringLiteral("attachment-manager-notice"));
        layout->addWidget(notice);
    }
    if (academic_->message() && !academic_->message()->isEmpty()) {
        auto* message = plainLabel(*academic_->message(), list_, theme::TextRole::Error);
        message->setObjectName(QStringLiteral("attachment-manager-message"));
        layout->addWidget(message);
    }
    layout->addStretch(1);
    content_->addWidget(list_);
    // The two buttons outlive the list, so their state is brought in line with busy() here instead
    // of being set at creation.
    reload_->setEnabled(!busy());
    close_->setEnabled(!busy());
}

QWidget* CourseAttachmentManager::card(const LocalAttachment& attachment, bool referenced)
{
    auto* card = new Card(list_);
    card->setObjectName(QStringLiteral("attachment-") + attachment.id());
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* icon = new QLabel(card);
    icon->setPixmap(icons::pixmap(attachment.isImage() ? QStringLiteral("image") : QStringLiteral("description"), 28,
                                  theme::kPrimary, devicePixelRatioF()));
    icon->setFixedSize(28, 28);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = plainLabel(attachment.displayName(), card, std::nullopt, true);
    texts->addWidget(name);
    texts->addWidget(plainLabel((attachment.isImage() ? QStringLiteral("图片") : QStringLiteral("文档")) + QStringLiteral(" · ")
                                    + (referenced ? QStringLiteral("正文正在引用") : QStringLiteral("正文未引用")),
                                card, theme::TextRole::Hint));
    const Size size = sizeOf(attachment);
    // The failed case is tested first, as a failed query has no bytes either and would otherwise
    // be reported as a missing file.
    const QString sizeText = size.failed  ? QStringLiteral("无法读取本机文件")
                             : !size.bytes ? QStringLiteral("本机文件已缺失，可清理这条记录")
                                           : sizeLabel(*size.bytes);
    texts->addWidget(plainLabel(sizeText, card, theme::TextRole::Hint));
    row->addLayout(texts, 1);
    auto* remove = new IconButton(QStringLiteral("delete"), QStringLiteral("删除附件：") + attachment.displayName(), card);
    remove->setObjectName(QStringLiteral("delete-attachment-") + attachment.id());
    // A stale list may name attachments that have changed since, so deletion waits for a
    // successful reload.
    remove->setEnabled(!busy() && !stale_);
    connect(remove, &IconButton::clicked, this,
            [this, attachment] { startDetached(this->remove(attachment), "Attachment manager delete"); });
    row->addWidget(remove, 0, Qt::AlignTop);
    card->contentLayout()->addLayout(row);
    return card;
}

// Loads the page data again and measures all files afresh. The flag, the notice and the cache are
// set before the first rebuild(), so the list already shows the progress bar and disabled buttons
// while the load runs.
QCoro::Task<> CourseAttachmentManager::refresh()
{
    if (!academic_ || busy())
        co_return;
    // The dialog can be destroyed during a wait; the guard lives in the coroutine, so it can be
    // tested before any member is touched.
    QPointer<CourseAttachmentManager> self(this);
    working_ = true;
    notice_.reset();
    sizes_.clear();
    rebuild();
    auto loading = academic_->load();
    co_await loading;
    if (!self || !self->isVisible())
        co_return;
    working_ = false;
    // A message left by the controller after the load marks the list as the older one. Deletion
    // stays off until a reload ends without a message.
    stale_ = academic_ && academic_->message().has_value();
    rebuild();
}

// Runs in two phases, confirming_ during the question and working_ during the deletion. The
// attachment is taken by value because the first rebuild() gives up the button whose connection
// holds the other copy.
QCoro::Task<> CourseAttachmentManager::remove(LocalAttachment attachment)
{
    if (!academic_ || busy())
        co_return;
    // This copy is kept over both waits and is the page handed to deleteAttachment().
    const std::optional<CoursePage> page = academic_->page(courseId_);
    if (!page)
        co_return;
    QPointer<CourseAttachmentManager> self(this);
    confirming_ = true;
    notice_.reset();
    rebuild();
    ConfirmDialog::Request request;
    request.title = QStringLiteral("删除附件？");
    request.text = QStringLiteral("“") + attachment.displayName()
                   + QStringLiteral("”\n\n确认后会移除课程主页中的对应图片或链接，并删除 App 保存的本机副本。下载目录等位置的原始文件不受影响。\n\n"
                                    "删除后需要重新添加才能使用；已导出的备份仍保留原有内容。");
    request.noText = QStringLiteral("取消");
    request.yesText = QStringLiteral("删除附件");
    request.destructive = true;
    request.yesKey = QStringLiteral("confirm-delete-attachment");
    auto asking = ConfirmDialog::ask(this, request);
    const bool confirmed = co_await asking;
    if (!self || !self->isVisible())
        co_return;
    // No wait lies between clearing confirming_ and setting working_, so no other operation can
    // slip in between the phases.
    confirming_ = false;
    if (!confirmed || !academic_) {
        rebuild();
        co_return;
    }
    working_ = true;
    rebuild();
    auto deleting = academic_->deleteAttachment(*page, attachment);
    const bool ok = co_await deleting;
    if (!self || !self->isVisible())
        co_return;
    working_ = false;
    // Drops the size measured before the attempt, so an attachment that is still listed after a
    // failure gets measured again.
    sizes_.remove(attachment.id());
    // After a failure notice_ stays empty, and whatever message the controller holds is shown by
    // rebuild().
    if (ok)
        notice_ = QStringLiteral("已删除“") + attachment.displayName() + QStringLiteral("”。");
    rebuild();
}

// About 600 wide, narrower on a narrow window, centred over it.
void CourseAttachmentManager::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Without a parent the size from the constructor stays. The parent's top-level window is used
    // because the parent itself may be a small widget inside it.
    if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
        const QRect area = window->geometry();
        // A window of 1200 by 900 gives 640 by 600; one of 500 by 500 gives 476 by 460, leaving a
        // rim around the dialog.
        resize(qMin(640, area.width() - 24), qMin(600, area.height() - 40));
        // Needs the new size from the line above, since rect().center() is the offset from the
        // dialog's corner to its middle.
        move(area.center() - rect().center());
    }
}

// When the focus is being kept, true is returned at once, which tells Qt that the Tab key is dealt
// with.
bool CourseAttachmentManager::focusNextPrevChild(bool next)
{
    // A button disabled while the manager works keeps the focus.
    return focusorder::keepsDisabledFocus(this) || QDialog::focusNextPrevChild(next);
}

// Escape ends up here, so the key does nothing during an operation.
void CourseAttachmentManager::reject()
{
    if (!busy())
        QDialog::reject();
}

// The close button of the window frame arrives as this event, which must be ignored explicitly or
// the window would close.
void CourseAttachmentManager::closeEvent(QCloseEvent* event)
{
    if (busy())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace velorin
