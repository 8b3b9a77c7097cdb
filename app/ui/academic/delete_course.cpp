/*
 * Binds the shared deletion flow to courses: the academic controller's preview goes into
 * runPlannedDeletion together with the dialog type and the closing sentence. The dialog lays out
 * the plan's counts and warnings, and submit hands its stored plan to the task controller, so the
 * user confirms the same plan that is sent.
 */
#include "ui/academic/delete_course.h"

#include "application/tasks/task_controller.h"

#include <utility>

namespace velorin {

namespace {

// Table name and label of each count line, in the order shown.
const DeletionDialog::CountLine kCountLines[] = {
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

QCoro::Task<bool> showDeleteCourse(QWidget* context, AcademicController& academic, Course course,
                                   TaskController& tasks)
{
    return runPlannedDeletion<DeleteCourseDialog>(
        context, academic, academic.previewCourseDeletion(course), tasks,
        QStringLiteral("课程及关联资料已删除。账号资料可通过「云同步」同步删除结果。"));
}

DeleteCourseDialog::DeleteCourseDialog(CourseDeletionPlan plan, AcademicController& academic, TaskController& tasks,
                                       QWidget* parent)
    : DeletionDialog({.title = QStringLiteral("删除课程？"),
                      .confirm = QStringLiteral("删除课程及关联资料"),
                      .confirmKey = QStringLiteral("delete-course-confirm"),
                      .tick = QStringLiteral("我确认删除这门课程及其关联资料"),
                      .tickKey = QStringLiteral("confirm-course-deletion")},
                     academic, tasks, parent),
      plan_(std::move(plan))
{
    // Reads plan_ because the parameter was moved from in the initialiser list. Lines appear in
    // call order, which puts the tick last.
    addLine(plan_.course.name() + QStringLiteral(" · ") + plan_.course.code(), Line::Bold,
            QStringLiteral("deletion-name"));
    addLine(QStringLiteral("将一并删除以下资料，包括已完成、已取消的关联任务："));
    // By their labels, assignment instances are part of the tasks, so the two rows must not be
    // added: 5 tasks with 2 instances are 5 in all, not 7.
    addCountLines(plan_.counts, kCountLines);
    addLine(QStringLiteral("学期、其他课程和独立个人安排会保留。原始附件文件和已导出的备份不变。"));
    addLine(QStringLiteral("删除后不进入归档列表，也没有一键恢复入口。账号的删除结果需手动云同步。"));
    addLine(QStringLiteral("同学期的课程编号将保留；重新建课请使用其他编号。"), Line::Warning,
            QStringLiteral("deletion-warning"));
    addConfirmation();
}

DeleteCourseDialog::~DeleteCourseDialog() = default;

QCoro::Task<bool> DeleteCourseDialog::submit()
{
    // With either controller gone nothing is sent, and refused() supplies a task that answers
    // false.
    if (!tasks_ || !academic_)
        return refused();
    return tasks_->deleteCourse(plan_, academic_);
}

} // namespace velorin
