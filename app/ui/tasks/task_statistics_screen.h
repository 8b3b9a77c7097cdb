#pragma once

#include "models/tasks/velo_task.h"

#include <QPointer>
#include <QWidget>

namespace velorin {

class AcademicController;
class PersonalScheduleController;
class TaskController;

// The page behind one of the home screen's task counters: every task the counter counts now, as
// task cards, kept current every 30 s and on return to the foreground while shown.
class TaskStatisticsScreen : public QWidget {
    Q_OBJECT
public:
    TaskStatisticsScreen(TaskStatistic statistic, TaskController& tasks, AcademicController& academic,
                         PersonalScheduleController& personal, QWidget* parent = nullptr);
    ~TaskStatisticsScreen() override;

private:
    TaskStatistic statistic_;
    QPointer<TaskController> tasks_;
    QPointer<AcademicController> academic_;
    QPointer<PersonalScheduleController> personal_;
};

} // namespace velorin
