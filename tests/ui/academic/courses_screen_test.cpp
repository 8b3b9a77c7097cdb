// The courses page on a real space: first use, the semester card and period chips, the listed
// courses with the include-archived flag, archive and restore, the picker, the message row and
// the entries to the editors and the calendar.

#include "academic_screens_fixture.h"

#include "ui/academic/calendar_screen.h"
#include "ui/academic/course_editor.h"
#include "ui/academic/courses_screen.h"
#include "ui/academic/semester_editor.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/snack_bar_host.h"

#include <QProgressBar>

using namespace velorin;
using namespace velorin::test;

namespace {

// Shows the courses page over a seeded space and reads it back by object name. The tests put their
// rows first and then call screen(), which starts the services and places the page in the stack;
// after that they click, answer the dialogs and compare texts, enabled states and stored rows.
// Dialogs are held in a QPointer, so their closing can be waited for.
class CoursesScreenTest : public AcademicScreensTest {
protected:
    CoursesScreen* screen(QSize size = kWideWindow)
    {
        // The page takes `*tasks` and `*personal` by dereference, so the services are started
        // before it is made.
        if (!tasks)
            startAll();
        auto* page = new CoursesScreen(*controller, *tasks, *personal);
        page->setPlanConfirmer(plans.confirmer());
        page->setTimerSource(timers);
        return inStack(page, size);
    }

    bool shown(const QString& name) const
    {
        // A widget that doesn't exist counts as not shown, so a negative check can't tell absent
        // from hidden. Visibility is judged relative to the stack, whatever the state of the
        // window around it.
        QWidget* widget = findByName(stack.get(), name);
        return widget && widget->isVisibleTo(stack.get());
    }
    bool enabled(const QString& name) const
    {
        auto* widget = find(name);
        // isEnabled() is also false when a parent is disabled, so a control inside a disabled
        // block counts as disabled.
        return widget && widget->isEnabled();
    }

    // The title and subtitle of each listed course card, in order.
    QStringList cards(CoursesScreen* page) const
    {
        // Follows the order in which the page lists the courses, so comparing the lists checks the
        // order as well as the texts. One line reads "高等数学 | MATH101 · 王老师".
        QStringList lines;
        for (const QString& id : page->listedCourseIds()) {
            QWidget* card = find(QStringLiteral("course-card-") + id);
            lines.append(textIn(card, "course-card-title") + QStringLiteral(" | ") + textIn(card, "course-card-subtitle"));
        }
        return lines;
    }

    // Answers the archive question with yes, or with a click outside.
    void answerArchive(bool yes, const QString& title)
    {
        auto* ask = waitForDialog<ConfirmDialog>();
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(textIn(ask, "confirm-title"), title);
        // Taken before the click, because the dialog may be gone once it is answered.
        QPointer<QWidget> asked(ask);
        if (yes)
            clickCentre(ask->yesButton());
        else
            clickOutside(ask);
        ASSERT_TRUE(waitUntilClosed(asked));
        flushEvents();
    }
};

// Starts with no rows at all. The large first-use button and the "new-semester" button must both
// lead to the same empty editor, so the loop runs one check for each; the trace names the entry
// that failed.
TEST_F(CoursesScreenTest, WithoutASemesterOnlyTheFirstUseBlockShowsAndBothEntriesOpenANewSemester)
{
    CoursesScreen* page = screen();
    EXPECT_EQ(textOf("courses-heading"), QStringLiteral("我的课程"));
    EXPECT_TRUE(shown("first-semester"));
    EXPECT_FALSE(shown("semester-card"));
    EXPECT_FALSE(shown("courses-semester-picker"));
    EXPECT_FALSE(shown("courses-progress"));
    EXPECT_FALSE(shown("cleanup-course-attachments"));
    EXPECT_FALSE(shown("courses-message"));
    EXPECT_EQ(find<EmptyState>("first-semester")->headline(), QStringLiteral("从你的第一个学期开始"));
    EXPECT_FALSE(page->shownSemester().has_value());

    for (const char* entry : {"first-semester-action", "new-semester"}) {
        SCOPED_TRACE(entry);
        ASSERT_TRUE(clickByName(stack.get(), QString::fromLatin1(entry)));
        auto* editor = waitForDialog<SemesterEditor>();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->title(), QStringLiteral("新建学期"));
        QPointer<QWidget> open(editor);
        editor->reject();
        // The editor must be gone before the next round, or waitForDialog() could find the old
        // one.
        ASSERT_TRUE(waitUntilClosed(open));
        flushEvents();
    }
}

