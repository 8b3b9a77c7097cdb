#pragma once

#include <QPointer>
#include <QWidget>

namespace velorin {

class AcademicController;
class TaskController;

// The review overview of the home screen's section "复习": knowledge points of all courses with
// their review state, filtered by semester, course, status and due date, and the progress of the
// selection. Changes no data itself.
class ReviewScreen : public QWidget {
    Q_OBJECT
public:
    ReviewScreen(AcademicController& academic, TaskController& tasks, QWidget* parent = nullptr);
    ~ReviewScreen() override;

private:
    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
};

} // namespace velorin
