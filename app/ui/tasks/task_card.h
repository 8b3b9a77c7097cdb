#pragma once

#include "models/tasks/velo_task.h"

#include <QPointer>
#include <QWidget>

namespace velorin {

class AcademicController;
class PersonalScheduleController;
class TaskController;

// One task in a list: complete or reopen it, edit it in the task editor, cancel, restore or
// delete it (after a confirmation), open its course. Holds no state of its own; the list rebuilds
// it (or calls setTask) whenever the controllers notify. Its objectName is "task-" + the task id.
class TaskCard : public QWidget {
    Q_OBJECT
public:
    TaskCard(const VeloTask& task, qint64 now, TaskController& tasks, AcademicController& academic,
             PersonalScheduleController& personal, QWidget* parent = nullptr);
    ~TaskCard() override;

    // Shows another state of a task (or another task) without building a new card.
    void setTask(const VeloTask& task, qint64 now);
    const VeloTask& task() const { return task_; }

private:
    VeloTask task_;
    qint64 now_;
    QPointer<TaskController> tasks_;
    QPointer<AcademicController> academic_;
    QPointer<PersonalScheduleController> personal_;
};

} // namespace velorin
