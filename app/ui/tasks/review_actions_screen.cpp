#include "ui/tasks/review_actions_screen.h"

#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"

namespace velorin {

ReviewActionsScreen::ReviewActionsScreen(AcademicController& academic, TaskController& tasks, QString reviewItemId,
                                         QWidget* parent)
    : QWidget(parent), academic_(&academic), tasks_(&tasks), reviewItemId_(std::move(reviewItemId))
{
}

ReviewActionsScreen::~ReviewActionsScreen() = default;

} // namespace velorin
