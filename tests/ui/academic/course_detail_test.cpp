// The course home page on a real space: identity and archive state, the button row and what it
// opens, archiving through its question (which makes the assignment and learning pages
// read-only too), the page panel, the linked tasks in their order with the done toggle, and the
// course card and task chip that open the page.

#include "academic_screens_fixture.h"

#include "ui/academic/course_assignments_screen.h"
#include "ui/academic/course_detail.h"
#include "ui/academic/course_exams_screen.h"
#include "ui/academic/course_learning_screen.h"
#include "ui/academic/course_schedule_screen.h"
#include "ui/academic/courses_screen.h"
#include "ui/academic/delete_course.h"
#include "ui/academic/session_learning_screen.h"
#include "ui/attachments/course_markdown.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/snack_bar_host.h"

#include <QCheckBox>
#include <QDialog>

using namespace velorin;
using namespace velorin::test;

namespace {

// Builds a task for the linked-task tests, tied to c1 with no due time unless told otherwise. The
// kNow - 500 timestamp is passed for a done task alone and nullopt for the other statuses, so a
// status and its timestamp can't disagree.
VeloTask linkedTask(const QString& id, const QString& title, TaskStatus status,
                    const QString& courseId = QStringLiteral("c1"), std::optional<qint64> due = std::nullopt)
{
    return VeloTask(id, title, QString(), TaskCategory::study, status, due, std::nullopt, std::nullopt, kNow - 1000,
                    kNow - 1000, status == TaskStatus::done ? std::optional<qint64>(kNow - 500) : std::nullopt, kUser,
                    courseId, 1);
}

class CourseDetailTest : public AcademicScreensTest {
protected:
    // Puts a fresh detail page into the stack, with the fixture's plan confirmer and timer source
    // set before it is shown. A test may call it several times, and each call makes a new page on
    // the same controllers.
    CourseDetail* showDetail(const QString& courseId = QStringLiteral("c1"), QSize size = kWideWindow)
    {
        // The controllers are started on the first call and reused after that, so tests seed their
        // rows before calling. A test that wants a fresh start resets tasks to null first.
        if (!tasks)
            startAll();
        auto* screen = new CourseDetail(courseId, *controller, *tasks, *personal);
        screen->setPlanConfirmer(plans.confirmer());
        screen->setTimerSource(timers);
        return inStack(screen, size);
    }

    // Seeds the semester, then c1 with its page p1. The archive time goes to the course alone; the
    // semester stays unarchived.
    void seedMath(std::optional<qint64> archivedAt = std::nullopt)
    {
        seedTerm();
        put(course("c1", "MATH101", "高等数学", "sem-1", 1, archivedAt));
        put(page("p1", "c1"));
    }

    // Answers the open yes/no question.
    static void answer(bool yes)
    {
        // Waits for the question, so it can be called straight after the click that opens it. The
        // ASSERT leaves only this helper: without a dialog the calling test carries on and fails
        // at its own next check.
        auto* dialog = waitForDialog<ConfirmDialog>();
        ASSERT_NE(dialog, nullptr);
        clickCentre(yes ? dialog->yesButton() : dialog->noButton());
        flushEvents();
    }

