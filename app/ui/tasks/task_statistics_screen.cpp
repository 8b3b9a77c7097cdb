#include "ui/tasks/task_statistics_screen.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"

namespace velorin {

TaskStatisticsScreen::TaskStatisticsScreen(TaskStatistic statistic, TaskController& tasks,
                                           AcademicController& academic, PersonalScheduleController& personal,
                                           QWidget* parent)
    : QWidget(parent), statistic_(statistic), tasks_(&tasks), academic_(&academic), personal_(&personal)
{
}

TaskStatisticsScreen::~TaskStatisticsScreen() = default;

} // namespace velorin