// Checks the semester's own facts and the list with two courses. The physics course is put first
// and still comes second, since MATH101 sorts before PHY101.
TEST_F(CoursesScreenTest, TheSemesterCardShowsDatesZoneAndPeriodsAndTheCoursesInCodeOrder)
{
    seedTerm();
    put(course("c2", "PHY101", "大学物理"));
    // Built by hand to leave the teacher empty, which the card must say in words. The course()
    // helper fills in a teacher, as the other card shows.
    put(Course(header("c1"), "sem-1", "MATH101", "高等数学", QString(), "#648CAD"));
    CoursesScreen* page = screen();
    EXPECT_FALSE(shown("first-semester"));
    EXPECT_EQ(find<ElidedComboBox>("courses-semester-picker")->currentText(), QStringLiteral("2026 秋"));
    EXPECT_EQ(textOf("semester-dates"), QStringLiteral("2026-09-14 至 2027-01-10"));
    EXPECT_EQ(textOf("semester-week1"), QStringLiteral("第 1 周周一：2026-09-14 · 16 个教学周"));
    EXPECT_EQ(textOf("semester-zone"), QStringLiteral("学校时区：Asia/Shanghai"));
    EXPECT_EQ(find<Chip>("period-chip-1")->text(), QStringLiteral("第 1 节  08:00–08:45"));
    EXPECT_EQ(find<Chip>("period-chip-4")->text(), QStringLiteral("第 4 节  10:55–11:40"));
    EXPECT_FALSE(shown("semester-no-periods"));
    EXPECT_EQ(textOf("courses-count"), QStringLiteral("课程 · 2"));
    EXPECT_EQ(cards(page), (QStringList{QStringLiteral("高等数学 | MATH101 · 尚未填写教师"),
                                        QStringLiteral("大学物理 | PHY101 · 王老师")}));
    EXPECT_FALSE(shown("courses-empty"));
    for (const char* control : {"new-semester", "semester-settings", "semester-calendar", "semester-archive",
                                "new-course", "include-archived-courses"})
        EXPECT_TRUE(enabled(QString::fromLatin1(control))) << control;
    EXPECT_EQ(find<QPushButton>("semester-archive")->text(), QStringLiteral("归档学期"));
}

// Tells apart two kinds of archived: a course archived by itself, which is hidden until the flag
// is set, and a course that is in an archived semester, which is listed either way.
TEST_F(CoursesScreenTest, ArchivedCoursesShowOnlyWithTheFlagWhileAnArchivedSemesterListsAllOfItsOwn)
{
    seedTerm();
    put(course("c1", "MATH101", "高等数学"));
    put(course("c-arch", "OLD1", "旧课", "sem-1", 1, kNow - 1000));
    // The semester is archived, but its course c-old is put without an archive time of its own.
    // The mark on that card therefore comes from the semester.
    put(term("sem-old", 1, "2026-02-23", "2026-06-28", 18, "Asia/Shanghai", kNow - 1000, "2026 春"));
    put(course("c-old", "CHEM101", "化学", "sem-old"));
    CoursesScreen* page = screen();
    EXPECT_EQ(cards(page), QStringList{QStringLiteral("高等数学 | MATH101 · 王老师")});
    EXPECT_EQ(textOf("courses-count"), QStringLiteral("课程 · 1"));

    clickCentre(find<Chip>("include-archived-courses"));
    flushEvents();
    EXPECT_TRUE(find<Chip>("include-archived-courses")->isChecked());
    EXPECT_EQ(cards(page), (QStringList{QStringLiteral("高等数学 | MATH101 · 王老师"),
                                        QStringLiteral("旧课 | OLD1 · 王老师 · 已归档")}));

    // The archived semester: its course is listed with the flag off too, and marked archived;
    // only the import and new-course entries are read-only.
    clickCentre(find<Chip>("include-archived-courses"));
    find<ElidedComboBox>("courses-semester-picker")->setCurrentIndex(1);
    // setCurrentIndex() alone doesn't emit activated(), the signal for a choice by the user, so it
    // is sent by hand.
    Q_EMIT find<ElidedComboBox>("courses-semester-picker")->activated(1);
    flushEvents();
    ASSERT_EQ(page->shownSemester()->id(), QStringLiteral("sem-old"));
    EXPECT_EQ(find<ElidedComboBox>("courses-semester-picker")->currentText(), QStringLiteral("2026 春（已归档）"));
    EXPECT_EQ(cards(page), QStringList{QStringLiteral("化学 | CHEM101 · 王老师 · 已归档")});
    EXPECT_FALSE(enabled("new-course"));
    EXPECT_TRUE(enabled("semester-settings"));
    EXPECT_TRUE(enabled("semester-calendar"));
    // The archive button stays usable because it is also the way back: its text turns into the one
    // for restoring.
    EXPECT_TRUE(enabled("semester-archive"));
    EXPECT_EQ(find<QPushButton>("semester-archive")->text(), QStringLiteral("恢复学期"));
    // A semester without periods says so.
    EXPECT_TRUE(shown("semester-no-periods"));
    EXPECT_EQ(textOf("semester-no-periods"), QStringLiteral("尚未设置上课节次，可在设置中补充。"));
}