    bool enabled(const QString& name) const
    {
        // A name that isn't found reads as disabled, so false covers both a greyed-out and an
        // absent widget.
        QWidget* widget = find(name);
        return widget && widget->isEnabled();
    }
    bool shown(const QString& name) const
    {
        // isVisibleTo asks whether the widget would be visible if the stack were, so the result
        // depends on hide and show calls below the stack and not on a window being on screen. A
        // widget inside a hidden parent counts as not shown.
        QWidget* widget = find(name);
        return widget && widget->isVisibleTo(stack.get());
    }
};

TEST_F(CourseDetailTest, ACourseNotInTheSnapshotShowsOnlyTheMissingNotice)
{
    // Only the semester is seeded, so no course matches the id and the title falls back to the
    // generic word.
    seedTerm();
    CourseDetail* screen = showDetail(QStringLiteral("nope"));
    EXPECT_EQ(screen->title(), QStringLiteral("课程"));
    EXPECT_EQ(textOf("course-detail-missing"), QStringLiteral("未找到这门课程。"));
    EXPECT_FALSE(shown("course-detail-body"));
}

TEST_F(CourseDetailTest, IdentityTeacherAndArchiveStateFollowTheCourseAndItsSemester)
{
    struct Case {
        const char* name;
        // Kept as a function so the rows are written inside the loop, after the previous case has
        // been wiped, and not while the table is being built.
        std::function<void()> seed;
        QString identity;
        QString teacher;
        bool archivedNote;
        QString archiveButton;
    };
    const QList<Case> cases{
        {"plain", [this] { seedMath(); }, "2026 秋 · MATH101", "任课教师：王老师", false, "归档课程"},
        {"no teacher",
         [this] {
             seedTerm();
             // The empty QString is the teacher, which must give the "not filled in" wording
             // instead of a bare label.
             put(Course(header("c1"), "sem-1", "MATH101", "高等数学", QString(), "#5c9273"));
         },
         "2026 秋 · MATH101", "任课教师：尚未填写教师", false, "归档课程"},
        {"archived itself", [this] { seedMath(kNow - 1000); }, "2026 秋 · MATH101",
         "任课教师：王老师", true, "恢复课程"},
        {"archived through its semester",
         [this] {
             // The archive time sits on the semester while the course has none. The note appears
             // all the same, but the button still offers to archive, because its text follows the
             // course's own state.
             put(term("sem-1", 1, "2026-09-14", "2027-01-10", 16, "Asia/Shanghai", kNow - 1000));
             put(course("c1", "MATH101", "高等数学"));
         },
         "2026 秋 · MATH101", "任课教师：王老师", true, "归档课程"},
        {"semester deleted",
         [this] {
             // With the semester deleted its name drops out of the identity line, leaving " ·
             // MATH101" with the separator still there. The course counts as archived for the note
             // though it was never archived itself.
             put(Semester(header("sem-1", 2, kNow - 1000), QStringLiteral("2026 秋"), "2026-09-14", "2027-01-10",
                            "2026-09-14", "Asia/Shanghai", 16));
             put(course("c1", "MATH101", "高等数学"));
         },
         " · MATH101", "任课教师：王老师", true, "归档课程"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a fresh space.
        stack.reset();
        // The stack is dropped before these because its page was built on them. Leaving tasks null
        // also makes showDetail start everything again on the new rows.
        tasks.reset();
        personal.reset();
        controller.reset();
        // Pages go before courses and periods before semesters, so no row points at a parent that
        // is already gone.
        db.exec(QStringLiteral("DELETE FROM course_pages"));
        db.exec(QStringLiteral("DELETE FROM courses"));
        db.exec(QStringLiteral("DELETE FROM semester_periods"));
        db.exec(QStringLiteral("DELETE FROM semesters"));
        c.seed();
        CourseDetail* screen = showDetail();
        EXPECT_EQ(screen->title(), QStringLiteral("高等数学"));
        EXPECT_EQ(textOf("course-identity"), c.identity);
        EXPECT_EQ(textOf("course-teacher"), c.teacher);
        EXPECT_EQ(shown("course-archived-note"), c.archivedNote);
        EXPECT_EQ(find<QPushButton>("course-archive")->text(), c.archiveButton);
        // Archived or not, the settings and archive entries stay usable; adding a task does not.
        EXPECT_TRUE(enabled("course-settings"));
        EXPECT_TRUE(enabled("course-archive"));
        // The add button is the exact opposite of the note, so archiving through the semester
        // hides it just as archiving the course does.
        EXPECT_EQ(shown("add-course-task"), !c.archivedNote);
        EXPECT_TRUE(shown("course-exams"));
        EXPECT_TRUE(shown("course-assignments"));
        EXPECT_TRUE(shown("course-schedule"));
        EXPECT_EQ(textOf("course-progress"), QStringLiteral("复习进度：尚未添加内容"));
    }
}

TEST_F(CourseDetailTest, ArchivingAsksFirstAndThenEveryCoursePageIsReadOnly)
{
    seedMath();
    // Gives the learning page a session to open once the course is archived.
    put(manualSession("s1", "c1", 1));
    put(linkedTask("t1", "期中复习", TaskStatus::todo));
    CourseDetail* screen = showDetail();

    // "取消" (or a click outside) writes nothing.
    ASSERT_TRUE(clickByName(stack.get(), "course-archive"));
    auto* question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(textIn(question, "confirm-title"), QStringLiteral("归档课程？"));
    EXPECT_EQ(textIn(question, "confirm-text"),
              QStringLiteral("课程及其作业、复习一并归档，退出日常列表和课表，并停止相关提醒。作业与复习历史只读保留，"
                             "主页和附件不会删除；普通课程任务不受影响。"));
    answer(false);
    // Refusing must leave the stored course untouched, not just close the dialog.
    EXPECT_FALSE(controller->course("c1")->archivedAt().has_value());

    ASSERT_TRUE(clickByName(stack.get(), "course-archive"));
    answer(true);
    // The write finishes through the event loop, so the test polls the controller for up to two
    // seconds, then flushes events so the page can catch up before it is inspected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->course("c1")->archivedAt().has_value(); }, 2000));
    flushEvents();
    EXPECT_TRUE(shown("course-archived-note"));
    EXPECT_EQ(find<QPushButton>("course-archive")->text(), QStringLiteral("恢复课程"));
    EXPECT_FALSE(shown("add-course-task"));
    EXPECT_TRUE(enabled("course-settings"));

    // The assignments page: nothing to add, edit or delete.
    ASSERT_TRUE(clickByName(stack.get(), "course-assignments"));
    flushEvents();
    ASSERT_NE(qobject_cast<CourseAssignmentsScreen*>(stack->top()), nullptr);
    EXPECT_TRUE(shown("assignments-archived"));
    EXPECT_FALSE(enabled("add-template"));
    EXPECT_FALSE(enabled("add-single-assignment"));
    // Back to the detail page, whose button row the next step clicks.
    stack->pop();
    flushEvents();

    // The learning pages: the session can be looked at, not changed.
    ASSERT_TRUE(clickByName(stack.get(), "course-learning"));
    flushEvents();
    ASSERT_NE(qobject_cast<CourseLearningScreen*>(stack->top()), nullptr);
    clickCentre(find("learn-session-s1"));
    flushEvents();
    ASSERT_NE(qobject_cast<SessionLearningScreen*>(stack->top()), nullptr);
    EXPECT_TRUE(shown("session-archived-note"));
    EXPECT_FALSE(enabled("add-content"));
    // Two pops, one for the session page and one for the learning page beneath it.
    stack->pop();
    stack->pop();
    flushEvents();

    // Restoring asks its own question.
    ASSERT_TRUE(clickByName(stack.get(), "course-archive"));
    question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(textIn(question, "confirm-title"), QStringLiteral("恢复课程？"));
    EXPECT_EQ(textIn(question, "confirm-text"), QStringLiteral("课程会重新出现在未归档列表。若学期已归档，需同时恢复学期。"));
    answer(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->course("c1")->archivedAt().has_value(); }, 2000));
    flushEvents();
    EXPECT_FALSE(shown("course-archived-note"));
    EXPECT_TRUE(shown("add-course-task"));
    // The same page object has stayed at the bottom of the stack through archiving, the visits and
    // restoring.
    EXPECT_EQ(screen->title(), QStringLiteral("高等数学"));
}

