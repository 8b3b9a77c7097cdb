#pragma once

#include "models/tasks/velo_task.h"
#include "ui/academic/plan_confirmer.h"
#include "ui/widgets/page_scaffold.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class Card;
class CourseMarkdown;
class LinkedTaskCard;
class PersonalScheduleController;
class TaskController;

// The home page of one course: who teaches it and in which term, the doors to its exams,
// assignments, timetable, learning and settings, archiving and deletion, its Markdown page with
// the attachments, and the tasks linked to it. Keeps nothing of its own: every rebuild reads the
// academic and task controllers, and every change goes through them or another page or dialog.
//
// Keys: "course-detail", "course-detail-missing", "course-detail-body", "course-identity",
// "course-teacher", "course-archived-note", "course-exams", "course-assignments",
// "course-schedule", "course-settings", "course-archive", "course-delete", "course-message",
// "course-learning", "course-progress", "course-page-heading", "manage-attachments",
// "edit-course-page", "course-page-panel" (holding "course-markdown"), "linked-tasks-heading",
// "add-course-task", "linked-tasks-message", "linked-tasks-empty", "linked-task-" + task id (with
// "linked-task-toggle", "linked-task-title", "linked-task-subtitle"), and the scaffold's.
class CourseDetail : public PageScaffold {
    Q_OBJECT
public:
    CourseDetail(QString courseId, AcademicController& academic, TaskController& tasks,
                 PersonalScheduleController& personal, QWidget* parent = nullptr);
    ~CourseDetail() override;

    // How timetable previews are confirmed on the pages opened from here.
    void setPlanConfirmer(PlanConfirmer confirm) { confirm_ = std::move(confirm); }

    // The linked tasks in their shown order.
    QStringList shownTaskIds() const { return taskOrder_; }
    // The course linked tasks in the page's order: open ones (by title), then done ones.
    static QList<VeloTask> linkedTasks(const QList<VeloTask>& all, const QString& courseId);

    void rebuild();

private:
    void rebuildTasks(const QList<VeloTask>& linked);
    void rebuildPage(const QString& body, const QString& signature);
    void openExams();
    void openAssignments();
    void openSchedule();
    void openLearning();
    void push(QWidget* page);

    static QCoro::Task<> editCourse(QPointer<CourseDetail> self);
    static QCoro::Task<> confirmArchive(QPointer<CourseDetail> self);
    static QCoro::Task<> deleteCourse(QPointer<CourseDetail> self);
    static QCoro::Task<> manageAttachments(QPointer<CourseDetail> self);
    static QCoro::Task<> editPage(QPointer<CourseDetail> self);
    static QCoro::Task<> editTask(QPointer<CourseDetail> self, std::optional<VeloTask> task);

    QString courseId_;
    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
    QPointer<PersonalScheduleController> personal_;
    PlanConfirmer confirm_;
    bool dialogOpen_ = false;

    QLabel* missing_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* identity_ = nullptr;
    QLabel* teacher_ = nullptr;
    QLabel* archivedNote_ = nullptr;
    QPushButton* exams_ = nullptr;
    QPushButton* assignments_ = nullptr;
    QPushButton* schedule_ = nullptr;
    QPushButton* settings_ = nullptr;
    QPushButton* archive_ = nullptr;
    QPushButton* delete_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* learning_ = nullptr;
    QLabel* progress_ = nullptr;
    QPushButton* manage_ = nullptr;
    QPushButton* editPage_ = nullptr;
    Card* panel_ = nullptr;
    CourseMarkdown* markdown_ = nullptr;
    QString pageSignature_;
    QLabel* tasksHeading_ = nullptr;
    QPushButton* addTask_ = nullptr;
    QLabel* tasksMessage_ = nullptr;
    QLabel* tasksEmpty_ = nullptr;
    QVBoxLayout* tasksLayout_ = nullptr;
    QHash<QString, LinkedTaskCard*> cards_;
    QStringList taskOrder_;
};

} // namespace velorin