// Declines once, then archives and restores. The same button serves both directions, and its text
// and the question's title follow the state of the semester.
TEST_F(CoursesScreenTest, ArchivingAsksFirstAndRestoringFlipsItBack)
{
    seedTerm();
    put(course("c1", "MATH101", "高等数学"));
    CoursesScreen* page = screen();
    const QString before = academicRows();

    ASSERT_TRUE(clickByName(stack.get(), "semester-archive"));
    answerArchive(false, QStringLiteral("归档学期？"));
    EXPECT_EQ(academicRows(), before);
    EXPECT_EQ(find<QPushButton>("semester-archive")->text(), QStringLiteral("归档学期"));

    ASSERT_TRUE(clickByName(stack.get(), "semester-archive"));
    answerArchive(true, QStringLiteral("归档学期？"));
    EXPECT_TRUE(controller->semester("sem-1")->archivedAt().has_value());
    EXPECT_EQ(find<QPushButton>("semester-archive")->text(), QStringLiteral("恢复学期"));
    EXPECT_FALSE(enabled("new-course"));
    // The card is marked although the course was not archived itself; restoring the semester is
    // enough to allow new courses again.
    EXPECT_EQ(textIn(find("course-card-c1"), "course-card-subtitle"), QStringLiteral("MATH101 · 王老师 · 已归档"));
    // No snack bar follows an archive.
    EXPECT_FALSE(page->scaffold()->snackBar()->isShowing());

    ASSERT_TRUE(clickByName(stack.get(), "semester-archive"));
    answerArchive(true, QStringLiteral("恢复学期？"));
    EXPECT_FALSE(controller->semester("sem-1")->archivedAt().has_value());
    EXPECT_EQ(find<QPushButton>("semester-archive")->text(), QStringLiteral("归档学期"));
    EXPECT_TRUE(enabled("new-course"));
    // The semester was put at revision 1, and the two confirmed answers raised it to 3. The
    // declined one added nothing.
    EXPECT_EQ(revisionOf("semesters", "sem-1"), 3);
}

// Goes from the empty list to the first card without reloading by hand: after the save the page
// must follow the controller. Teacher is not filled in, so the card shows the words for a missing
// one.
TEST_F(CoursesScreenTest, NewCourseOpensTheEditorAndTheCardFollows)
{
    seedTerm();
    CoursesScreen* page = screen();
    EXPECT_TRUE(shown("courses-empty"));
    EXPECT_EQ(textOf("courses-empty"), QStringLiteral("这个学期暂时没有符合条件的课程。"));
    EXPECT_EQ(textOf("courses-count"), QStringLiteral("课程 · 0"));
    ASSERT_TRUE(clickByName(stack.get(), "new-course"));
    auto* editor = waitForDialog<CourseEditor>();
    ASSERT_NE(editor, nullptr);
    // Held before submit(), which closes the editor when the save succeeds.
    QPointer<QWidget> open(editor);
    typeText(editor->nameEdit(), QStringLiteral("线性代数"));
    typeText(editor->codeEdit(), QStringLiteral("MATH201"));
    submit(editor);
    ASSERT_TRUE(waitUntilClosed(open));
    flushEvents();
    EXPECT_EQ(cards(page), QStringList{QStringLiteral("线性代数 | MATH201 · 尚未填写教师")});
    EXPECT_FALSE(shown("courses-empty"));
}

