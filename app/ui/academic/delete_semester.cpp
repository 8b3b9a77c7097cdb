/*
 * The semester counterpart of the course deletion: a previewed plan feeds runPlannedDeletion, the
 * dialog shows its counts, and submit passes that plan on to the task controller. Besides the
 * counts it names the courses that go with the semester, in a group of their own. The dialog holds
 * the plan from construction to submit, so the figures on show and the request come from one
 * preview.
 */
#include "ui/academic/delete_semester.h"

#include "application/tasks/task_controller.h"

#include <utility>

namespace velorin {

namespace {

// Table name and label of each count line, in the order shown.
const DeletionDialog::CountLine kCountLines[] = {
    {"courses", "课程"},
    {"semester_periods", "上课节次"},
    {"calendar_exceptions", "校历与调休记录"},
    {"course_sessions", "课次"},
    {"course_rules", "排课规则"},
    {"tasks", "任务（含作业和复习行动）"},
    {"assignment_instances", "其中：作业实例"},
    {"assignment_templates", "作业模板"},
    {"exams", "考试"},
    {"course_contents", "知识点"},
    {"review_items", "复习项"},
    {"course_pages", "课程主页"},
    {"local_attachments", "本机图片与附件"},
};

} // namespace

QCoro::Task<bool> showDeleteSemester(QWidget* context, AcademicController& academic, Semester semester,
                                     TaskController& tasks)
{
    return runPlannedDeletion<DeleteSemesterDialog>(
        context, academic, academic.previewSemesterDeletion(semester), tasks,
        QStringLiteral("学期及关联资料已删除。账号资料可通过「云同步」同步删除结果。"));
}

DeleteSemesterDialog::DeleteSemesterDialog(SemesterDeletionPlan plan, AcademicController& academic,
                                           TaskController& tasks, QWidget* parent)
    : DeletionDialog({.title = QStringLiteral("删除学期？"),
                      .confirm = QStringLiteral("删除学期及关联资料"),
                      .confirmKey = QStringLiteral("delete-semester-confirm"),
                      .tick = QStringLiteral("我确认删除这个学期及其关联资料"),
                      .tickKey = QStringLiteral("confirm-semester-deletion")},
                     academic, tasks, parent),
      plan_(std::move(plan))
{
    // Refers to the member because the plan parameter has been moved from by now.
    const Semester& semester = plan_.semester;
    addLine(semester.name(), Line::Bold, QStringLiteral("deletion-name"));
    addLine(semester.startDate() + QStringLiteral(" — ") + semester.endDate(), Line::Plain,
            QStringLiteral("deletion-dates"));
    addLine(QStringLiteral("将删除整个学期及以下资料，包括已归档课程、已完成和已取消的关联任务："));
    addCountLines(plan_.counts, kCountLines);
    // A semester without courses gets neither the heading nor an empty group.
    if (!plan_.courses.isEmpty()) {
        beginGroup();
        addLine(QStringLiteral("包含课程："), Line::Plain, QStringLiteral("deletion-courses"));
        for (const Course& course : std::as_const(plan_.courses)) {
            // An archived semester marks all its courses: one with no archivedAt of its own still
            // gets the suffix （已归档）.
            const bool archived = course.archivedAt() || semester.archivedAt();
            addLine(course.name() + QStringLiteral(" · ") + course.code()
                        + (archived ? QStringLiteral("（已归档）") : QString()),
                    Line::Plain, QStringLiteral("deletion-course-") + course.id());
        }
        // Lines go into the group until it is ended; without this call the closing warnings would
        // join the course list and take on its spacing.
        endGroup();
    }
    addLine(QStringLiteral("其他学期、未关联本学期课程的任务和独立个人安排会保留。原始附件文件和已导出的备份不变。"));
    addLine(QStringLiteral("账号资料需手动「云同步」才能把删除结果同步到其他设备。之后可新建同名学期，新学期可复用课程编号。"));
    addLine(QStringLiteral("删除后不进入归档列表，没有一键恢复入口。需要以后继续使用的学期，请选择归档。"), Line::Warning,
            QStringLiteral("deletion-warning"));
    addConfirmation();
}

DeleteSemesterDialog::~DeleteSemesterDialog() = default;

QCoro::Task<bool> DeleteSemesterDialog::submit()
{
    // Checked at submit and not only at opening, since the dialog does not own the controllers it
    // was given.
    if (!tasks_ || !academic_)
        return refused();
    return tasks_->deleteSemester(plan_, academic_);
}

} // namespace velorin
