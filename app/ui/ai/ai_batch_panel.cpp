/*
 * Lets the user tick, adjust and then create several AI drafted tasks together. rebuild() redraws
 * the whole list from the batch controller; ticks and edits go to that controller, and its changed
 * signal brings them back as a new drawing. Creation runs in a fixed order: prepare() yields a
 * preview, the dialog shows and validates it, and commit() receives the same one. editing_ and
 * confirming_ lock the list while a dialog is open. Both dialog flows are coroutines, so they test
 * a guarded pointer to the panel after waiting.
 */
#include "ui/ai/ai_panels.h"

#include "ui/look/theme.h"
#include "application/ai/ai_batch_task_controller.h"
#include "application/ai/ai_task_controller.h"
#include "application/tasks/task_controller.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "ui/ai/ai_widgets.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/card.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/open_dialog.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace velorin {

AiBatchPanel::AiBatchPanel(AiPanelContext context, AiTaskBatch batch, TaskController& tasks,
                           std::function<void(const QList<VeloTask>&)> created, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), tasks_(&tasks), created_(std::move(created))
{
    setObjectName(QStringLiteral("ai-batch-panel"));
    controller_ = std::make_unique<AiBatchTaskController>(std::move(batch), tasks, context_.readyCheck, *context_.clock,
                                                          *context_.ids);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(controller_.get(), &AiBatchTaskController::changed, this, &AiBatchPanel::rebuild);
    connect(&tasks, &TaskController::changed, this, &AiBatchPanel::rebuild);
    if (context_.ai)
        connect(context_.ai, &AiTaskController::changed, this, &AiBatchPanel::rebuild);
    rebuild();
}

AiBatchPanel::~AiBatchPanel()
{
    // dispose() runs while the controller still exists, as the controller_ member is destroyed
    // after this body. Closures handed to the editor and the confirmation hold the controller by
    // QPointer and so see null afterwards.
    controller_->dispose();
}

bool AiBatchPanel::locked() const
{
    // readyCheck returns a text when something stands in the way and nothing when all is well, so
    // a filled optional counts as locked here. An empty readyCheck function blocks nothing.
    return controller_->busy() || editing_ || confirming_ || (context_.readyCheck && context_.readyCheck());
}

QStringList AiBatchPanel::fields(const AiTaskDraft& draft) const
{
    const DeviceZone& zone = *context_.zone;
    auto when = [&zone](const std::optional<qint64>& t) {
        return t ? formatDate(zone.local(*t)) : QStringLiteral("未设置");
    };
    QStringList lines;
    lines << QStringLiteral("分类：") + label(draft.category) + QStringLiteral(" · 状态：待办 · 未关联课程");
    lines << QStringLiteral("开始：") + when(draft.startLocal);
    lines << QStringLiteral("结束：") + when(draft.endLocal);
    lines << QStringLiteral("截止：") + when(draft.dueLocal);
    lines << QStringLiteral("备注：") + (draft.notes.isEmpty() ? QStringLiteral("（空）") : draft.notes);
    if (context_.reminderHint)
        lines << context_.reminderHint(draft.startLocal, draft.dueLocal);
    return lines;
}

namespace {

const QString kAssignmentWarning =
    QStringLiteral("作业必须关联课程，不能在本批保存。请取消勾选此项，单条生成并选择课程后保存；"
                   "不属于课程的事项可在调整草稿时改为普通分类。");

// The read-only lines of one draft, as the list and the confirmation show them.
void addDraft(QVBoxLayout* layout, QWidget* parent, const AiTaskDraft& draft, const QStringList& lines,
              const QString& prefix)
{
    layout->addWidget(aiui::bold(prefix + QStringLiteral("-title"), parent, draft.title));
    layout->addWidget(aiui::text(prefix + QStringLiteral("-category"), parent, lines.value(0)));
    if (needsCourse(draft.category))
        layout->addWidget(aiui::error(prefix + QStringLiteral("-assignment"), parent, kAssignmentWarning));
    for (int i = 1; i < lines.size(); ++i)
        layout->addWidget(aiui::text(prefix + QStringLiteral("-line-%1").arg(i), parent, lines.at(i)));
}

} // namespace

