/*
 * Supplies a lazy column with task cards. setTasks stores the tasks and the time and hands over
 * their ids as keys; makeRow builds a card for a row and showRow refills an existing one, both
 * from that stored list.
 */
#include "ui/tasks/task_card_list.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "ui/tasks/task_card.h"

namespace velorin {

TaskCardList::TaskCardList(TaskController& tasks, AcademicController& academic,
                           PersonalScheduleController& personal, QWidget* parent)
    : LazyColumn(kSpacing, parent), taskController_(&tasks), academic_(&academic), personal_(&personal)
{
}

TaskCardList::~TaskCardList() = default;

void TaskCardList::setTasks(const QList<VeloTask>& tasks, qint64 now)
{
    tasks_ = tasks;
    now_ = now;
    QStringList ids;
    ids.reserve(tasks_.size());
    // Read through a const view: the list shares its records with the caller's.
    for (const VeloTask& task : std::as_const(tasks_))
        ids.append(task.id());
    // Must come after tasks_ and now_ are set, because makeRow and showRow read them by row
    // number. The ids are in list order, so row n is task n.
    setKeys(ids);
}

TaskCard* TaskCardList::card(const QString& taskId) const
{
    return static_cast<TaskCard*>(built(taskId));
}

QList<TaskCard*> TaskCardList::builtCards() const
{
    QList<TaskCard*> cards;
    for (QWidget* row : builtRows())
        cards.append(static_cast<TaskCard*>(row));
    return cards;
}

TaskCard* TaskCardList::reveal(const QString& taskId)
{
    return static_cast<TaskCard*>(LazyColumn::reveal(taskId));
}

QWidget* TaskCardList::makeRow(int row)
{
    // The controllers are dereferenced untested, so they must outlive the building of rows.
    return new TaskCard(std::as_const(tasks_)[row], now_, *taskController_, *academic_, *personal_, this);
}

void TaskCardList::showRow(QWidget* widget, int row)
{
    static_cast<TaskCard*>(widget)->setTask(std::as_const(tasks_)[row], now_);
}

} // namespace velorin
