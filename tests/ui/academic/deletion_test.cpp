// The course and semester deletions on a real space: the preview's counts, the tick, the
// refusal when a row changed between preview and confirm, a fresh preview that deletes, the
// snack bars (the clean-up's note when files stay), and a refused preview.

#include "academic_screens_fixture.h"

#include "ui/academic/courses_screen.h"
#include "ui/academic/delete_course.h"
#include "ui/academic/delete_semester.h"
#include "ui/academic/semester_editor.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/snack_bar_host.h"

#include <QCheckBox>
#include <QProgressBar>

using namespace velorin;
using namespace velorin::test;

namespace {

// A task of kUser linked to a course.
VeloTask linkedTask(const QString& id, const QString& courseId, TaskStatus status = TaskStatus::todo)
{
    // The optional 2'000 is filled in just for a done task; every other status passes nullopt in
    // that place, so a done task and an open one differ in two arguments, not in the status alone.
    return VeloTask(id, QStringLiteral("作业 ") + id, QString(), TaskCategory::study, status, std::nullopt,
                    std::nullopt, std::nullopt, 1'000, 1'000,
                    status == TaskStatus::done ? std::optional<qint64>(2'000) : std::nullopt, kUser, courseId, 1);
}

// The tests read two sides of one deletion: the dialog's texts and buttons, found by object name,
// and the rows and controllers behind it. seed() gives the data, contextPage() the page whose
// snack bar reports the outcome, and liveTasks() tells how many tasks are left.
class DeletionTest : public AcademicScreensTest {
protected:
    // Semester sem-1 with 高等数学 (c1: page, a Monday rule for weeks 1-4, two tasks, one done)
    // and the archived 大学物理 (c2); a free task.
    void seed()
    {
        // The seeded tasks give the numbers used below: t1 and t2 belong to c1, t3 to c2, and
        // t-free to no course. That makes four live tasks, two for the first course, three for the
        // whole semester and one that no deletion may take.
        scheduleMath();
        put(course("c2", "PHY101", "大学物理", "sem-1", 1, kNow - 1000));
        put(linkedTask("t1", "c1"));
        put(linkedTask("t2", "c1", TaskStatus::done));
        put(linkedTask("t3", "c2"));
        insertRow(QStringLiteral("tasks"), VeloTask("t-free", QStringLiteral("独立任务"), QString(), TaskCategory::personal,
                                                    TaskStatus::todo, std::nullopt, std::nullopt, std::nullopt, 1'000,
                                                    1'000, std::nullopt, kUser, std::nullopt, 1)
                                               .toMap());
        // The reset comes after the last row is written and before startAll(), so a controller
        // that existed before these rows is not carried on into the test.
        controller.reset();
        startAll();
    }

    // The returned scaffold is passed to the deletion as its context, and its snack bar is where
    // the tests look for the result. It gets the fixture's timers before it goes onto the stack.
    PageScaffold* contextPage()
    {
        auto* page = new PageScaffold(QStringLiteral("课程"));
        page->setTimerSource(timers);
        return inStack(page);
    }

    // The failure is recorded with EXPECT because a fatal ASSERT cannot be used in a function that
    // returns a value. The caller still gets the null pointer, so each use has to be followed by
    // its own ASSERT_NE before the dialog is touched.
    template <typename Dialog>
    Dialog* waitFor()
    {
        auto* dialog = waitForDialog<Dialog>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    static QPushButton* confirmButton(QDialog* dialog, const char* key) { return findByName<QPushButton>(dialog, key); }

    // Deleted tasks are told from live ones by deleted_at, so the count goes down even where the
    // row itself stays in the table. It reads the database directly and does not depend on what a
    // controller has in memory.
    qint64 liveTasks() { return count(QStringLiteral("SELECT count(*) FROM tasks WHERE deleted_at IS NULL")); }
};

TEST_F(DeletionTest, ACourseIsDeletedOnlyAfterTheTickAndAFreshPreviewWhenItChangedMeanwhile)
{
    seed();
    PageScaffold* context = contextPage();
    // The dialog opens while this task is still pending. Its bool is awaited only after the dialog
    // has closed: false when the user cancelled, true when the course was deleted.
    auto flow = showDeleteCourse(context, *controller, *controller->course("c1"), *tasks);
    auto* dialog = waitFor<DeleteCourseDialog>();
    ASSERT_NE(dialog, nullptr);
    // The QPointer turns null once the dialog is destroyed, which the raw pointer cannot show. It
    // is what the checks for "still open" and "closed" work on.
    QPointer<QWidget> open(dialog);
    EXPECT_EQ(dialog->title(), QStringLiteral("删除课程？"));
    EXPECT_EQ(textIn(dialog, "deletion-name"), QStringLiteral("高等数学 · MATH101"));
    // One Monday rule over weeks 1 to 4 gives 4 sessions, while the rule itself is counted apart
    // as 1. The task count of 2 includes the finished t2, and kinds with nothing to delete still
    // show a row with 0.
    EXPECT_EQ(textIn(dialog, "deletion-count-course_sessions"), QStringLiteral("课次：4"));
    EXPECT_EQ(textIn(dialog, "deletion-count-course_rules"), QStringLiteral("排课规则：1"));
    EXPECT_EQ(textIn(dialog, "deletion-count-tasks"), QStringLiteral("任务（含作业和复习行动）：2"));
    EXPECT_EQ(textIn(dialog, "deletion-count-exams"), QStringLiteral("考试：0"));
    EXPECT_EQ(textIn(dialog, "deletion-count-local_attachments"), QStringLiteral("本机图片与附件：0"));
    EXPECT_EQ(textIn(dialog, "deletion-warning"), QStringLiteral("同学期的课程编号将保留；重新建课请使用其他编号。"));

    QPushButton* remove = confirmButton(dialog, "delete-course-confirm");
    auto* tick = findByName<QCheckBox>(dialog, "confirm-course-deletion");
    EXPECT_EQ(remove->text(), QStringLiteral("删除课程及关联资料"));
    EXPECT_EQ(tick->text(), QStringLiteral("我确认删除这门课程及其关联资料"));
    EXPECT_FALSE(remove->isEnabled());
    // Three clicks take the button from disabled to enabled, back to disabled and to enabled
    // again. The odd number matters: the tick has to be set when the button is pressed further
    // down.
    clickCentre(tick);
    EXPECT_TRUE(remove->isEnabled());
    clickCentre(tick);
    EXPECT_FALSE(remove->isEnabled());
    clickCentre(tick);

    // A task of the course is added after the preview: the deletion is refused and nothing goes.
    TaskController::TaskEdit added;
    added.title = QStringLiteral("新作业");
    added.courseId = QStringLiteral("c1");
    ASSERT_TRUE(run(tasks->save(added))) << tasks->message().value_or("").toStdString();
    // The rows are read after the new task was saved, so the comparison below covers the refused
    // deletion alone and not the save that caused it.
    const QString before = academicRows();
    clickCentre(remove);
    flushEvents();
    ASSERT_FALSE(open.isNull());
    EXPECT_EQ(errorOf(dialog), QStringLiteral("关联资料已变化，请重新查看删除范围后再确认。"));
    // A refusal leaves the tick and the button as they were and hides the progress bar. The old
    // preview stays on screen, so the test goes on by cancelling and asking for a new one.
    EXPECT_TRUE(tick->isChecked());
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_FALSE(findByName<QProgressBar>(dialog, "deletion-progress")->isVisible());
    EXPECT_EQ(academicRows(), before);
    // Four seeded tasks and the one just added make five, so the refused attempt has removed not
    // even a part of the course's data.
    EXPECT_EQ(liveTasks(), 5);

    clickByName(dialog, "editor-cancel");
    ASSERT_TRUE(waitUntilClosed(open));
    EXPECT_FALSE(await(std::move(flow)));
    EXPECT_FALSE(context->snackBar()->isShowing());

    // The second attempt reads the course from the controller again and builds a new preview,
    // which now counts t1, t2 and the added task.
    auto again = showDeleteCourse(context, *controller, *controller->course("c1"), *tasks);
    dialog = waitFor<DeleteCourseDialog>();
    ASSERT_NE(dialog, nullptr);
    // The pointer has to be moved to the new dialog. It went null with the first one, and waiting
    // on it would report "closed" without looking at the second.
    open = dialog;
    EXPECT_EQ(textIn(dialog, "deletion-count-tasks"), QStringLiteral("任务（含作业和复习行动）：3"));
    clickCentre(findByName<QCheckBox>(dialog, "confirm-course-deletion"));
    clickCentre(confirmButton(dialog, "delete-course-confirm"));
    ASSERT_TRUE(waitUntilClosed(open));
    EXPECT_TRUE(await(std::move(again)));
    EXPECT_FALSE(controller->course("c1").has_value());
    EXPECT_TRUE(controller->course("c2").has_value());
    // Five live tasks less the three of c1 leave t3 and t-free. The controller's own list is
    // checked next to the database count, because a deletion that changed only the rows would
    // leave the screens showing old tasks.
    EXPECT_EQ(liveTasks(), 2);
    EXPECT_EQ(tasks->tasks().size(), 2);
    EXPECT_EQ(context->snackBar()->message(), QStringLiteral("课程及关联资料已删除。账号资料可通过「云同步」同步删除结果。"));
}

TEST_F(DeletionTest, FilesTheCleanUpLeftAreNamedInsteadOfTheSuccessAndAStaleCourseIsNotPreviewed)
{
    seed();
    // The attachment needs three things: the page of c2 it hangs on, its own row, and an entry in
    // the store under the path the store gives for it. The entry is what the clean-up will fail to
    // remove.
    put(page("p2", "c2"));
    put(attachment("a1", "p2"));
    store.files.insert(store.file(attachment("a1", "p2")), "pdf");
    // seed() has already started the controllers, and the page and attachment were written after
    // that. Both are dropped and started again so that they begin with these rows present.
    tasks.reset();
    controller.reset();
    startAll();
    PageScaffold* context = contextPage();

    // A course as shown before it changed: no dialog, the reason in a snack bar.
    const Course stale = *controller->course("c2");
    // The edit is based on the copy that is still current at this point, so the save is accepted.
    // Only through that save does the copy in stale fall behind the stored course.
    AcademicController::CourseEdit rename{.existing = stale, .semesterId = "sem-1", .code = "PHY101",
                                          .name = "物理", .color = "#5C9273"};
    ASSERT_TRUE(run(controller->saveCourse(rename)));
    // The call is awaited directly, without looking for a dialog, because it is expected to finish
    // by itself. If a dialog did open, nothing here would close it.
    EXPECT_FALSE(await(showDeleteCourse(context, *controller, stale, *tasks)));
    EXPECT_EQ(context->snackBar()->message(), QStringLiteral("课程已变化或已删除，请重新打开后重试。"));

    // The failure is set only now, just before the deletion that is to meet it. Its text comes
    // back word for word inside the snack bar message.
    store.failRemoval = QStringLiteral("文件被占用。");
    auto flow = showDeleteCourse(context, *controller, *controller->course("c2"), *tasks);
    auto* dialog = waitFor<DeleteCourseDialog>();
    ASSERT_NE(dialog, nullptr);
    QPointer<QWidget> open(dialog);
    EXPECT_EQ(textIn(dialog, "deletion-count-local_attachments"), QStringLiteral("本机图片与附件：1"));
    EXPECT_EQ(textIn(dialog, "deletion-count-course_pages"), QStringLiteral("课程主页：1"));
    clickCentre(findByName<QCheckBox>(dialog, "confirm-course-deletion"));
    clickCentre(confirmButton(dialog, "delete-course-confirm"));
    ASSERT_TRUE(waitUntilClosed(open));
    // A file that could not be removed does not undo the deletion: the result is still true and
    // the course is gone. Only the message differs, with a count of 1 for the single attachment
    // a1.
    EXPECT_TRUE(await(std::move(flow)));
    EXPECT_FALSE(controller->course("c2").has_value());
    EXPECT_EQ(context->snackBar()->message(),
              QStringLiteral("课程已删除，还有 1 个本机附件未清理。文件被占用。 可在「我的课程」点击「清理已删除课程附件」重试。"));
}

TEST_F(DeletionTest, ASemesterIsDeletedFromItsEditorAfterARefusedAttemptAndTheCoursesPageFollows)
{
    seed();
    auto* page = new CoursesScreen(*controller, *tasks, *personal);
    // The confirmer and the timers come from the fixture and are set before the page goes onto the
    // stack and is used.
    page->setPlanConfirmer(plans.confirmer());
    page->setTimerSource(timers);
    inStack(page);
    ASSERT_TRUE(clickByName(stack.get(), "semester-settings"));
    auto* editor = waitFor<SemesterEditor>();
    ASSERT_NE(editor, nullptr);
    // Two dialogs are open from here on, the editor and the deletion over it. Each has its own
    // QPointer, because cancelling closes just the upper one while a successful deletion closes
    // both.
    QPointer<QWidget> editorOpen(editor);
    ASSERT_TRUE(clickByName(editor, "delete-semester"));
    auto* dialog = waitFor<DeleteSemesterDialog>();
    ASSERT_NE(dialog, nullptr);
    QPointer<QWidget> open(dialog);
    EXPECT_EQ(dialog->title(), QStringLiteral("删除学期？"));
    EXPECT_EQ(textIn(dialog, "deletion-name"), QStringLiteral("2026 秋"));
    EXPECT_EQ(textIn(dialog, "deletion-dates"), QStringLiteral("2026-09-14 — 2027-01-10"));
    // The semester's counts span both courses, the archived one included. The tasks are t1, t2 and
    // t3, and t-free is left out since it belongs to no course.
    EXPECT_EQ(textIn(dialog, "deletion-count-courses"), QStringLiteral("课程：2"));
    EXPECT_EQ(textIn(dialog, "deletion-count-semester_periods"), QStringLiteral("上课节次：4"));
    EXPECT_EQ(textIn(dialog, "deletion-count-calendar_exceptions"), QStringLiteral("校历与调休记录：0"));
    EXPECT_EQ(textIn(dialog, "deletion-count-tasks"), QStringLiteral("任务（含作业和复习行动）：3"));
    EXPECT_EQ(textIn(dialog, "deletion-courses"), QStringLiteral("包含课程："));
    EXPECT_EQ(textIn(dialog, "deletion-course-c1"), QStringLiteral("高等数学 · MATH101"));
    EXPECT_EQ(textIn(dialog, "deletion-course-c2"), QStringLiteral("大学物理 · PHY101（已归档）"));
    EXPECT_EQ(textIn(dialog, "deletion-warning"),
              QStringLiteral("删除后不进入归档列表，没有一键恢复入口。需要以后继续使用的学期，请选择归档。"));
    // The editor waits under the dialog with everything disabled.
    EXPECT_FALSE(editor->nameEdit()->isEnabled());

    QPushButton* remove = confirmButton(dialog, "delete-semester-confirm");
    EXPECT_FALSE(remove->isEnabled());
    clickCentre(findByName<QCheckBox>(dialog, "confirm-semester-deletion"));
    ASSERT_TRUE(remove->isEnabled());
    // A calendar record added after the preview makes the deletion refuse.
    const std::optional<SchedulePlan> plan = controller->prepareCalendar(
        {.date = "2026-10-01", .effect = CalendarEffect::noClass, .semesterId = "sem-1"});
    // The calendar record goes in through the controller while the dialog stays open, as a plan
    // that is prepared and then applied. Asserting on the plan first keeps an empty optional from
    // being dereferenced.
    ASSERT_TRUE(plan.has_value());
    ASSERT_TRUE(run(controller->applySchedule(*plan)));
    const QString before = academicRows();
    clickCentre(remove);
    flushEvents();
    ASSERT_FALSE(open.isNull());
    EXPECT_EQ(errorOf(dialog), QStringLiteral("学期或关联资料已变化，请重新查看删除范围后再确认。"));
    EXPECT_EQ(academicRows(), before);
    clickByName(dialog, "editor-cancel");
    ASSERT_TRUE(waitUntilClosed(open));
    // The editor goes on with its own work only after the dialog above it has closed. The events
    // are processed here so that its fields are checked in their final state.
    flushEvents();
    // "取消" leaves the editor open and editable without an error of its own.
    ASSERT_FALSE(editorOpen.isNull());
    EXPECT_TRUE(editor->nameEdit()->isEnabled());
    EXPECT_EQ(errorOf(editor), QString());

    ASSERT_TRUE(clickByName(editor, "delete-semester"));
    dialog = waitFor<DeleteSemesterDialog>();
    ASSERT_NE(dialog, nullptr);
    open = dialog;
    EXPECT_EQ(textIn(dialog, "deletion-count-calendar_exceptions"), QStringLiteral("校历与调休记录：1"));
    clickCentre(findByName<QCheckBox>(dialog, "confirm-semester-deletion"));
    clickCentre(confirmButton(dialog, "delete-semester-confirm"));
    ASSERT_TRUE(waitUntilClosed(open));
    // After a successful deletion the editor has no semester left to edit and closes too, without
    // being asked to by the test.
    ASSERT_TRUE(waitUntilClosed(editorOpen));
    flushEvents();
    EXPECT_FALSE(controller->semester("sem-1").has_value());
    // Of the four seeded tasks only t-free remains. The message is read from the courses page
    // because both dialogs are gone by now, and with no semester left that page offers to create
    // the first one.
    EXPECT_EQ(liveTasks(), 1);
    EXPECT_EQ(page->scaffold()->snackBar()->message(),
              QStringLiteral("学期及关联资料已删除。账号资料可通过「云同步」同步删除结果。"));
    EXPECT_TRUE(findByName(stack.get(), "first-semester")->isVisible());
}

TEST_F(DeletionTest, ASemesterWithoutCoursesListsEveryCountAsZeroAndNoCourseBlock)
{
    // Only the term is seeded, so the semester exists but has no courses, tasks or files.
    seedTerm();
    startAll();
    PageScaffold* context = contextPage();
    auto flow = showDeleteSemester(context, *controller, *controller->semester("sem-1"), *tasks);
    auto* dialog = waitFor<DeleteSemesterDialog>();
    ASSERT_NE(dialog, nullptr);
    QPointer<QWidget> open(dialog);
    EXPECT_EQ(textIn(dialog, "deletion-count-courses"), QStringLiteral("课程：0"));
    EXPECT_EQ(textIn(dialog, "deletion-count-local_attachments"), QStringLiteral("本机图片与附件：0"));
    // The count rows stay with a zero, but the heading of the course list is not created at all,
    // so the lookup itself has to return null.
    EXPECT_EQ(findByName(dialog, "deletion-courses"), nullptr);
    // Escape is "取消".
    pressKey(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntilClosed(open));
    EXPECT_FALSE(await(std::move(flow)));
    EXPECT_TRUE(controller->semester("sem-1").has_value());
}

} // namespace
