/*
 * Runs the writes that need no edit form: status changes, deletion of tasks, courses and
 * semesters, and restoring template fields. Tests pass in tasks from held() or plans from the
 * academic controller's previews, then compare the list with the rows read through stored().
 * Course and semester deletions involve both controllers, so a refusal on the academic side has to
 * appear as the task controller's message. Tasks and plans are snapshots: once something they
 * cover is written, they are refused and must be fetched again.
 */
#include "task_controller_fixture.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// One sentence serves an outdated copy, an unlisted task and a locked source, so a test cannot
// tell from the message which of them applied.
const QString kStaleOrLocked =
    QStringLiteral("任务已变化或关联课程、复习来源不可编辑，请重新打开。");
const QString kAssignmentWithoutCourse =
    QStringLiteral("这条作业缺少关联课程，请先编辑任务，选择课程或改为学习等普通分类。");

// Covers a task without a course, a cancelled one, an assignment and a study task of c1, and an
// assignment of the archived course.
class TaskWriteTest : public TaskControllerTest {
protected:
    void SetUp() override
    {
        TaskControllerTest::SetUp();
        seedAcademics();
        put(page("p1", "c1"));
        put(plainTask("t1", "整理笔记"));
        put(plainTask("t-cancelled", "取消的", std::nullopt, TaskStatus::cancelled));
        put(plainTask("t-hw", "习题", kNow + kHour, TaskStatus::todo, TaskCategory::assignment,
                      "c1"));
        put(plainTask("t-c1", "预习", std::nullopt, TaskStatus::todo, TaskCategory::study, "c1"));
        put(plainTask("t-arch", "旧作业", std::nullopt, TaskStatus::todo, TaskCategory::assignment,
                      "c-arch"));
        // Set an hour past kNow before the controller starts, so times stamped by a write are
        // expected at kNow + kHour.
        clock.set(kNow + kHour);
        startTasks();
    }

    VeloTask held(const QString& id) const
    {
        // Gives the listed copy with its current revision; an id that is not listed throws.
        for (const VeloTask& task : tasks->tasks()) {
            if (task.id() == id)
                return task;
        }
        throw std::runtime_error("not listed");
    }
    QString stored(const QString& id, const char* column)
    {
        // Reads the table directly, past the controller. The column name is joined into the SQL
        // because a placeholder cannot stand for one, while the id is bound. NULL comes back as an
        // empty string.
        return db
            .scalar(QStringLiteral("SELECT ") + QLatin1String(column) +
                        QStringLiteral(" FROM tasks WHERE id=?"),
                    {id})
            .toString();
    }
};

} // namespace

TEST_F(TaskWriteTest, StatusChangesToggleAndDelete)
{
    // Raises t1 to the next revision, which is what makes the copy built further down outdated.
    ASSERT_TRUE(run(tasks->toggle(held("t1"))));
    EXPECT_EQ(held("t1").status(), TaskStatus::done);
    EXPECT_EQ(held("t1").completedAt(), kNow + kHour);
    EXPECT_EQ(stored("t1", "status"), "done");
    // A cancelled task comes back as a to-do; the list keeps its place.
    const QStringList order = idsOf(tasks->tasks());
    ASSERT_TRUE(run(tasks->toggle(held("t-cancelled"))));
    EXPECT_EQ(held("t-cancelled").status(), TaskStatus::todo);
    EXPECT_EQ(idsOf(tasks->tasks()), order);
    ASSERT_TRUE(run(tasks->setStatus(held("t-hw"), TaskStatus::doing)));
    EXPECT_EQ(stored("t-hw", "status"), "doing");

    // A stale copy, a task no longer listed and a locked source are refused
    // alike.
    const VeloTask stale = plainTask("t1", "整理笔记");
    // The copy has the revision t1 was seeded with, and the toggle above has moved the listed task
    // past it.
    EXPECT_FALSE(run(tasks->setStatus(stale, TaskStatus::todo)));
    EXPECT_EQ(tasks->message(), kStaleOrLocked);
    EXPECT_FALSE(run(tasks->deleteTask(stale)));
    EXPECT_EQ(tasks->message(), kStaleOrLocked);
    EXPECT_FALSE(run(tasks->toggle(plainTask("t-unknown"))));
    EXPECT_EQ(tasks->message(), kStaleOrLocked);
    // This copy is current, so the archived course alone causes the refusal.
    EXPECT_FALSE(run(tasks->deleteTask(held("t-arch"))));
    EXPECT_EQ(tasks->message(), kStaleOrLocked);
    // Empty stands for NULL here: the row was not marked as deleted.
    EXPECT_EQ(stored("t-arch", "deleted_at"), "");

    ASSERT_TRUE(run(tasks->deleteTask(held("t1"))));
    EXPECT_FALSE(idsOf(tasks->tasks()).contains("t1"));
    // Deletion keeps the row and stamps it with the clock's time, kNow + kHour, while the list
    // drops the task.
    EXPECT_EQ(stored("t1", "deleted_at"), QString::number(kNow + kHour));
    // The successful write also cleared the sentence left by the refusals before it.
    EXPECT_FALSE(tasks->message().has_value());
}

