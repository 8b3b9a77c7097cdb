#pragma once

#include "domain/ai/ai_task_proposal.h"
#include "models/tasks/velo_task.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class Clock;
class IdSource;
class TaskController;

// One item of a proposed batch as the user ticks and adjusts it. The id is fixed when the batch
// is shown and becomes the new task's id, so a retried creation never makes a task twice.
struct AiBatchEntry {
    int index = 0;
    QString id;
    QString source;
    QString clarification;
    AiTaskDraft draft;
    bool selected = true;
    bool resolved = true;
};

// The checked tasks of the ticked entries, as the confirmation shows them.
struct AiBatchPreview {
    QList<VeloTask> tasks;
    QList<AiBatchEntry> entries;
    // Titles of new tasks that look like live ones of this user, in task order.
    QStringList duplicates;
    qint64 generation = 0;
};
using AiBatchPreviewRef = std::shared_ptr<const AiBatchPreview>;

// Turns a batch proposal into new plain to-dos, all in one confirmed write through
// TaskController::createBatch. Every tick or edit makes an earlier preview stale; the write
// asks again at each step whether its preview is still the current one. UI thread only.
class AiBatchTaskController : public QObject {
    Q_OBJECT
public:
    // readyCheck: none while the assistant's proposal is still current.
    AiBatchTaskController(AiTaskBatch batch, TaskController& tasks,
                          std::function<std::optional<QString>()> readyCheck, const Clock& clock, IdSource& ids,
                          QObject* parent = nullptr);
    ~AiBatchTaskController() override;

    const QList<AiBatchEntry>& entries() const { return entries_; }
    int selectedCount() const;
    bool busy() const { return busy_; }
    bool disposed() const { return disposed_; }
    bool committed() const { return committed_; }
    const std::optional<QString>& message() const { return message_; }
    const AiBatchPreviewRef& preview() const { return preview_; }
    const QList<VeloTask>& savedTasks() const { return savedTasks_; }
    qint64 generation() const { return generation_; }

    void setSelected(int index, bool value);
    // The adjusted draft of one entry; false with the reason in message().
    bool updateDraft(int index, const AiTaskDraft& draft);
    // The checked preview of the ticked entries, or none with the reason in message().
    AiBatchPreviewRef prepare();
    std::optional<QString> validate(const AiBatchPreviewRef& preview) const;
    QCoro::Task<bool> commit(AiBatchPreviewRef preview, bool acknowledged);
    void dispose();

    // The blocking sentence, or none; source also asks whether the task list can be read.
    std::optional<QString> ready(bool source = true) const;
    VeloTask task(const QString& id, const AiTaskDraft& draft) const;
    QStringList duplicates(const QList<VeloTask>& tasks) const;

Q_SIGNALS:
    void changed();

private:
    void notify();
    bool canEdit(int index);
    void changedEntries();
    bool current(const AiBatchPreviewRef& preview) const;

    AiTaskBatch batch_;
    QPointer<TaskController> tasks_;
    std::function<std::optional<QString>()> readyCheck_;
    const Clock& clock_;
    qint64 createdAt_;
    QList<AiBatchEntry> entries_;
    QList<VeloTask> savedTasks_;
    bool busy_ = false;
    bool disposed_ = false;
    bool committed_ = false;
    bool attempted_ = false;
    std::optional<QString> message_;
    qint64 generation_ = 0;
    AiBatchPreviewRef preview_;
};

} // namespace velorin
