/*
 * Edits one course page in memory and hands the result over in a single savePage call. The text
 * lives in field_ and picked files in pending_; addAttachment feeds both, the file into pending_
 * and its link into field_, and submit passes the two on together with page_. The preview is a
 * throwaway CourseMarkdown built from the current text, the page's attachments and pending_, so
 * setPreview has to run again when these change while it is shown. Picking a file is a coroutine
 * that can outlast the dialog, which is why it holds a guard pointer.
 */
#include "ui/attachments/course_page_editor.h"

#include "application/academic/academic_controller.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "ui/attachments/course_markdown.h"
#include "ui/look/theme.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/text_limit.h"
#include "ui/widgets/wrap_label.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace velorin {

namespace {

QLabel* greyLabel(const QString& text, theme::TextRole role, QWidget* parent)
{
    auto* label = new WrapLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    theme::setTextRole(label, role);
    return label;
}

} // namespace

CoursePageEditor::CoursePageEditor(AcademicController& academic, CoursePage page, QWidget* parent)
    : EditorDialog(QStringLiteral("编辑课程主页"), parent), academic_(&academic), page_(std::move(page))
{
    setBodyWidth(740);
    setSubmitTexts(QStringLiteral("保存主页"));
    setFallbackMessage(QStringLiteral("保存失败，请重试。"));
    useController(academic);

    body()->addWidget(greyLabel(QStringLiteral("支持 Markdown 标题、列表、勾选清单和链接。网址仍可点击打开。图片与附件保存为本机副本，"
                                               "取消编辑不会保存新增附件。单个文件最多 20 MB。"),
                                theme::TextRole::Hint, bodyWidget()));

    auto* actions = new QWidget(bodyWidget());
    auto* flow = new FlowLayout(8, 8, actions);
    previewChip_ = new Chip(QStringLiteral("预览"), Chip::Style::Filter, actions);
    previewChip_->setObjectName(QStringLiteral("course-page-preview"));
    addImage_ = new QPushButton(icons::icon(QStringLiteral("add_photo_alternate"), theme::kPrimary),
                                QStringLiteral("添加图片"), actions);
    addImage_->setObjectName(QStringLiteral("course-page-add-image"));
    addFile_ = new QPushButton(icons::icon(QStringLiteral("attach_file"), theme::kPrimary), QStringLiteral("添加附件"),
                               actions);
    addFile_->setObjectName(QStringLiteral("course-page-add-file"));
    for (QWidget* control : {static_cast<QWidget*>(previewChip_), static_cast<QWidget*>(addImage_),
                             static_cast<QWidget*>(addFile_)})
        flow->addWidget(control);
    body()->addWidget(actions);

    fieldBox_ = new QWidget(bodyWidget());
    auto* fieldLayout = new QVBoxLayout(fieldBox_);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    fieldLayout->setSpacing(4);
    auto* fieldLabel = new QLabel(QStringLiteral("课程笔记"), fieldBox_);
    field_ = new QPlainTextEdit(fieldBox_);
    field_->setObjectName(QStringLiteral("course-page-text"));
    field_->setAccessibleName(QStringLiteral("课程笔记"));
    fieldLabel->setBuddy(field_);
    field_->setPlainText(page_.body());
    limitPlainText(field_, int(kMaxBody));
    // Eight to sixteen text lines plus 16 pixels: with a line spacing of 20 the field is between
    // 176 and 336 pixels high and scrolls beyond that.
    const int line = field_->fontMetrics().lineSpacing();
    field_->setMinimumHeight(line * 8 + 16);
    field_->setMaximumHeight(line * 16 + 16);
    field_->installEventFilter(this);
    counter_ = new QLabel(fieldBox_);
    counter_->setObjectName(QStringLiteral("course-page-counter"));
    counter_->setAlignment(Qt::AlignRight);
    fieldLayout->addWidget(fieldLabel);
    fieldLayout->addWidget(field_);
    fieldLayout->addWidget(counter_);
    body()->addWidget(fieldBox_);

    previewBox_ = new QWidget(bodyWidget());
    previewBox_->setLayout(new QVBoxLayout);
    previewBox_->layout()->setContentsMargins(0, 0, 0, 0);
    previewBox_->hide();
    body()->addWidget(previewBox_);

    body()->addWidget(greyLabel(QStringLiteral("示例：# 教材　**重点**　- 列表　- [ ] 待办　[教学网站](https://jw.example.edu.cn)\n"
                                               "勾选清单通过编辑 [ ] / [x] 修改，不会自动创建任务。"),
                                theme::TextRole::Caption, bodyWidget()));

    connect(field_, &QPlainTextEdit::textChanged, this, &CoursePageEditor::updateCounter);
    connect(previewChip_, &Chip::toggled, this, &CoursePageEditor::setPreview);
    connect(addImage_, &QPushButton::clicked, this,
            [this] { startDetached(addAttachment(true), "Course page picture add"); });
    connect(addFile_, &QPushButton::clicked, this,
            [this] { startDetached(addAttachment(false), "Course page file add"); });
    // setPlainText ran before textChanged was connected, so the counter needs this first call to
    // show anything.
    updateCounter();
}

QCoro::Task<bool> CoursePageEditor::edit(QWidget* parent, AcademicController& academic, CoursePage page)
{
    auto* editor = new CoursePageEditor(academic, std::move(page), parent);
    auto opened = openDialog(editor);
    // co_await binds tighter than ==, so it is the dialog's result that is compared, not the task.
    co_return co_await opened == QDialog::Accepted;
}