TEST_F(TaskWriteTest, AnAssignmentWithoutCourseMustBeEditedFirst)
{
    // Rows from before the rule, or from another device, can hold one.
    put(plainTask("t-lost", "无课程作业", std::nullopt, TaskStatus::todo,
                  TaskCategory::assignment));
    await(tasks->load());
    // The course is missing rather than locked, so the user gets a sentence that says how to
    // repair the task.
    EXPECT_FALSE(run(tasks->toggle(held("t-lost"))));
    EXPECT_EQ(tasks->message(), kAssignmentWithoutCourse);
    EXPECT_EQ(stored("t-lost", "status"), "todo");
}

TEST_F(TaskWriteTest, DeletingACourseReplacesTheListFromTheDeletion)
{
    // The plan records the scope as it is now, and deletion is accepted only while that scope
    // still holds.
    const std::optional<CourseDeletionPlan> plan =
        controller->previewCourseDeletion(*controller->course("c1"));
    ASSERT_TRUE(plan.has_value());
    // A task written after the preview changes the scope: the academic side
    // refuses, and its text is the task controller's message.
    ASSERT_TRUE(run(tasks->toggle(held("t-c1"))));
    EXPECT_FALSE(run(tasks->deleteCourse(*plan)));
    EXPECT_EQ(tasks->message(), QStringLiteral("关联资料已变化，请重新查看删除范围后再确认。"));
    EXPECT_TRUE(idsOf(tasks->tasks()).contains("t-hw"));

    // The toggle changed a task of c1, so a second preview is needed to get a plan that matches.
    const std::optional<CourseDeletionPlan> fresh =
        controller->previewCourseDeletion(*controller->course("c1"));
    ASSERT_TRUE(fresh.has_value());
    int& changed = countChanges();
    ASSERT_TRUE(run(tasks->deleteCourse(*fresh))) << tasks->message().value_or("").toStdString();
    // A lower bound, so extra change signals do not break the test.
    EXPECT_GE(changed, 2);
    EXPECT_FALSE(tasks->busy());
    EXPECT_FALSE(controller->busy());
    QStringList left = idsOf(tasks->tasks());
    // Sorted because the test is about which tasks remain, not their order.
    left.sort();
    // Both tasks of c1 are gone; t-arch stays because it hangs on c-arch.
    EXPECT_EQ(left, (QStringList{"t-arch", "t-cancelled", "t1"}));
    EXPECT_FALSE(controller->course("c1").has_value());
    EXPECT_FALSE(tasks->message().has_value());
}

TEST_F(TaskWriteTest, DeletingASemesterTakesEveryCourseTaskWithIt)
{
    const std::optional<SemesterDeletionPlan> plan =
        controller->previewSemesterDeletion(*controller->semester("sem-1"));
    ASSERT_TRUE(plan.has_value());
    ASSERT_TRUE(run(tasks->deleteSemester(*plan))) << tasks->message().value_or("").toStdString();
    QStringList left = idsOf(tasks->tasks());
    left.sort();
    // Unlike the course deletion, this takes t-arch too. What remains are the tasks without a
    // course.
    EXPECT_EQ(left, (QStringList{"t-cancelled", "t1"}));
    EXPECT_TRUE(controller->semesters().isEmpty());

    // The same plan again: the academic side refuses with its own sentence.
    EXPECT_FALSE(run(tasks->deleteSemester(*plan)));
    EXPECT_EQ(tasks->message(), QStringLiteral("学期已变化或已删除，请重新打开后重试。"));
}