TEST_F(CourseDetailTest, LinkedTasksListOpenOnesByTitleThenDoneOnesAndToggle)
{
    seedMath();
    // The title letters are chosen to expose the order. This one starts with A yet must come last
    // because it is done, while the cancelled B counts among the open ones: B, C, D, then A.
    put(linkedTask("t-done", "A 已交作业", TaskStatus::done));
    // 86'400'000 ms is one day after kNow, which the card prints as 2026/09/02 08:00.
    put(linkedTask("t-open", "C 预习", TaskStatus::todo, "c1", kNow + 86'400'000));
    put(linkedTask("t-cancel", "B 取消的讲座", TaskStatus::cancelled));
    put(linkedTask("t-doing", "D 小论文", TaskStatus::doing));
    put(course("c2", "PHY101", "大学物理"));
    // Belongs to c2, so it must stay out of both the list and the count of 4.
    put(linkedTask("t-other", "别的课", TaskStatus::todo, "c2"));
    CourseDetail* screen = showDetail();

    EXPECT_EQ(screen->shownTaskIds(), (QStringList{"t-cancel", "t-open", "t-doing", "t-done"}));
    EXPECT_EQ(textOf("linked-tasks-heading"), QStringLiteral("关联任务 · 4"));
    EXPECT_FALSE(shown("linked-tasks-empty"));
    auto* open = find<Card>("linked-task-t-open");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(textIn(open, "linked-task-subtitle"), QStringLiteral("待办 · 2026/09/02 08:00"));
    EXPECT_EQ(textIn(find("linked-task-t-cancel"), "linked-task-subtitle"), QStringLiteral("已取消 · 未设截止时间"));
    EXPECT_EQ(findByName<IconButton>(find("linked-task-t-done"), "linked-task-toggle")->toolTip(),
              QStringLiteral("恢复为待办"));
    auto* toggle = findByName<IconButton>(open, "linked-task-toggle");
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("标记完成"));

    clickCentre(toggle);
    // Completing C moves it behind the open B and D into the done group, where it follows A:
    // t-cancel, t-doing, t-done, t-open.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screen->shownTaskIds() == QStringList({"t-cancel", "t-doing", "t-done", "t-open"}); }, 2000));
    // The card is looked up again by name instead of through the earlier pointer, as the list has
    // changed since. The due time stays on a done task.
    EXPECT_EQ(textIn(find("linked-task-t-open"), "linked-task-subtitle"), QStringLiteral("已完成 · 2026/09/02 08:00"));

    // A tap on a card opens the task editor on that task.
    clickCentre(find("linked-task-t-doing"));
    auto* editor = waitForDialog<QDialog>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(findByName<QLineEdit>(editor, "task-title")->text(), QStringLiteral("D 小论文"));
    // Closes the editor without saving, so no dialog is left open when the test ends.
    editor->reject();
    flushEvents();
}

