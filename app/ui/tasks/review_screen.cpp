#include "ui/tasks/review_screen.h"

#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"

namespace velorin {

ReviewScreen::ReviewScreen(AcademicController& academic, TaskController& tasks, QWidget* parent)
    : QWidget(parent), academic_(&academic), tasks_(&tasks)
{
}

ReviewScreen::~ReviewScreen() = default;

} // namespace velorin