QString CoursePageEditor::linkText(const LocalAttachment& attachment, bool picture)
{
    // A picture named a[1].png with id 7 gives a line break, ![a_1_.png](attachment:7) and another
    // line break. An unmatched ] left in the name would end the link text early, and the two line
    // breaks keep the link on a line of its own.
    QString name = attachment.displayName();
    for (QChar& c : name) {
        if (c == u'[' || c == u']' || c == u'\\' || c == u'\r' || c == u'\n' || c == u'`' || c == u'<')
            c = u'_';
    }
    return QStringLiteral("\n") + (picture ? QStringLiteral("!") : QString()) + u'[' + name
           + QStringLiteral("](attachment:") + attachment.id() + QStringLiteral(")\n");
}

QString CoursePageEditor::text() const { return field_->toPlainText(); }

bool CoursePageEditor::previewShown() const { return previewChip_->isChecked(); }

bool CoursePageEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Before the first focus the cursor merely sits at the start of the text; addAttachment reads
    // this flag to decide whether its position counts.
    if (watched == field_ && event->type() == QEvent::FocusIn)
        hadCaret_ = true;
    return EditorDialog::eventFilter(watched, event);
}

void CoursePageEditor::updateCounter()
{
    // QString counts UTF-16 units, so most emoji count as two, here and in addAttachment's limit
    // check alike.
    const qsizetype length = field_->toPlainText().size();
    counter_->setText(QString::number(length) + QStringLiteral(" / ") + QString::number(kMaxBody));
    theme::setTextRole(counter_, length > kMaxBody ? theme::TextRole::Error : theme::TextRole::Caption);
}

void CoursePageEditor::setPreview(bool shown)
{
    // When the chip's own toggled signal leads here its state already matches, so the comparison
    // keeps the two from calling each other in a loop.
    if (previewChip_->isChecked() != shown)
        previewChip_->setChecked(shown);
    if (preview_) {
        // Deletion waits for the event loop, but the pointer is cleared at once so that preview()
        // does not hand out a widget about to go.
        preview_->deleteLater();
        preview_ = nullptr;
    }
    if (shown && academic_) {
        // The new widget takes the text and pending_ by value as they are now; later edits do not
        // reach it.
        const QString body = field_->toPlainText();
        preview_ = new CourseMarkdown(body.isEmpty() ? QStringLiteral("暂时没有内容。") : body,
                                      academic_->attachments(page_.id()), academic_->attachmentStore(), pending_,
                                      previewBox_);
        preview_->setObjectName(QStringLiteral("course-page-rendered"));
        previewBox_->layout()->addWidget(preview_);
    }
    previewBox_->setVisible(shown);
    fieldBox_->setVisible(!shown);
}

QCoro::Task<> CoursePageEditor::addAttachment(bool picturesOnly)
{
    if (!academic_)
        co_return;
    QPointer<CoursePageEditor> self(this);
    setWorking(true);
    clearError();
    try {
        auto picking = academic_->attachmentStore().pick(page_.id(), picturesOnly);
        const std::optional<PendingAttachment> picked = co_await picking;
        // The dialog may have been destroyed while the file was being picked, so no member may be
        // touched before this check.
        if (!self)
            co_return;
        // No pick, or one that arrives after the dialog was hidden, adds nothing and goes on to
        // setWorking(false).
        if (picked && isVisible()) {
            // The limit covers all unsaved picks together: with 30 MB pending, a further 10 MB
            // just fits and 11 MB is refused.
            qint64 total = picked->bytes.size();
            for (const PendingAttachment& item : pending_)
                total += item.bytes.size();
            if (total > kMaxPendingBytes)
                throw FormatError(QStringLiteral("本次新增附件合计最多 40 MB，请先保存后继续添加。"));
            const QString link = linkText(picked->attachment, picturesOnly);
            const QString current = field_->toPlainText();
            QTextCursor cursor = field_->textCursor();
            // Without an earlier focus both ends are the text's length, so the link is appended
            // instead of landing at the very top.
            const int start = hadCaret_ ? cursor.selectionStart() : int(current.size());
            const int end = hadCaret_ ? cursor.selectionEnd() : int(current.size());
            // The selected part is about to be replaced, so it is taken off first: 19,990
            // characters with 10 selected and a link of 60 would make 20,040, which is refused.
            if (current.size() - (end - start) + link.size() > kMaxBody)
                throw FormatError(QStringLiteral("课程主页最多 20,000 字符，请先缩短内容。"));
            // Both limits were checked before anything changes, so a refused file leaves neither a
            // pending entry nor a link behind.
            pending_.append(*picked);
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            cursor.insertText(link);
            field_->setTextCursor(cursor);
            hadCaret_ = true;
            if (previewShown())
                setPreview(true);
        }
    } catch (const FormatError& error) {
        if (self)
            setError(error.text());
    } catch (...) {
        if (self)
            setError(QStringLiteral("读取附件失败，请重新选择文件。"));
    }
    if (self)
        setWorking(false);
}

QCoro::Task<bool> CoursePageEditor::submit()
{
    // This method is a plain function returning a task, so the null case needs a small coroutine
    // of its own. The lambda captures nothing, since the closure is gone by the time a caller
    // awaits the task.
    if (!academic_)
        return []() -> QCoro::Task<bool> { co_return false; }();
    return academic_->savePage(page_, field_->toPlainText(), pending_);
}

} // namespace velorin
