/*
 * Shows the tasks found for an AI query and, for an update request, takes one task at a time
 * through preview and confirmation. rebuild() draws one of two views from the controller: with a
 * selected edit it is the before and after preview, otherwise the result list with the last
 * success or notice on top. Picking a task or discarding the edit changes the controller's
 * selection and so the view. The preview and the confirmation dialog share addDifferences(), so
 * both present changes the same way. Counting, paging and the footer come from the base class.
 */
#include "ui/ai/ai_panels.h"

#include "application/academic/academic_controller.h"
#include "application/ai/ai_existing_task_controller.h"
#include "application/ai/ai_task_controller.h"
#include "application/tasks/task_controller.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "ui/ai/ai_widgets.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/card.h"

#include <QVBoxLayout>

namespace velorin {

namespace {

// A key without an entry among the editable ones is shown as it is, so a change is not hidden for
// want of a label.
QString keyLabel(const QString& key)
{
    for (const AiTaskEdit::EditableKey& editable : AiTaskEdit::editableKeys()) {
        if (editable.key == key)
            return editable.label;
    }
    return key;
}

QString statusFilterText(const QString& filter)
{
    // active and all are filters and not single task statuses, so they are handled before the name
    // lookup. An unknown word is shown unchanged.
    if (filter == QLatin1String("active"))
        return QStringLiteral("待办和进行中");
    if (filter == QLatin1String("all"))
        return QStringLiteral("全部状态");
    if (const auto status = taskStatusFromName(filter))
        return label(*status);
    return filter;
}

// Filled by position, so the order has to follow AiResultsPanel::Words. The limit of 100 is
// written into the text, while the number passed to addCount() is kMaxResults; change them
// together.
const AiResultsPanel::Words kWords{
    QStringLiteral("ai-task"),
    QStringLiteral("找到 %1 条任务"),
    QStringLiteral("，请选择一条核对"),
    QStringLiteral("当前条件下没有仍需修改的任务。"),
    QStringLiteral("没有找到符合条件的任务。"),
    QStringLiteral("本次只显示前100条，请补充标题或时间范围缩小查询。"),
    QStringLiteral("ai-more-tasks"),
    QStringLiteral("显示更多任务"),
    QStringLiteral("ai-reload-tasks"),
    QStringLiteral("重新读取任务"),
    "Task query reload",
};

} // namespace

AiExistingTaskPanel::AiExistingTaskPanel(AiPanelContext context, AiTaskQueryRequest request, TaskController& tasks,
                                         AcademicController& academic, QWidget* parent)
    : AiResultsPanel(std::move(context), kWords, parent), tasks_(&tasks), academic_(&academic)
{
    setObjectName(QStringLiteral("ai-task-query-panel"));
    // own() gives back the pointer kept in controller_. rebuild() dereferences it untested, so it
    // has to be set before start() can lead to a drawing.
    controller_ = own(std::make_unique<AiExistingTaskController>(std::move(request), tasks, academic,
                                                                 context_.readyCheck, *context_.clock));
    start(&tasks, &academic);
}

// Order matters: the unset case comes first, so that a cleared time reads 未设置 and not the date
// that belongs to zero. Keys ending in _at are read as numbers and shown in the device zone. An
// empty text reads （空）, which keeps it apart from a value that is not set.
QString AiExistingTaskPanel::value(const QString& key, const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("未设置");
    if (key.endsWith(QStringLiteral("_at")))
        return formatDate(context_.zone->local(value.toLongLong()));
    if (key == QLatin1String("status")) {
        if (const auto status = taskStatusFromName(value.toString()))
            return label(*status);
    }
    const QString text = value.toString();
    return text.isEmpty() ? QStringLiteral("（空）") : text;
}

QString AiExistingTaskPanel::summary(const VeloTask& task, const std::optional<QString>& courseLabel) const
{
    QStringList lines;
    lines << label(task.category()) + QStringLiteral(" · ") + label(task.status());
    // A label passed in wins over the lookup; the success card uses this to show the course label
    // stored with the saved result.
    if (task.courseId())
        lines << QStringLiteral("课程：") + courseLabel.value_or(controller_->courseLabel(task).value_or(QString()));
    // Dereferences its argument, so call it only behind a test that the time is set.
    auto time = [this](const std::optional<qint64>& t) { return formatDate(context_.zone->local(*t)); };
    if (task.startAt())
        lines << QStringLiteral("开始：") + time(task.startAt());
    if (task.endAt())
        lines << QStringLiteral("结束：") + time(task.endAt());
    if (task.dueAt())
        lines << QStringLiteral("截止：") + time(task.dueAt());
    // The end time is not considered here: a task with only an end shows both that line and this
    // one.
    if (!task.startAt() && !task.dueAt())
        lines << QStringLiteral("未设置开始或截止时间");
    return lines.join(QLatin1Char('\n'));
}

void AiExistingTaskPanel::addDifferences(QVBoxLayout* layout, QWidget* parent) const
{
    const auto& edit = controller_->selected();
    if (!edit)
        return;
    const VeloTask& original = edit->original();
    const VeloTask& edited = edit->task();
    layout->addWidget(aiui::bold(QStringLiteral("ai-task-preview-title"), parent, original.title(), 1.15));
    layout->addWidget(aiui::text(QStringLiteral("ai-task-preview-summary"), parent, summary(original, std::nullopt)));
    // Both versions become maps under the same keys, so one loop over changedKeys() can set old
    // against new by name; unchanged fields stay out.
    const RowMap before = original.toMap();
    const RowMap after = edited.toMap();
    for (const QString& key : edit->changedKeys()) {
        layout->addWidget(aiui::text(QStringLiteral("ai-task-change-") + key, parent,
                                     keyLabel(key) + QStringLiteral("\n原来：") + value(key, before.value(key))
                                         + QStringLiteral("\n改为：") + value(key, after.value(key))));
    }
    if (edited.status() == TaskStatus::todo || edited.status() == TaskStatus::doing) {
        if (context_.reminderHint)
            layout->addWidget(aiui::text(QStringLiteral("ai-task-preview-reminder"), parent,
                                         context_.reminderHint(edited.startAt(), edited.dueAt())));
    } else {
        layout->addWidget(aiui::text(QStringLiteral("ai-task-preview-reminder"), parent,
                                     QStringLiteral("完成或取消后，这条任务的未来提醒会撤销。")));
    }
    layout->addWidget(aiui::text(QStringLiteral("ai-task-preview-note"), parent,
                                 QStringLiteral("仅修改以上字段；课程与其他资料保持原值。账号资料已开启自动同步时会在离开 AI "
                                                "页后尝试同步；否则请手动同步。")));
}

void AiExistingTaskPanel::rebuild()
{
    clearLayout(layout_);
    AiExistingTaskController& c = *controller_;
    const AiTaskQueryRequest& request = c.request();
    const bool idle = !c.busy() && !c.loading();
    layout_->addWidget(aiui::text(QStringLiteral("ai-task-query-line"), this,
                                  QStringLiteral("标题：") + (request.text.isEmpty() ? QStringLiteral("不限") : request.text)
                                      + QStringLiteral(" · ") + statusFilterText(request.status)));
    // The upper bound is exclusive, as the text says: an end at midnight covers the day before in
    // full and nothing of the day it starts. A missing bound is shown as open.
    if (request.dateField) {
        const QString field = *request.dateField == QLatin1String("start") ? QStringLiteral("开始")
                              : *request.dateField == QLatin1String("due") ? QStringLiteral("截止")
                                                                          : QStringLiteral("执行或截止");
        const QString from = request.fromLocal ? formatDate(context_.zone->local(*request.fromLocal)) : QStringLiteral("不限起点");
        const QString until =
            request.untilLocal ? formatDate(context_.zone->local(*request.untilLocal)) : QStringLiteral("不限终点");
        layout_->addWidget(aiui::text(QStringLiteral("ai-task-query-range"), this,
                                      field + QStringLiteral("范围：") + from + QStringLiteral(" 至 ") + until
                                          + QStringLiteral("（不含终点，本机时区）")));
        if (*request.dateField == QLatin1String("any"))
            layout_->addWidget(aiui::text(QStringLiteral("ai-task-query-any"), this,
                                          QStringLiteral("执行时段与范围重叠，或截止时间在范围内，均会列出；同一任务只显示一次，"
                                                         "按范围内最早匹配时间排序。")));
    }
    layout_->addWidget(aiui::text(QStringLiteral("ai-task-query-scope"), this,
                                  QStringLiteral("仅查当前空间未删除、未归档且来源有效的任务；作业实例与复习行动暂时只读。"
                                                 "查询结果不会发给 AI。")));
    if (c.isUpdate())
        layout_->addWidget(aiui::text(QStringLiteral("ai-task-query-update"), this,
                                      QStringLiteral("仅列出仍需更改的任务；已符合本次修改要求的任务会自动略过。每条仍需单独预览、确认。")));
    if (c.message())
        layout_->addWidget(aiui::error(QStringLiteral("ai-task-query-message"), this, *c.message()));

    // Preview and list exclude each other, so this panel offers no second task while an edit is
    // selected.
    if (const auto& edit = c.selected()) {
        layout_->addWidget(aiui::changePreview(
            this, QStringLiteral("ai-task"), QStringLiteral("ai-review-task-update"), c.busy(),
            [this](QVBoxLayout* column, QWidget* preview) { addDifferences(column, preview); }, c.validate(edit),
            [this] { startDetached(confirm(this), "Task update confirmation"); },
            [this] {
                controller_->discard();
                // The list comes back with at most its first 20 cards, however far it had been
                // extended.
                visible_ = 20;
            }));
    } else {
        auto* results = new QWidget(this);
        results->setObjectName(QStringLiteral("ai-task-results"));
        auto* column = new QVBoxLayout(results);
        column->setContentsMargins(0, 0, 0, 0);
        // A success hides the notice, so at most one of them stands above the list.
        if (const auto& success = c.success()) {
            auto* card = new AiSuccessCard(QStringLiteral("ai-task-updated"), QStringLiteral("已修改任务"), results);
            QVBoxLayout* lines = card->contentLayout();
            lines->addWidget(aiui::bold(QStringLiteral("ai-task-updated-title"), card, success->saved.title(), 1.15));
            lines->addWidget(aiui::text(QStringLiteral("ai-task-updated-summary"), card,
                                        summary(success->saved, success->courseLabel)));
            const RowMap before = success->original.toMap();
            const RowMap after = success->saved.toMap();
            for (const QString& key : success->changedKeys)
                lines->addWidget(aiui::text(QStringLiteral("ai-task-updated-") + key, card,
                                            keyLabel(key) + QStringLiteral("：") + value(key, before.value(key))
                                                + QStringLiteral(" → ") + value(key, after.value(key))));
            lines->addWidget(aiui::text(QStringLiteral("ai-task-updated-next"), card,
                                        QStringLiteral("结果列表已更新，可继续选择下一条任务。")));
            column->addWidget(card);
        } else if (c.notice()) {
            column->addWidget(aiui::text(QStringLiteral("ai-task-query-notice"), results, *c.notice()));
        }
        addCount(column, results, c.total(), AiExistingTaskController::kMaxResults, c.isUpdate(), !c.message(), idle);
        const QList<VeloTask>& list = c.results();
        // Bounded by both numbers: with 45 results and visible_ at 20 the cards 0 to 19 are drawn;
        // with 7 results all 7 are.
        for (int i = 0; i < list.size() && i < visible_; ++i) {
            const VeloTask& task = list.at(i);
            auto* card = new Card(results);
            card->setObjectName(QStringLiteral("ai-task-result-") + task.id());
            QVBoxLayout* lines = card->contentLayout();
            lines->addWidget(aiui::bold(QStringLiteral("ai-task-result-title"), card, task.title()));
            lines->addWidget(aiui::text(QStringLiteral("ai-task-result-summary"), card, summary(task, std::nullopt)));
            if (!task.notes().isEmpty())
                lines->addWidget(aiui::threeLines(QStringLiteral("ai-task-result-notes"), card, task.notes()));
            // Tested before isUpdate(), so a read-only task gets the note in plain queries too and
            // gets no button in an update.
            if (!AiExistingTaskController::editable(task)) {
                lines->addWidget(aiui::text(QStringLiteral("ai-task-result-readonly"), card,
                                            QStringLiteral("作业实例／复习行动 · 请到对应页面修改")));
            } else if (c.isUpdate()) {
                auto* pick = aiui::button(QStringLiteral("ai-select-task-") + task.id(), QStringLiteral("查看修改预览"), card);
                pick->setEnabled(idle);
                // The task is captured by value, since the controller may replace its list before
                // the click.
                connect(pick, &QPushButton::clicked, this, [this, task] { controller_->select(task); });
                lines->addWidget(pick, 0, Qt::AlignLeft);
            }
            column->addWidget(card);
        }
        addMore(column, results, list.size());
        layout_->addWidget(results);
    }
    addFooter(*controller_, idle);
}

QCoro::Task<> AiExistingTaskPanel::confirm(QPointer<AiExistingTaskPanel> self)
{
    // Holds the edit for the life of the coroutine, so the dialog is bound to the one selected at
    // the click. A click during a running update, or without an edit, ends here.
    const AiExistingTaskController::EditRef edit = self->controller_->selected();
    if (!edit || self->controller_->busy())
        co_return;
    QPointer<AiExistingTaskController> guard(self->controller_);
    AiConfirmDialog::Spec spec;
    spec.objectName = QStringLiteral("ai-task-update-confirm");
    spec.title = QStringLiteral("确认修改这条任务？");
    spec.confirmName = QStringLiteral("ai-apply-task-update");
    spec.confirmText = QStringLiteral("确认修改");
    spec.bind(guard, edit);
    // The builder refers to self in this coroutine's frame, so it must not run after the coroutine
    // has ended.
    auto* dialog = AiConfirmDialog::create(
        std::move(spec), self,
        [&self](QVBoxLayout* content, QWidget* parent) { self->addDifferences(content, parent); },
        {guard.data(), self->tasks_.data(), self->academic_.data(), self->context_.ai.data()});
    auto opening = openChange(self.data(), dialog);
    // Nothing is read after the wait, so self needs no test here. The outcome reaches the user
    // when rebuild() draws success() or message().
    co_await opening;
}

} // namespace velorin