// Two short paths: a reason left in the controller appears on the page until a reload clears it,
// and the calendar button opens a page for the semester shown.
TEST_F(CoursesScreenTest, AMessageShowsWithReloadAndTheCalendarEntryPushesItsPage)
{
    seedTerm();
    screen();
    // A refused write leaves its reason in the controller.
    EXPECT_FALSE(run(controller->saveCourse({.semesterId = "sem-1", .code = "", .name = "x", .color = "#5C9273"})));
    flushEvents();
    EXPECT_EQ(textOf("courses-message"), QStringLiteral("请填写课程编号和名称。"));
    ASSERT_TRUE(clickByName(stack.get(), "courses-reload"));
    flushEvents();
    EXPECT_FALSE(shown("courses-message"));

    ASSERT_TRUE(clickByName(stack.get(), "semester-calendar"));
    flushEvents();
    // The courses page is still underneath, so the calendar is the second in the stack.
    ASSERT_EQ(stack->depth(), 2);
    auto* calendar = qobject_cast<CalendarScreen*>(stack->top());
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->title(), QStringLiteral("校历与调休"));
    EXPECT_EQ(textOf("calendar-semester-name"), QStringLiteral("2026 秋"));
}

// Builds the chain that the entry depends on: a deleted course, its deleted page, an attachment on
// that page and the file itself in the store.
TEST_F(CoursesScreenTest, TheCleanUpEntryShowsOnlyWhileDeletedCoursesLeftFiles)
{
    seedTerm();
    put(course("c-gone", "OLD9", "已删除的课", "sem-1", 2, std::nullopt, kNow - 1000));
    put(page("p-gone", "c-gone", QString(), 2, kNow - 1000));
    put(attachment("a1", "p-gone"));
    // The row alone is not the file. This puts the contents under the name the store gives that
    // attachment, so there is something to remove.
    store.files.insert(store.file(attachment("a1", "p-gone")), "pdf");
    screen();
    ASSERT_TRUE(shown("cleanup-course-attachments"));
    EXPECT_EQ(find<QPushButton>("cleanup-course-attachments")->text(), QStringLiteral("清理已删除课程附件"));
    ASSERT_TRUE(clickByName(stack.get(), "cleanup-course-attachments"));
    flushEvents();
    EXPECT_FALSE(shown("cleanup-course-attachments"));
    // Exactly this one attachment was removed, and the entry hides once nothing is left to clean
    // up.
    EXPECT_EQ(store.removed, QStringList{"a1"});
}

// The busy state is short, so it can't be checked after the fact. The checks are handed over
// beforehand and run while a write is under way.
TEST_F(CoursesScreenTest, WhileTheControllerWorksAProgressLineRunsAndChangesWait)
{
    seedTerm();
    put(course("c1", "MATH101", "高等数学"));
    screen();
    EXPECT_FALSE(shown("courses-progress"));
    // Proves that the callback ran. Without it the test would pass even if the controller was
    // never seen busy and none of the inner checks took place.
    bool checked = false;
    whileBusy(*controller, [&] {
        checked = true;
        EXPECT_TRUE(shown("courses-progress"));
        for (const char* control : {"new-semester", "courses-semester-picker", "semester-settings", "semester-archive",
                                    "new-course"})
            EXPECT_FALSE(enabled(QString::fromLatin1(control))) << control;
        // Only reading stays open.
        EXPECT_TRUE(enabled("semester-calendar"));
        EXPECT_TRUE(enabled("include-archived-courses"));
    });
    // Any write would do; this one sets off the busy state. The callback refers to `checked` by
    // reference, so it must run before the test ends, which waiting here ensures.
    ASSERT_TRUE(run(controller->archiveCourse(*controller->course("c1"))));
    EXPECT_TRUE(checked);
    flushEvents();
    EXPECT_FALSE(shown("courses-progress"));
    EXPECT_TRUE(enabled("new-course"));
}

// A zone name the machine can't resolve must not make the semester or its courses vanish. The name
// is shown as stored, on the page and again in the editor, and the narrow window covers the other
// layout width.
TEST_F(CoursesScreenTest, ASemesterInAZoneThisMachineLacksIsShownByName)
{
    put(term("sem-1", 1, "2026-09-14", "2027-01-10", 16, "Mars/Olympus_Mons"));
    put(course("c1", "MATH101", "高等数学"));
    CoursesScreen* page = screen(kNarrowWindow);
    ASSERT_TRUE(page->shownSemester().has_value());
    EXPECT_EQ(textOf("semester-zone"), QStringLiteral("学校时区：Mars/Olympus_Mons"));
    EXPECT_EQ(cards(page), QStringList{QStringLiteral("高等数学 | MATH101 · 王老师")});
    ASSERT_TRUE(clickByName(stack.get(), "semester-settings"));
    auto* editor = waitForDialog<SemesterEditor>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->zoneEdit()->text(), QStringLiteral("Mars/Olympus_Mons"));
    QPointer<QWidget> open(editor);
    editor->reject();
    ASSERT_TRUE(waitUntilClosed(open));
}

} // namespace
