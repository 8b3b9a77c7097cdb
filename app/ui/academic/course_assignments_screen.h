#pragma once

#include "models/tasks/assignment_snapshot.h"
#include "ui/widgets/page_scaffold.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>
#include <tuple>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class IconButton;
class IdSource;
class AssignmentStore;
class TaskController;

// "课程作业" of one course: its assignment templates and assignment tasks, read from the
// assignment repository by the page's own load. Templates are added, edited, checked and deleted
// through the template editor and the assignment preview; single assignments through the task
// editor and the task controller. The page writes nothing itself.
//
// Keys: "course-assignments-screen", "assignments-refresh" (tooltip "刷新作业"),
// "assignments-loading", "assignments-error", "assignments-body", "assignments-intro",
// "assignments-archived", "add-template", "add-single-assignment", "templates-heading",
// "templates-note", "templates-empty", "template-" + id (with "template-title", "template-details",
// "edit-template-" + id, "check-template-" + id, "delete-template-" + id), "assignment-tasks-heading",
// "assignment-tasks-zone", "assignment-tasks-empty", "assignment-task-" + id (with
// "assignment-task-title", "assignment-task-kind", "assignment-task-due", "open-assignment-" + id,
// "delete-assignment-" + id), and the scaffold's.
class CourseAssignmentsScreen : public PageScaffold {
    Q_OBJECT
public:
    CourseAssignmentsScreen(QString courseId, AcademicController& academic, TaskController& tasks,
                            std::shared_ptr<AssignmentStore> repository, QWidget* parent = nullptr);
    ~CourseAssignmentsScreen() override;

    // New template and record ids (random UUIDs by default).
    void setIdSource(IdSource& ids) { ids_ = &ids; }

    const std::optional<AssignmentSnapshot>& snapshot() const { return snapshot_; }
    bool loading() const { return loading_; }
    // The listed templates and tasks, in their shown order.
    QStringList shownTemplateIds() const { return templateOrder_; }
    QStringList shownTaskIds() const { return taskOrder_; }

    // The page's operations (the buttons run them).
    void load();
    void editTemplate(std::optional<AssignmentTemplate> assignmentTemplate);
    void preview(AssignmentTemplate assignmentTemplate);
    void deleteTemplate(const AssignmentTemplate& assignmentTemplate);
    void editTask(std::optional<VeloTask> task);
    void deleteTask(const VeloTask& task);

    // The listed tasks of a snapshot: live assignments with a live instance, open ones first,
    // then by due time (none counting as the start of 9999).
    static QList<VeloTask> listedTasks(const AssignmentSnapshot& snapshot);

    void rebuild();

private:
    bool archived() const;
    bool blocked() const;
    void rebuildTemplates(bool locked);
    void rebuildTasks(bool locked);
    QString dueText(qint64 instant) const;

    static QCoro::Task<> runLoad(QPointer<CourseAssignmentsScreen> self);
    static QCoro::Task<> runRefresh(QPointer<CourseAssignmentsScreen> self);
    static QCoro::Task<> runEditTemplate(QPointer<CourseAssignmentsScreen> self,
                                         std::optional<AssignmentTemplate> assignmentTemplate);
    static QCoro::Task<> runPreview(QPointer<CourseAssignmentsScreen> self, AssignmentTemplate assignmentTemplate);
    static QCoro::Task<> runTask(QPointer<CourseAssignmentsScreen> self, std::optional<VeloTask> task);
    static QCoro::Task<> runDeleteTask(QPointer<CourseAssignmentsScreen> self, VeloTask task);

    QString courseId_;
    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
    std::shared_ptr<AssignmentStore> repository_;
    IdSource* ids_;
    std::optional<AssignmentSnapshot> snapshot_;
    QString error_;
    bool loading_ = false;
    bool dialogOpen_ = false;
    qint64 generation_ = 0;
    std::tuple<qint64, bool, bool> builtShape_{-1, false, false};

    IconButton* refresh_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* error_Label_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* archivedNote_ = nullptr;
    QPushButton* addTemplate_ = nullptr;
    QPushButton* addSingle_ = nullptr;
    QLabel* templatesEmpty_ = nullptr;
    QVBoxLayout* templatesLayout_ = nullptr;
    QLabel* tasksHeading_ = nullptr;
    QLabel* tasksZone_ = nullptr;
    QLabel* tasksEmpty_ = nullptr;
    QVBoxLayout* tasksLayout_ = nullptr;
    QList<QWidget*> templateCards_;
    QList<QWidget*> taskCards_;
    QStringList templateOrder_;
    QStringList taskOrder_;
};

} // namespace velorin
