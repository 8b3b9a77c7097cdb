#pragma once

#include "ui/widgets/page_scaffold.h"

#include <QHash>
#include <QPointer>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class LearningContentCard;
class TaskController;

// The learning page of one class session: when and where it takes place, its knowledge points
// as cards with the session's review progress, and the entries to add a knowledge point and to
// change only this session's arrangement. Writes nothing and follows both controllers.
//
// Keys: "session-learning-screen", "session-learning-missing", "session-learning-body",
// "session-identity", "session-when", "session-origin", "session-archived-note",
// "session-cancelled-note", "add-content", "edit-session-arrangement", "session-progress",
// "session-message", the cards ("learning-" + knowledge point id), and the scaffold's.
class SessionLearningScreen : public PageScaffold {
    Q_OBJECT
public:
    SessionLearningScreen(AcademicController& academic, QString sessionId, TaskController& tasks,
                          QWidget* parent = nullptr);
    ~SessionLearningScreen() override;

    QStringList shownContentIds() const { return order_; }

    void rebuild();

private:
    void addContent();
    // Opens the session override editor on the session as shown.
    void editArrangement();

    QPointer<AcademicController> academic_;
    QString sessionId_;
    QPointer<TaskController> tasks_;
    bool dialogOpen_ = false;

    QLabel* missing_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* identity_ = nullptr;
    QLabel* when_ = nullptr;
    QLabel* origin_ = nullptr;
    QLabel* archivedNote_ = nullptr;
    QLabel* cancelledNote_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* arrangement_ = nullptr;
    QLabel* progress_ = nullptr;
    QLabel* message_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QHash<QString, LearningContentCard*> cards_;
    QStringList order_;
};

} // namespace velorin
