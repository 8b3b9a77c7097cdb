#include "ui/ai/ai_panels.h"

#include "application/academic/academic_controller.h"
#include "application/ai/ai_existing_task_controller.h"
#include "application/ai/ai_task_controller.h"
#include "application/tasks/task_controller.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "ui/ai/ai_widgets.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/card.h"
#include "ui/widgets/open_dialog.h"

#include <QVBoxLayout>

namespace velorin {

namespace {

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
    if (filter == QLatin1String("active"))
        return QStringLiteral("待办和进行中");
    if (filter == QLatin1String("all"))
        return QStringLiteral("全部状态");
    if (const auto status = taskStatusFromName(filter))
        return label(*status);
    return filter;
}

} // namespace

AiExistingTaskPanel::AiExistingTaskPanel(AiPanelContext context, AiTaskQueryRequest request, TaskController& tasks,
                                         AcademicController& academic, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), tasks_(&tasks), academic_(&academic)
{
    setObjectName(QStringLiteral("ai-task-query-panel"));
    controller_ = std::make_unique<AiExistingTaskController>(std::move(request), tasks, academic, context_.readyCheck,
                                                             *context_.clock);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(controller_.get(), &AiExistingTaskController::changed, this, &AiExistingTaskPanel::rebuild);
    connect(&tasks, &TaskController::changed, this, &AiExistingTaskPanel::rebuild);
    connect(&academic, &AcademicController::changed, this, &AiExistingTaskPanel::rebuild);
    if (context_.ai)
        connect(context_.ai, &AiTaskController::changed, this, &AiExistingTaskPanel::rebuild);
    controller_->refresh();
    rebuild();
}