void AiBatchPanel::rebuild()
{
    clearLayout(layout_);
    const bool isLocked = locked();
    layout_->addWidget(aiui::text(QStringLiteral("ai-batch-intro"), this,
                                  QStringLiteral("勾选要创建的任务，可先调整每条草稿。待补充项需编辑确认后才能创建；"
                                                 "也可取消勾选。")));
    for (const AiBatchEntry& entry : controller_->entries()) {
        auto* card = new Card(this);
        card->setObjectName(QStringLiteral("ai-batch-entry-%1").arg(entry.index));
        QVBoxLayout* column = card->contentLayout();
        QString state = QStringLiteral("将创建");
        if (!entry.selected)
            state = QStringLiteral("不创建");
        else if (needsCourse(entry.draft.category))
            state = QStringLiteral("需单条选课");
        auto* tick = new QCheckBox(QStringLiteral("第 %1 条 · ").arg(entry.index + 1) + state, card);
        tick->setObjectName(QStringLiteral("ai-batch-selected-%1").arg(entry.index));
        tick->setAccessibleName(tick->text());
        // Set before toggled is connected; the other way round, drawing a ticked entry would
        // itself call setSelected().
        tick->setChecked(entry.selected);
        tick->setEnabled(!isLocked);
        // The lambdas below outlive this loop, so they copy the index instead of holding the entry
        // reference. It is zero based and the labels add one: index 0 reads 第 1 条.
        const int index = entry.index;
        connect(tick, &QCheckBox::toggled, this, [this, index](bool on) { controller_->setSelected(index, on); });
        column->addWidget(tick);
        column->addWidget(aiui::text(QStringLiteral("ai-batch-source-%1").arg(index), card,
                                     QStringLiteral("原文：") + entry.source));
        addDraft(column, card, entry.draft, fields(entry.draft), QStringLiteral("ai-batch-draft-%1").arg(index));
        if (!entry.clarification.isEmpty()) {
            const QString line = (entry.resolved ? QStringLiteral("已确认") : QStringLiteral("待补充")) + QStringLiteral("：")
                                 + entry.clarification;
            column->addWidget(entry.resolved ? aiui::text(QStringLiteral("ai-batch-clarification-%1").arg(index), card, line)
                                             : aiui::error(QStringLiteral("ai-batch-clarification-%1").arg(index), card, line));
        }
        auto* adjust = aiui::button(QStringLiteral("ai-batch-edit-%1").arg(index), QStringLiteral("调整这条草稿"), card);
        adjust->setEnabled(!isLocked);
        connect(adjust, &QPushButton::clicked, this, [this, index] { startDetached(edit(this, index), "Batch draft edit"); });
        column->addWidget(adjust, 0, Qt::AlignLeft);
        layout_->addWidget(card);
    }
    // A readyCheck text wins over the controller's message, so at most one problem line is shown.
    std::optional<QString> problem = context_.readyCheck ? context_.readyCheck() : std::nullopt;
    if (!problem)
        problem = controller_->message();
    if (problem)
        layout_->addWidget(aiui::error(QStringLiteral("ai-batch-problem"), this, *problem));
    auto* review = aiui::button(QStringLiteral("ai-batch-preview"),
                                QStringLiteral("核对所选 %1 条任务").arg(controller_->selectedCount()), this);
    review->setEnabled(!isLocked && controller_->selectedCount() > 0);
    connect(review, &QPushButton::clicked, this, [this] { startDetached(confirm(this), "Batch confirmation"); });
    layout_->addWidget(review, 0, Qt::AlignLeft);
}

