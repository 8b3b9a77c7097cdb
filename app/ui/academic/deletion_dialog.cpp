/*
 * Common ground of the deletion dialogs and the flow that runs them. A subclass constructor fills
 * the body from its plan with lines and groups and finishes with addConfirmation, whose tick
 * unlocks the danger button. runDeletion builds the dialog through the given factory, waits for it
 * to close and reports a success in a snack bar, while the message source set in the constructor
 * supplies the texts for failures.
 */
#include "ui/academic/deletion_dialog.h"

#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "ui/look/theme.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/snack_bar_host.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

DeletionDialog::DeletionDialog(const Texts& texts, AcademicController& academic, TaskController& tasks,
                               QWidget* parent)
    : EditorDialog(texts.title, parent), academic_(&academic), tasks_(&tasks), texts_(texts)
{
    setBodyWidth(440);
    setSubmitTexts(texts.confirm, QStringLiteral("删除中…"));
    submitButton()->setObjectName(texts.confirmKey);
    submitButton()->setAccessibleName(texts.confirm);
    theme::setButtonKind(submitButton(), theme::ButtonKind::Danger);
    // Disabled until the tick made by addConfirmation is set; a subclass that leaves out that call
    // gets no tick to enable it.
    submitButton()->setEnabled(false);
    // A tap on the button is the only way in; Enter does not delete.
    submitButton()->setDefault(false);
    submitButton()->setAutoDefault(false);

    QPointer<AcademicController> academicGuard(&academic);
    QPointer<TaskController> taskGuard(&tasks);
    // A non-empty message of the task controller wins over the academic one. The lambda is used
    // after this constructor returns, so it holds guards instead of the references.
    setMessageSource([academicGuard, taskGuard]() -> std::optional<QString> {
        if (taskGuard && taskGuard->message() && !taskGuard->message()->isEmpty())
            return taskGuard->message();
        return academicGuard ? academicGuard->message() : std::nullopt;
    });
    setFallbackMessage(kFailure);
}

DeletionDialog::~DeletionDialog() = default;

void DeletionDialog::addLine(const QString& text, Line look, const QString& key)
{
    auto* label = new QLabel(text);
    // Course and semester names end up here; as plain text, a name that contains markup is shown
    // as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setObjectName(key);
    switch (look) {
    case Line::Plain:
        theme::setTextRole(label, theme::TextRole::Body);
        break;
    case Line::Bold:
        theme::setTextRole(label, theme::TextRole::Subtitle, QFont::Bold);
        break;
    case Line::Warning:
        theme::setTextRole(label, theme::TextRole::Error, QFont::Bold);
        break;
    }
    (group_ ? group_ : body())->addWidget(label);
}

// Sends the following addLine calls to a new layout until endGroup. Groups do not nest: a second
// call starts another group in the body.
void DeletionDialog::beginGroup()
{
    auto* group = new QWidget;
    group_ = new QVBoxLayout(group);
    group_->setContentsMargins(0, 0, 0, 0);
    group_->setSpacing(4);
    body()->addWidget(group);
}

void DeletionDialog::endGroup() { group_ = nullptr; }

void DeletionDialog::addConfirmation()
{
    tick_ = new QCheckBox(texts_.tick);
    tick_->setObjectName(texts_.tickKey);
    body()->addWidget(tick_);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("deletion-progress"));
    progress_->setAccessibleName(QStringLiteral("正在删除"));
    // Equal bounds of zero make Qt show a busy indicator, as there is no figure for the progress.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->hide();
    body()->addWidget(progress_);
    // Works both ways: clearing the tick disables the button again.
    connect(tick_, &QCheckBox::toggled, submitButton(), &QPushButton::setEnabled);
    connect(this, &EditorDialog::workingChanged, progress_, &QProgressBar::setVisible);
}

// Tests the tick itself, whatever state the button is in; with no tick box the answer is false.
bool DeletionDialog::validate() { return tick_ && tick_->isChecked(); }

void showDeletionSnack(QWidget* context, const QString& sentence)
{
    if (!context)
        return;
    // A dialog's snack bar belongs to the page under it, which stays when the dialog closes.
    QWidget* target = context->isWindow() && context->parentWidget() ? context->parentWidget() : context;
    SnackBarHost::showOn(target, sentence);
}

// An empty make stands for a refused preview, which is reported with the controller's message or
// else kPreviewRefused. The sentence done is taken by value because it is read after the wait,
// when a caller's string may be gone.
QCoro::Task<bool> runDeletion(QWidget* context, AcademicController& academic,
                              std::function<DeletionDialog*(QWidget* owner)> make, QString done)
{
    QPointer<QWidget> owner(context);
    QPointer<AcademicController> academics(&academic);
    if (!owner || !owner->isVisible() || !academics)
        co_return false;
    if (!make) {
        showDeletionSnack(owner, academics->message().value_or(DeletionDialog::kPreviewRefused));
        co_return false;
    }
    DeletionDialog* dialog = make(owner);
    if (!dialog)
        co_return false;
    auto opened = openDialog(dialog);
    // co_await binds tighter than ==, so it is the dialog's result that is compared.
    const bool deleted = co_await opened == QDialog::Accepted;
    // An owner that closed or was hidden meanwhile only costs the snack bar; the answer still
    // tells that the deletion happened.
    if (deleted && owner && owner->isVisible()) {
        // The clean-up of the deleted files may have left a note.
        const std::optional<QString> note = academics ? academics->message() : std::nullopt;
        showDeletionSnack(owner, note && !note->isEmpty() ? *note : done);
    }
    co_return deleted;
}

// A coroutine that ends at once, so that submit overrides written as plain functions can return a
// finished task with false.
QCoro::Task<bool> DeletionDialog::refused()
{
    co_return false;
}

} // namespace velorin