TEST_F(TaskWriteTest, CourseDeletionWaitsForAnIdleAcademicController)
{
    const std::optional<CourseDeletionPlan> plan =
        controller->previewCourseDeletion(*controller->course("c1"));
    ASSERT_TRUE(plan.has_value());
    // While the academic controller reads its data, a deletion asked for is
    // refused silently.
    std::optional<bool> duringLoad;
    QMetaObject::Connection once;
    once = QObject::connect(controller.get(), &AcademicController::changed, controller.get(), [&] {
        if (controller->busy() && !duringLoad) {
            // Disconnected first, because duringLoad stays empty while the deletion runs and
            // another signal would start it a second time.
            QObject::disconnect(once);
            duringLoad = run(tasks->deleteCourse(*plan));
        }
    });
    const QList<VeloTask> before = tasks->tasks();
    // Emits changed while the controller is busy, which is the moment the lambda waits for.
    await(controller->load());
    ASSERT_TRUE(duringLoad.has_value());
    EXPECT_FALSE(*duringLoad);
    // A refusal for a busy controller leaves no sentence, and the course must still be there
    // afterwards.
    EXPECT_FALSE(tasks->message().has_value());
    EXPECT_FALSE(tasks->busy());
    EXPECT_EQ(idsOf(tasks->tasks()), idsOf(before));
    EXPECT_EQ(count("SELECT count(*) FROM courses WHERE id='c1' AND deleted_at IS NULL"), 1);

    // Another space's academic controller is not this controller's to use.
    AcademicController other(repository, store, kUser, clock, ids);
    // Loaded first, so that being unloaded cannot be the reason for the refusal below.
    await(other.load());
    EXPECT_FALSE(run(tasks->deleteCourse(*plan, &other)));
    EXPECT_FALSE(tasks->message().has_value());

    // The message a refusal left stays as it was.
    EXPECT_FALSE(run(tasks->toggle(plainTask("t-unknown"))));
    EXPECT_FALSE(run(tasks->deleteCourse(*plan, &other)));
    // The silent refusal neither replaces nor clears the sentence from the toggle.
    EXPECT_EQ(tasks->message(), kStaleOrLocked);
}

TEST_F(TaskWriteTest, RestoringAFieldMakesItFollowTheTemplateAgain)
{
    insertRow("assignment_templates", {{"id", "tpl"},
                                       {"created_at", qint64(1'000)},
                                       {"updated_at", qint64(1'000)},
                                       {"user_id", kUser},
                                       {"deleted_at", QVariant()},
                                       {"revision", qint64(1)},
                                       {"course_id", "c1"},
                                       {"title_pattern", "习题 {week}"},
                                       {"notes_pattern", ""},
                                       {"due_week_offset", qint64(0)},
                                       {"due_weekday", qint64(5)},
                                       {"due_time", "23:59"},
                                       {"due_period", QVariant()},
                                       {"period_edge", QVariant()},
                                       {"calendar_policy", "fixed_date"},
                                       {"enabled", qint64(1)}});
    // The template covers weeks 1 and 2; the instance below belongs to week 1.
    for (qint64 week : {1, 2})
        db.execute("INSERT INTO assignment_template_weeks (template_id, "
                   "week_number) VALUES ('tpl', ?)",
                   {week});
    put(plainTask("t-gen", "我改的标题", kNow + kHour, TaskStatus::todo, TaskCategory::assignment,
                  "c1"));
    // Ties t-gen to week 1 of the template and lists the title as the one overridden field. The
    // base value and the pattern with week 1 filled in both give "习题 1", while the task carries a
    // title of its own.
    insertRow(
        "assignment_instances",
        {{"id", "inst"},
         {"created_at", qint64(1'000)},
         {"updated_at", qint64(1'000)},
         {"user_id", kUser},
         {"deleted_at", QVariant()},
         {"revision", qint64(1)},
         {"course_id", "c1"},
         {"task_id", "t-gen"},
         {"template_id", "tpl"},
         {"source_week", qint64(1)},
         {"base_values",
          QStringLiteral("{\"title\":\"习题 1\",\"notes\":\"\",\"due_at\":%1}").arg(kNow + kHour)},
         {"overridden_fields", "[\"title\"]"},
         {"base_template_revision", qint64(1)}});
    await(tasks->load());

    // The engine's own refusals come through as they are.
    EXPECT_FALSE(run(tasks->restoreAssignment(held("t-gen"), {"notes"})));
    // The notes are not overridden, so there is nothing to restore in them.
    EXPECT_EQ(tasks->message(), QStringLiteral("请选择需要恢复跟随的字段。"));

    ASSERT_TRUE(run(tasks->restoreAssignment(held("t-gen"), {"title"})))
        << tasks->message().value_or("").toStdString();
    EXPECT_EQ(held("t-gen").title(), "习题 1");
    // Restoring counts as a normal write and takes the task from revision 1 to 2.
    EXPECT_EQ(held("t-gen").revision(), 2);
    ASSERT_TRUE(held("t-gen").assignment().has_value());
    // With the title off this list, the field follows the template again; resetting the text alone
    // would not be enough.
    EXPECT_TRUE(held("t-gen").assignment()->overriddenFields().isEmpty());
    EXPECT_EQ(stored("t-gen", "title"), "习题 1");

    // A course assignment of an archived course cannot follow its template again.
    EXPECT_FALSE(run(tasks->restoreAssignment(held("t-arch"), {"title"})));
    EXPECT_EQ(tasks->message(),
              QStringLiteral("课程或学期已归档、删除或暂不可编辑，请恢复后重试。"));
}