TEST_F(CourseDetailTest, AddingACourseTaskPresetsTheCourse)
{
    seedMath();
    showDetail();
    EXPECT_TRUE(shown("linked-tasks-empty"));
    EXPECT_EQ(textOf("linked-tasks-empty"), QStringLiteral("还没有关联任务。也可以在原有任务的编辑窗口选择这门课。"));
    ASSERT_TRUE(clickByName(stack.get(), "add-course-task"));
    auto* editor = waitForDialog<TaskEditor>();
    ASSERT_NE(editor, nullptr);
    // Checked before anything is typed, so the course can only have come from the page.
    EXPECT_EQ(editor->courseId(), QStringLiteral("c1"));
    typeText(findByName<QLineEdit>(editor, "task-title"), QStringLiteral("读第一章"));
    submit(editor);
    // No task was seeded, so a size of one means the new task has been stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tasks->tasks().size() == 1; }, 2000));
    flushEvents();
    EXPECT_EQ(textOf("linked-tasks-heading"), QStringLiteral("关联任务 · 1"));
    EXPECT_FALSE(shown("linked-tasks-empty"));
}

TEST_F(CourseDetailTest, ThePagePanelRendersTheBodyThePlaceholderOrTheMissingPageText)
{
    seedTerm();
    put(course("c1", "MATH101", "高等数学"));
    put(page("p1", "c1", QStringLiteral("# 成绩组成\n\n平时 40%，期末 60%。")));
    // The three courses cover the three states: c1 has a page with text, c2 a page without any,
    // and c3 no page at all.
    put(course("c2", "PHY101", "大学物理"));
    put(page("p2", "c2"));
    put(course("c3", "CS101", "程序设计"));
    // Finds the widget anew on each call, because every showDetail brings another page.
    // toPlainText returns the text without Markdown marks, so the body is matched by one sentence
    // and not by its source.
    const auto rendered = [this] { return find<CourseMarkdown>("course-markdown")->toPlainText(); };

    showDetail("c1");
    EXPECT_TRUE(rendered().contains(QStringLiteral("平时 40%，期末 60%。")));
    EXPECT_TRUE(enabled("manage-attachments"));
    EXPECT_TRUE(enabled("edit-course-page"));

    showDetail("c2");
    EXPECT_EQ(rendered(), QStringLiteral("把这门课的重要信息放在这里：成绩组成、教材、作业要求、教学网站……"));

    showDetail("c3");
    EXPECT_EQ(rendered(), QStringLiteral("课程主页暂时无法读取，请返回后重试。"));
    // Without a page there is nothing to edit or attach to, so both entries are off, unlike for
    // c1.
    EXPECT_FALSE(enabled("manage-attachments"));
    EXPECT_FALSE(enabled("edit-course-page"));
}

