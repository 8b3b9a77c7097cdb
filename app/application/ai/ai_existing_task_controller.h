#pragma once

#include "domain/ai/ai_evidence_context.h"
#include "domain/ai/ai_task_proposal.h"
#include "models/tasks/velo_task.h"

#include "application/ai/ai_lookup_controller.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class AcademicController;
class Clock;
class TaskController;

// One saved edit of an existing task.
struct AiTaskUpdateSuccess {
    VeloTask original;
    VeloTask saved;
    QStringList changedKeys;
    // None without a course; "未知课程" when the course is gone.
    std::optional<QString> courseLabel;
};

// The instant at which the task falls into the request's window, or none.
std::optional<qint64> aiMatchingTime(const AiTaskQueryRequest& request, const VeloTask& task);
// A query always; an update while the task still differs from one of the requested values.
bool aiNeedsChange(const AiTaskQueryRequest& request, const VeloTask& task);

// Finds the tasks a query or update names among the space's tasks in memory (nothing of them is
// sent to the model) and saves one previewed edit at a time through TaskController::save with the
// unedited task as evidence. UI thread only.
class AiExistingTaskController : public AiListLookupController<VeloTask, AiTaskEdit, AiTaskUpdateSuccess> {
    Q_OBJECT
public:
    AiExistingTaskController(AiTaskQueryRequest request, TaskController& tasks, AcademicController& academic,
                             std::function<std::optional<QString>()> readyCheck, const Clock& clock,
                             QObject* parent = nullptr);
    ~AiExistingTaskController() override;

    const AiTaskQueryRequest& request() const { return request_; }
    bool isUpdate() const { return request_.changes.has_value(); }

    // No assignment instance and no review item.
    static bool editable(const VeloTask& task);
    bool available(const VeloTask& task) const;
    std::optional<QString> ready() const override;
    // "未知课程" or the academic controller's label; none without a course.
    std::optional<QString> courseLabel(const VeloTask& task) const;

    void refresh() override;
    void select(const VeloTask& chosen);
    void discard();
    std::optional<QString> validate(const EditRef& edit) const;
    QCoro::Task<bool> commit(EditRef edit);

private:
    bool sourcesReadable() const override;
    QCoro::Task<> loadSources() override;

    AiTaskQueryRequest request_;
    QPointer<TaskController> tasks_;
    const Clock& clock_;
};

} // namespace velorin
