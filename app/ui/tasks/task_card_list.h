#pragma once

#include "models/tasks/velo_task.h"
#include "ui/widgets/lazy_column.h"

#include <QList>
#include <QPointer>

namespace velorin {

class AcademicController;
class PersonalScheduleController;
class TaskCard;
class TaskController;

// A column of task cards that stays quick with thousands of tasks: a lazy column (see
// LazyColumn) whose rows are the tasks, keyed by task id, so a task keeps its card across
// rebuilds, and cards that scroll out of view are reused for other tasks (TaskCard::setTask).
// When the card that has the focus leaves the list (its task was completed or deleted), the focus
// goes to the next card, the one before at the end, or the list's heading once the list is empty.
class TaskCardList : public LazyColumn {
    Q_OBJECT
public:
    static constexpr int kSpacing = 10;

    // The cards are made with these controllers (TaskCard).
    TaskCardList(TaskController& tasks, AcademicController& academic, PersonalScheduleController& personal,
                 QWidget* parent = nullptr);
    ~TaskCardList() override;

    // Shows these tasks in this order; cards of tasks that stay are kept and shown anew.
    void setTasks(const QList<VeloTask>& tasks, qint64 now);
    const QList<VeloTask>& tasks() const { return tasks_; }

    // The card built for a task, none while its row is out of view.
    TaskCard* card(const QString& taskId) const;
    // Built cards in list order.
    QList<TaskCard*> builtCards() const;
    // Scrolls the enclosing scroll area to the task's row and answers its card (none when the
    // task is not listed).
    TaskCard* reveal(const QString& taskId);

protected:
    QWidget* makeRow(int row) override;
    void showRow(QWidget* widget, int row) override;

private:
    QPointer<TaskController> taskController_;
    QPointer<AcademicController> academic_;
    QPointer<PersonalScheduleController> personal_;
    QList<VeloTask> tasks_;
    qint64 now_ = 0;
};

} // namespace velorin
