#pragma once

#include "application/academic/academic_controller.h"
#include "ui/academic/deletion_dialog.h"

#include <QCoroTask>

class QWidget;

namespace velorin {

class TaskController;

// The course deletion flow: a preview of everything the course takes with it, a dialog with the
// counts and a tick, and the deletion through the task controller. Answers true only when the
// course was deleted; the snack bars go to the page of context.
QCoro::Task<bool> showDeleteCourse(QWidget* context, AcademicController& academic, Course course,
                                   TaskController& tasks);

// "删除课程？": the counts of a course deletion plan.
//
// Keys: "confirm-course-deletion" (the tick), "delete-course-confirm" (the button),
// "deletion-count-" + table name.
class DeleteCourseDialog : public DeletionDialog {
    Q_OBJECT
public:
    DeleteCourseDialog(CourseDeletionPlan plan, AcademicController& academic, TaskController& tasks,
                       QWidget* parent = nullptr);
    ~DeleteCourseDialog() override;

protected:
    QCoro::Task<bool> submit() override;

private:
    CourseDeletionPlan plan_;
};

} // namespace velorin
