#pragma once

#include <QPointer>
#include <QWidget>

namespace velorin {

class AcademicController;
class TaskController;

// The page of one knowledge point's review actions, pushed from its card: the point and where it
// comes from, arranging a new action, updating the review state, and the action history with
// each action's window state. Rebuilds every 30 s and on return to the foreground while shown.
class ReviewActionsScreen : public QWidget {
    Q_OBJECT
public:
    ReviewActionsScreen(AcademicController& academic, TaskController& tasks, QString reviewItemId,
                        QWidget* parent = nullptr);
    ~ReviewActionsScreen() override;

private:
    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
    QString reviewItemId_;
};

} // namespace velorin
