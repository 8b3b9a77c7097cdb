#include "ui/tasks/task_card.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"

namespace velorin {

TaskCard::TaskCard(const VeloTask& task, qint64 now, TaskController& tasks, AcademicController& academic,
                   PersonalScheduleController& personal, QWidget* parent)
    : QWidget(parent), task_(task), now_(now), tasks_(&tasks), academic_(&academic), personal_(&personal)
{
    setTask(task, now);
}

TaskCard::~TaskCard() = default;

void TaskCard::setTask(const VeloTask& task, qint64 now)
{
    task_ = task;
    now_ = now;
    setObjectName(QStringLiteral("task-") + task.id());
}

} // namespace velorin