AiExistingTaskPanel::~AiExistingTaskPanel()
{
    controller_->dispose();
}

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
    if (task.courseId())
        lines << QStringLiteral("课程：") + courseLabel.value_or(controller_->courseLabel(task).value_or(QString()));
    auto time = [this](const std::optional<qint64>& t) { return formatDate(context_.zone->local(*t)); };
    if (task.startAt())
        lines << QStringLiteral("开始：") + time(task.startAt());
    if (task.endAt())
        lines << QStringLiteral("结束：") + time(task.endAt());
    if (task.dueAt())
        lines << QStringLiteral("截止：") + time(task.dueAt());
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

    if (const auto& edit = c.selected()) {
        auto* preview = new QWidget(this);
        preview->setObjectName(QStringLiteral("ai-task-preview"));
        auto* column = new QVBoxLayout(preview);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(aiui::bold(QStringLiteral("ai-task-preview-heading"), preview, QStringLiteral("修改预览 · 尚未保存")));
        addDifferences(column, preview);
        const std::optional<QString> invalid = c.validate(edit);
        if (invalid)
            column->addWidget(aiui::error(QStringLiteral("ai-task-preview-invalid"), preview, *invalid));
        auto* row = new FlowLayout(8, 8);
        auto* check = aiui::button(QStringLiteral("ai-review-task-update"), QStringLiteral("核对并修改"), preview);
        check->setEnabled(!c.busy() && !invalid);
        connect(check, &QPushButton::clicked, this, [this] { startDetached(confirm(this), "Task update confirmation"); });
        auto* back = aiui::button(QStringLiteral("ai-back-to-results"), QStringLiteral("返回结果列表"), preview);
        back->setEnabled(!c.busy());
        connect(back, &QPushButton::clicked, this, [this] {
            controller_->discard();
            visible_ = 20;
        });
        row->addWidget(check);
        row->addWidget(back);
        column->addLayout(row);
        layout_->addWidget(preview);
    } else {
        auto* results = new QWidget(this);
        results->setObjectName(QStringLiteral("ai-task-results"));
        auto* column = new QVBoxLayout(results);
        column->setContentsMargins(0, 0, 0, 0);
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
        if (c.total() > 0) {
            column->addWidget(aiui::bold(QStringLiteral("ai-task-count"), results,
                                         QStringLiteral("找到 %1 条任务").arg(c.total())
                                             + (c.isUpdate() ? QStringLiteral("，请选择一条核对") : QString())));
        } else {
            column->addWidget(aiui::text(QStringLiteral("ai-task-count"), results,
                                         c.isUpdate() ? QStringLiteral("当前条件下没有仍需修改的任务。")
                                                      : QStringLiteral("没有找到符合条件的任务。")));
            if (!c.message()) {
                auto* edit = aiui::button(QStringLiteral("ai-edit-query"), QStringLiteral("修改查询条件"), results);
                edit->setEnabled(idle);
                connect(edit, &QPushButton::clicked, this, [this] {
                    if (context_.editInput)
                        context_.editInput();
                });
                column->addWidget(edit, 0, Qt::AlignLeft);
            }
        }
        if (c.total() > AiExistingTaskController::kMaxResults)
            column->addWidget(aiui::text(QStringLiteral("ai-task-limit"), results,
                                         QStringLiteral("本次只显示前100条，请补充标题或时间范围缩小查询。")));
        const QList<VeloTask>& list = c.results();
        for (int i = 0; i < list.size() && i < visible_; ++i) {
            const VeloTask& task = list.at(i);
            auto* card = new Card(results);
            card->setObjectName(QStringLiteral("ai-task-result-") + task.id());
            QVBoxLayout* lines = card->contentLayout();
            lines->addWidget(aiui::bold(QStringLiteral("ai-task-result-title"), card, task.title()));
            lines->addWidget(aiui::text(QStringLiteral("ai-task-result-summary"), card, summary(task, std::nullopt)));
            if (!task.notes().isEmpty())
                lines->addWidget(aiui::threeLines(QStringLiteral("ai-task-result-notes"), card, task.notes()));
            if (!AiExistingTaskController::editable(task)) {
                lines->addWidget(aiui::text(QStringLiteral("ai-task-result-readonly"), card,
                                            QStringLiteral("作业实例／复习行动 · 请到对应页面修改")));
            } else if (c.isUpdate()) {
                auto* pick = aiui::button(QStringLiteral("ai-select-task-") + task.id(), QStringLiteral("查看修改预览"), card);
                pick->setEnabled(idle);
                connect(pick, &QPushButton::clicked, this, [this, task] { controller_->select(task); });
                lines->addWidget(pick, 0, Qt::AlignLeft);
            }
            column->addWidget(card);
        }
        if (visible_ < list.size()) {
            column->addWidget(aiui::moreButton(QStringLiteral("ai-more-tasks"), QStringLiteral("显示更多任务"), results,
                                               [this] {
                                                   visible_ += 20;
                                                   rebuild();
                                               }),
                              0, Qt::AlignLeft);
        }
        layout_->addWidget(results);
    }
    layout_->addLayout(aiui::queryFooter(
        this, QStringLiteral("ai-reload-tasks"), QStringLiteral("重新读取任务"), idle,
        [this] {
            visible_ = 20;
            startDetached(controller_->reload(), "Task query reload");
        },
        [this] {
            if (context_.endTurn)
                context_.endTurn();
        }));
}

QCoro::Task<> AiExistingTaskPanel::confirm(QPointer<AiExistingTaskPanel> self)
{
    const AiExistingTaskController::EditRef edit = self->controller_->selected();
    if (!edit || self->controller_->busy())
        co_return;
    QPointer<AiExistingTaskController> guard(self->controller_.get());
    AiConfirmDialog::Spec spec;
    spec.objectName = QStringLiteral("ai-task-update-confirm");
    spec.title = QStringLiteral("确认修改这条任务？");
    spec.confirmName = QStringLiteral("ai-apply-task-update");
    spec.confirmText = QStringLiteral("确认修改");
    spec.bind(guard, edit);
    auto* dialog = new AiConfirmDialog(std::move(spec), self);
    self->addDifferences(dialog->contentLayout(), dialog);
    dialog->contentLayout()->addStretch(1);
    dialog->watch(guard.data());
    dialog->watch(self->tasks_.data());
    dialog->watch(self->academic_.data());
    dialog->watch(self->context_.ai.data());
    dialog->refresh();
    auto opening = openDialog(dialog);
    const int result = co_await opening;
    if (!self)
        co_return;
    if (result == QDialog::Accepted) {
        self->visible_ = 20;
        self->rebuild();
    }
}

} // namespace velorin
