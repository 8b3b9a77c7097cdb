#pragma once

#include "application/academic/academic_controller.h"
#include "ui/academic/deletion_dialog.h"

#include <QCoroTask>

class QWidget;

namespace velorin {

class TaskController;

// The semester deletion flow: a preview of everything the semester takes with it, a dialog with
// the counts and a tick, and the deletion through the task controller. Answers true only when
// the semester was deleted; the snack bars go to the page under context.
QCoro::Task<bool> showDeleteSemester(QWidget* context, AcademicController& academic, Semester semester,
                                     TaskController& tasks);

// "删除学期？": the counts of a semester deletion plan.
//
// Keys: "confirm-semester-deletion" (the tick), "delete-semester-confirm" (the button),
// "deletion-count-" + table name, "deletion-courses", "deletion-course-" + course id.
class DeleteSemesterDialog : public DeletionDialog {
    Q_OBJECT
public:
    DeleteSemesterDialog(SemesterDeletionPlan plan, AcademicController& academic, TaskController& tasks,
                         QWidget* parent = nullptr);
    ~DeleteSemesterDialog() override;

protected:
    QCoro::Task<bool> submit() override;

private:
    SemesterDeletionPlan plan_;
};

} // namespace velorin
