#pragma once

#include "models/academic/session_type.h"
#include "ui/widgets/page_scaffold.h"

#include <QHash>
#include <QPointer>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class ElidedComboBox;
class LearningSessionCard;
class TaskController;

// "课程学习" of one course: its live class sessions in time order with the review progress of
// each, narrowed to one session type on request; a session opens its learning page. Writes
// nothing and follows the academic controller.
//
// Keys: "course-learning-screen", "course-learning-missing", "course-learning-body",
// "learning-semester", "learning-progress", "learning-type-filter", "learning-hint",
// "learning-empty", "learn-session-" + session id (with "learn-session-title",
// "learn-session-time", "learn-session-progress"), and the scaffold's.
class CourseLearningScreen : public PageScaffold {
    Q_OBJECT
public:
    CourseLearningScreen(AcademicController& academic, QString courseId, TaskController& tasks,
                         QWidget* parent = nullptr);
    ~CourseLearningScreen() override;

    // The type filter (none: every type); the page rebuilds.
    void setFilter(std::optional<SessionType> type);
    std::optional<SessionType> filter() const { return filter_; }
    QStringList shownSessionIds() const { return order_; }

    void rebuild();

private:
    void openSession(const QString& sessionId);

    QPointer<AcademicController> academic_;
    QString courseId_;
    QPointer<TaskController> tasks_;
    std::optional<SessionType> filter_;

    QLabel* missing_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* semester_ = nullptr;
    QLabel* progress_ = nullptr;
    ElidedComboBox* type_ = nullptr;
    QLabel* empty_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QHash<QString, LearningSessionCard*> cards_;
    QStringList order_;
};

} // namespace velorin