// self is passed by value so that the guarded pointer lives in the coroutine frame. Up to the
// co_await it is used untested, so the caller must start this with a live panel.
QCoro::Task<> AiBatchPanel::edit(QPointer<AiBatchPanel> self, int index)
{
    // Repeats the conditions of locked() at the time of the click and adds that the task
    // controller still exists, since it is dereferenced below.
    if (self->editing_ || self->confirming_ || self->controller_->busy()
        || (self->context_.readyCheck && self->context_.readyCheck()) || !self->tasks_)
        co_return;
    // The index was captured when the button was drawn, and the list may have become shorter
    // since.
    if (index < 0 || index >= self->controller_->entries().size())
        co_return;
    const AiBatchEntry entry = self->controller_->entries().at(index);
    // Set before rebuild(), which reads it through locked() and then draws the list disabled.
    self->editing_ = true;
    self->rebuild();
    TaskEditor::Options options;
    options.draft = entry.draft;
    QPointer<TaskController> tasks = self->tasks_;
    auto readyCheck = self->context_.readyCheck;
    // Holds copies and a QPointer instead of self, so it does not depend on the panel still being
    // there. A returned text says why the draft cannot be checked now; an empty result means there
    // is no objection.
    options.draftCheck = [readyCheck, tasks]() -> std::optional<QString> {
        if (readyCheck) {
            if (auto text = readyCheck())
                return text;
        }
        if (!tasks || !tasks->loaded() || tasks->busy() || tasks->disposed() || tasks->loadFailed())
            return QStringLiteral("任务资料暂不可读取，请稍后再核对。");
        return std::nullopt;
    };
    if (!entry.resolved)
        options.draftIssue = entry.clarification;
    options.reminderHint = self->context_.reminderHint;
    options.ai = self->context_.ai.data();
    QPointer<AiBatchTaskController> controller(self->controller_.get());
    // An empty result means the draft was taken over. If updateDraft() refuses, the controller's
    // message is returned, or a general text when it has none, so a refusal is not mistaken for
    // success.
    options.onApplyDraft = [controller, index](const AiTaskDraft& draft) -> std::optional<QString> {
        if (!controller)
            return QStringLiteral("草稿暂时无法更新，请保留当前输入并重试。");
        if (controller->updateDraft(index, draft))
            return std::nullopt;
        return controller->message().value_or(QStringLiteral("草稿暂时无法更新，请保留当前输入并重试。"));
    };
    auto editing = TaskEditor::edit(self, *tasks, std::move(options));
    co_await editing;
    // The panel can be destroyed while the editor is open; its members may be touched only after
    // this test.
    if (!self)
        co_return;
    self->editing_ = false;
    self->rebuild();
}

