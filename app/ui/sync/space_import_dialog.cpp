/*
 * Builds a modal preview from an import summary and reports the user's answer as an awaited bool.
 * The constructor writes all the text once, reading the preview without keeping it, and showEvent
 * later picks the size, since the height depends on how the text wraps at the final width.
 * confirmSpaceImport ties these together: it creates the dialog, waits for it to finish and maps
 * the result to true or false. The import itself is not started here.
 */
#include "ui/sync/space_import_dialog.h"

#include "application/workspace/workspace_state.h"
#include "models/sync/sync_table_definitions.h"
#include "ui/look/theme.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/popup_placement.h"
#include "ui/widgets/scroll_body.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

namespace {

constexpr int kWidth = 520;
constexpr int kMaxBodyHeight = 460;

// Searches the preview's name and count pairs in order; a table that is not listed yields 0, which
// the constructor treats like an empty table and leaves out.
qint64 countOf(const SpaceImportPreview& preview, const QString& table)
{
    for (const auto& [name, count] : preview.counts())
        if (name == table)
            return count;
    return 0;
}

} // namespace

SpaceImportPreviewDialog::SpaceImportPreviewDialog(const SpaceImportPreview& preview, bool backup,
                                                   const QString& target, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("space-import-preview"));
    // Only the buttons answer: a stray click must not drop a reviewed preview.
    setWindowModality(Qt::WindowModal);
    const QString title = backup ? QStringLiteral("导入离线备份预览") : QStringLiteral("复制本机资料预览");
    setWindowTitle(title);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    QLabel* heading = plainLabel(title, theme::TextRole::Title, this, QStringLiteral("space-import-title"));
    layout->addWidget(heading);

    const ScrollBody scroll =
        makeScrollBody(this, QStringLiteral("space-import-scroll"), QStringLiteral("space-import-body"));
    // Must be set before the first addText call, which uses it as the parent of the new label.
    bodyWidget_ = scroll.widget;
    QVBoxLayout* body = scroll.layout;
    body->setContentsMargins(0, 0, 8, 0);
    body->setSpacing(8);

    addText(body, QStringLiteral("目标：") + target, QStringLiteral("space-import-target"));
    addText(body, QStringLiteral("只写入当前空的账号空间，保留原离线空间和备份文件。本次不会上传云端。"), QString(), true);
    // Walking the definitions rather than the preview's counts gives the rows the definitions'
    // order and their display labels.
    for (const SyncTableDefinition& definition : syncTableDefinitions()) {
        const qint64 count = countOf(preview, definition.name());
        if (count >= 1)
            addText(body, definition.label + QStringLiteral("：") + QString::number(count) + QStringLiteral(" 条"),
                    QStringLiteral("space-import-table-") + definition.name());
    }
    addText(body, QStringLiteral("共 ") + QString::number(preview.recordCount()) +
                      QStringLiteral(" 条记录，包含归档、取消及删除记录。"),
            QStringLiteral("space-import-total"));
    // Divides by 1024 twice, so 1572864 bytes appear as 1.5 MB.
    const double megabytes = static_cast<double>(preview.attachmentBytes()) / 1024.0 / 1024.0;
    addText(body, QStringLiteral("附件文件：") + QString::number(preview.attachmentCount()) + QStringLiteral(" 个 · ") +
                      QString::number(megabytes, 'f', 1) + QStringLiteral(" MB"),
            QStringLiteral("space-import-attachments"));
    if (preview.missingAttachments() > 0)
        addText(body, QStringLiteral("另有 ") + QString::number(preview.missingAttachments()) +
                          QStringLiteral(" 条附件记录没有可复制的文件，将保留记录并显示缺失。"),
                QStringLiteral("space-import-missing"));
    addText(body, QStringLiteral("记录编号、完成状态和单次修改保留。账号空间的提醒默认关闭，请按需要重新开启。"), QString(),
            true);
    body->addStretch(1);
    layout->addWidget(scroll.area, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("space-import-cancel"));
    cancel_->setAccessibleName(cancel_->text());
    cancel_->setAutoDefault(false);
    theme::setButtonKind(cancel_, theme::ButtonKind::Text);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel_);
    confirm_ = new QPushButton(backup ? QStringLiteral("确认导入") : QStringLiteral("确认复制"), this);
    confirm_->setObjectName(QStringLiteral("confirm-space-import"));
    confirm_->setAccessibleName(confirm_->text());
    // With autoDefault off, receiving focus in showEvent does not turn this into the dialog's
    // default button for Enter.
    confirm_->setAutoDefault(false);
    theme::setButtonKind(confirm_, theme::ButtonKind::Filled);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(confirm_);
    layout->addLayout(row);
}

void SpaceImportPreviewDialog::addText(QVBoxLayout* body, const QString& text, const QString& key, bool hint)
{
    QLabel* label = plainLabel(text, hint ? theme::TextRole::Hint : theme::TextRole::Body, bodyWidget_, key);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(label);
}

// Relies on labels being created in the order they are laid out, as addText does. The heading is a
// child of the dialog, not of the body, and so is not included.
QStringList SpaceImportPreviewDialog::bodyTexts() const
{
    QStringList texts;
    for (const QLabel* label : bodyWidget_->findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

void SpaceImportPreviewDialog::showEvent(QShowEvent* event)
{
    // The base class goes first because QDialog may place the window itself while showing; the
    // centring below then has the last word.
    QDialog::showEvent(event);
    const int width = fittedWidth(this, kWidth);
    // Takes off the two side margins of 24 and a further 8, so a width of 520 measures the wrapped
    // text at 464.
    const int bodyWidth = width - 48 - 8;
    QLayout* bodyLayout = bodyWidget_->layout();
    const int wanted = bodyLayout->hasHeightForWidth() ? bodyLayout->totalHeightForWidth(bodyWidth)
                                                       : bodyWidget_->sizeHint().height();
    const auto* heading = findChild<QLabel*>(QStringLiteral("space-import-title"));
    // Adds up what surrounds the body: top and bottom margins, the two gaps of 12 between heading,
    // body and buttons, and the heights of heading and button. These numbers repeat the
    // constructor's margins and spacing, so change both together.
    const int chrome = 20 + 16 + 2 * 12 + heading->sizeHint().height() + confirm_->sizeHint().height();
    // A body wanting 600 is counted as 460 and scrolls; one wanting 300 is counted as 300.
    resize(width, fittedHeight(this, chrome + std::min(kMaxBodyHeight, wanted) + 4));
    centreOnWindow(this);
    confirm_->setFocus();
}

// The preview is read while the dialog is constructed, before the wait begins, and the dialog
// keeps no reference to it. A null context gives a dialog without a parent, and a result other
// than Accepted returns false.
QCoro::Task<bool> confirmSpaceImport(QWidget* context, const SpaceImportPreview& preview, bool backup, QString target)
{
    auto* dialog = new SpaceImportPreviewDialog(preview, backup, target, context ? context->window() : nullptr);
    co_return co_await openDialog(dialog, context) == QDialog::Accepted;
}

} // namespace velorin