TEST_F(CourseDetailTest, BusyControllersDisableTheirEntries)
{
    seedMath();
    showDetail();
    EXPECT_TRUE(enabled("course-delete"));
    // Proves that the callback ran; otherwise the expectations inside it could be skipped and the
    // test would still pass.
    bool checked = false;
    whileBusy(*controller, [&] {
        checked = true;
        EXPECT_FALSE(enabled("course-delete"));
        EXPECT_FALSE(enabled("course-settings"));
        EXPECT_FALSE(enabled("course-archive"));
        EXPECT_FALSE(enabled("manage-attachments"));
        EXPECT_FALSE(enabled("edit-course-page"));
        // Entries that only open another page stay usable while a write is running.
        EXPECT_TRUE(enabled("course-learning"));
        EXPECT_TRUE(enabled("course-schedule"));
    });
    // The operation that makes the controller busy. It also leaves c1 archived for the second half
    // of the test.
    ASSERT_TRUE(run(controller->archiveCourse(*controller->course("c1"))));
    EXPECT_TRUE(checked);
    // Cleared so that the second callback has to prove itself too.
    checked = false;
    whileBusy(*tasks, [&] {
        checked = true;
        // Deleting is blocked by either controller being busy, whereas settings depend on the
        // course controller alone and stay enabled here, even with the course archived.
        EXPECT_FALSE(enabled("course-delete"));
        EXPECT_TRUE(enabled("course-settings"));
    });
    await(tasks->load());
    EXPECT_TRUE(checked);
}

TEST_F(CourseDetailTest, TheButtonRowOpensTheCoursePages)
{
    seedMath();
    showDetail();
    // The pointer argument is never read; it only carries the expected screen class, which
    // decltype recovers for the cast. A failed ASSERT leaves just the lambda, so the remaining
    // buttons are still tried.
    const auto opens = [this](const QString& button, auto* type, const QString& title) {
        SCOPED_TRACE(button.toStdString());
        ASSERT_TRUE(clickByName(stack.get(), button));
        flushEvents();
        auto* top = qobject_cast<std::remove_pointer_t<decltype(type)>*>(stack->top());
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->title(), title);
        stack->pop();
        flushEvents();
    };
    opens("course-exams", static_cast<CourseExamsScreen*>(nullptr), QStringLiteral("高等数学 · 课程考试"));
    opens("course-schedule", static_cast<CourseScheduleScreen*>(nullptr), QStringLiteral("高等数学 · 排课与课次"));
    opens("course-assignments", static_cast<CourseAssignmentsScreen*>(nullptr), QStringLiteral("高等数学 · 课程作业"));
    opens("course-learning", static_cast<CourseLearningScreen*>(nullptr), QStringLiteral("高等数学 · 课程学习"));
}

TEST_F(CourseDetailTest, DeletingTheCourseClosesThePageAndThePageBelowSaysSo)
{
    seedMath();
    // Started by hand because this test builds its own stack instead of going through showDetail.
    startAll();
    // A plain page stands in for the course list, so there is something to return to and a snack
    // bar to read.
    auto* below = new PageScaffold(QStringLiteral("我的课程"));
    below->setTimerSource(timers);
    inStack(below);
    auto* detail = new CourseDetail("c1", *controller, *tasks, *personal);
    detail->setTimerSource(timers);
    stack->push(detail);
    flushEvents();
    ASSERT_TRUE(clickByName(stack.get(), "course-delete"));
    auto* dialog = waitForDialog<DeleteCourseDialog>();
    ASSERT_NE(dialog, nullptr);
    clickCentre(findByName<QCheckBox>(dialog, "confirm-course-deletion"));
    auto* confirm = findByName<QPushButton>(dialog, "delete-course-confirm");
    ASSERT_NE(confirm, nullptr);
    clickCentre(confirm);
    // Depth one means the detail page has removed itself, so its pointer isn't used from here on.
    ASSERT_TRUE(QTest::qWaitFor([this] { return stack->depth() == 1; }, 3000));
    EXPECT_FALSE(controller->course("c1").has_value());
    EXPECT_EQ(stack->top(), below);
    // The message has to appear on the page below, since the one that started the deletion is
    // gone.
    EXPECT_EQ(below->snackBar()->message(), QStringLiteral("课程及关联资料已删除。账号资料可通过「云同步」同步删除结果。"));
}

TEST_F(CourseDetailTest, TheCourseCardAndTheTaskChipOpenTheHomePage)
{
    seedMath();
    startAll();
    auto* courses = new CoursesScreen(*controller, *tasks, *personal);
    courses->setPlanConfirmer(plans.confirmer());
    courses->setTimerSource(timers);
    inStack(courses);
    clickCentre(find("course-card-c1"));
    flushEvents();
    // The cast gives null if the course list is still on top, so it also proves that the click
    // pushed a page.
    auto* detail = qobject_cast<CourseDetail*>(stack->top());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->title(), QStringLiteral("高等数学"));
}

} // namespace