QCoro::Task<> AiBatchPanel::confirm(QPointer<AiBatchPanel> self)
{
    if (self->editing_ || self->confirming_ || self->controller_->busy())
        co_return;
    // The dialog text, the validation and the commit all work on this one preview, even if the
    // controller's entries change meanwhile. Without a preview no dialog opens and confirming_
    // stays false.
    const AiBatchPreviewRef preview = self->controller_->prepare();
    if (!preview)
        co_return;
    self->confirming_ = true;
    self->rebuild();
    const int count = int(preview->tasks.size());
    AiBatchTaskController* controller = self->controller_.get();
    // Shared by the check box handler, canConfirm and commit, which can outlive this scope; a
    // plain local would leave them with separate copies or a dangling reference.
    auto acknowledged = std::make_shared<bool>(false);
    QPointer<AiBatchTaskController> guard(controller);
    AiConfirmDialog::Spec spec;
    spec.objectName = QStringLiteral("ai-batch-confirm");
    spec.title = QStringLiteral("确认创建 %1 条任务？").arg(count);
    spec.confirmName = QStringLiteral("ai-batch-commit");
    spec.confirmText = QStringLiteral("确认创建 %1 条任务").arg(count);
    spec.busyText = QStringLiteral("正在创建…");
    spec.busy = [guard] { return guard && guard->busy(); };
    spec.problem = [guard, preview]() -> std::optional<QString> {
        if (!guard)
            return std::nullopt;
        // validate() is skipped while a commit is running, and then only the controller's message
        // can show. Otherwise a validation text comes before the message.
        if (!guard->busy()) {
            if (auto text = guard->validate(preview))
                return text;
        }
        return guard->message();
    };
    // With two duplicates the button needs the tick as well; with none there is no check box, and
    // the flag stays false without blocking.
    spec.canConfirm = [guard, preview, acknowledged] {
        return guard && !guard->busy() && !guard->validate(preview)
               && (preview->duplicates.isEmpty() || *acknowledged);
    };
    spec.commit = [guard, preview, acknowledged]() -> QCoro::Task<bool> {
        // The outer lambda is not a coroutine, it only hands a task on. The inner one captures
        // nothing, so its frame does not depend on a closure that is destroyed at the end of the
        // statement.
        if (!guard)
            return []() -> QCoro::Task<bool> { co_return false; }();
        return guard->commit(preview, *acknowledged);
    };
    auto* dialog = new AiConfirmDialog(std::move(spec), self);
    QVBoxLayout* content = dialog->contentLayout();
    content->addWidget(aiui::text(QStringLiteral("ai-batch-confirm-note"), dialog,
                                  QStringLiteral("请逐条核对；所选任务将在本次确认后一起创建。时间按设备本地时区显示，"
                                                 "提醒沿用当前设置。")));
    for (const AiBatchEntry& entry : preview->entries) {
        content->addWidget(theme::divider(dialog));
        content->addWidget(aiui::bold(QStringLiteral("ai-batch-confirm-source-%1").arg(entry.index), dialog,
                                      QStringLiteral("第 %1 条 · 原文：").arg(entry.index + 1) + entry.source));
        addDraft(content, dialog, entry.draft, self->fields(entry.draft),
                 QStringLiteral("ai-batch-confirm-draft-%1").arg(entry.index));
    }
    QCheckBox* ack = nullptr;
    if (!preview->duplicates.isEmpty()) {
        content->addWidget(aiui::error(QStringLiteral("ai-batch-duplicates"), dialog,
                                       QStringLiteral("已有同名同时间任务：") + preview->duplicates.join(QStringLiteral("、"))
                                           + QStringLiteral("。继续会创建新的任务。")));
        ack = new QCheckBox(QStringLiteral("已核对重复提示，仍要新建这些任务"), dialog);
        ack->setObjectName(QStringLiteral("ai-batch-ack-duplicates"));
        ack->setAccessibleName(ack->text());
        QPointer<AiConfirmDialog> box(dialog);
        // The flag is written before refresh(), since canConfirm reads it.
        QObject::connect(ack, &QCheckBox::toggled, dialog, [acknowledged, box](bool on) {
            *acknowledged = on;
            if (box)
                box->refresh();
        });
        content->addWidget(ack);
    }
    content->addWidget(aiui::text(QStringLiteral("ai-batch-confirm-sync"), dialog,
                                  QStringLiteral("任务会先保存到本机；账号空间按本机云同步设置同步。")));
    content->addStretch(1);
    QPointer<QCheckBox> ackGuard(ack);
    dialog->watch(controller);
    dialog->watch(self->tasks_.data());
    dialog->watch(self->context_.ai.data());
    if (ack) {
        QObject::connect(controller, &AiBatchTaskController::changed, ack,
                         [ackGuard, guard] { if (ackGuard && guard) ackGuard->setEnabled(!guard->busy()); });
    }
    dialog->refresh();
    auto opening = openDialog(dialog);
    const int result = co_await opening;
    if (!self)
        co_return;
    self->confirming_ = false;
    // An accepted dialog is not enough: the controller must also report a commit before the saved
    // tasks are handed on.
    if (result == QDialog::Accepted && self->controller_->committed() && self->created_)
        self->created_(self->controller_->savedTasks());
    // The created_ callback may lead to this panel being deleted, so the pointer is tested a
    // second time.
    if (self)
        self->rebuild();
}

} // namespace velorin
