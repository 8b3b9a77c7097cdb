// A student's first term set up through the screens alone, from an empty space: a semester in
// Asia/Shanghai with eight periods, a national-holiday week and a make-up Sunday, three courses,
// one archived and restored, then a course and the semester deleted through their previews.

#include "academic_screens_fixture.h"

#include "ui/academic/calendar_screen.h"
#include "ui/academic/course_editor.h"
#include "ui/academic/courses_screen.h"
#include "ui/academic/delete_course.h"
#include "ui/academic/delete_semester.h"
#include "ui/academic/semester_editor.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/snack_bar_host.h"

#include <QCheckBox>
#include <QComboBox>

using namespace velorin;
using namespace velorin::test;

namespace {

// The helpers drive the real dialogs by object name and return once the dialog has closed, so each
// step of a test starts from a settled page. They are void because the ASSERT_ macros demand it; a
// failed ASSERT ends the helper, not the test that called it.
class TermSetupTest : public AcademicScreensTest {
protected:
    // Rows a test needs from the start are put before this call, as startAll() comes first here
    // and the page is built on the controllers it leaves ready.
    CoursesScreen* coursesPage()
    {
        startAll();
        auto* page = new CoursesScreen(*controller, *tasks, *personal);
        page->setPlanConfirmer(plans.confirmer());
        page->setTimerSource(timers);
        return inStack(page);
    }

    // `entry` is the object name of the button that opens the editor, which differs between an
    // empty space and one that already has a semester. With `periods` at 0 no period row is added.
    void saveSemester(const QString& entry, const QString& name, const QString& start, const QString& end,
                      const QString& monday, const QString& weeks, int periods)
    {
        ASSERT_TRUE(clickByName(stack.get(), entry));
        auto* editor = waitForDialog<SemesterEditor>();
        ASSERT_NE(editor, nullptr);
        // Lets the wait below notice the dialog's destruction without touching a dead pointer. The
        // error text is read only when the wait fails, while the dialog is still there.
        QPointer<QWidget> open(editor);
        typeText(editor->nameEdit(), name);
        editor->startField()->lineEdit()->setText(start);
        editor->endField()->lineEdit()->setText(end);
        editor->mondayField()->lineEdit()->setText(monday);
        editor->weeksEdit()->setText(weeks);
        for (int n = 0; n < periods; ++n) {
            ASSERT_TRUE(clickByName(editor, "add-period"));
            // Periods last 45 minutes with 10 between them, so they start 55 minutes apart. For n
            // = 7 that is 385 minutes after 08:00: 14:25 to 15:10, the eighth period checked in
            // the test below. Row names count from 0, the chips on the page from 1.
            const QTime begin = QTime(8, 0).addSecs(n * 55 * 60);
            setText(editor, QStringLiteral("period-start-%1").arg(n), begin.toString("HH:mm"));
            setText(editor, QStringLiteral("period-end-%1").arg(n), begin.addSecs(45 * 60).toString("HH:mm"));
        }
        submit(editor);
        ASSERT_TRUE(waitUntilClosed(open)) << errorOf(editor).toStdString();
        flushEvents();
    }

    void addCalendarRecord(const QString& date, CalendarEffect effect, const QString& label,
                           const QString& source = QString())
    {
        ASSERT_TRUE(clickByName(stack.get(), "add-calendar"));
        auto* editor = waitForDialog<CalendarEditor>();
        ASSERT_NE(editor, nullptr);
        QPointer<QWidget> open(editor);
        typeText(editor->dateEdit(), date);
        // Chosen by stored value, so neither the order nor the wording of the entries matters.
        editor->effectBox()->setCurrentIndex(editor->effectBox()->findData(storedText(effect)));
        typeText(editor->labelEdit(), label);
        if (!source.isEmpty())
            typeText(editor->sourceEdit(), source);
        submit(editor);
        ASSERT_TRUE(waitUntilClosed(open)) << errorOf(editor).toStdString();
        flushEvents();
    }

    void addCourse(const QString& name, const QString& code, const QString& colour)
    {
        ASSERT_TRUE(clickByName(stack.get(), "new-course"));
        auto* editor = waitForDialog<CourseEditor>();
        ASSERT_NE(editor, nullptr);
        QPointer<QWidget> open(editor);
        typeText(editor->nameEdit(), name);
        typeText(editor->codeEdit(), code);
        // The colour's hex digits are part of the swatch's object name, so an unknown colour fails
        // here.
        ASSERT_TRUE(clickByName(editor, "course-color-" + colour));
        submit(editor);
        ASSERT_TRUE(waitUntilClosed(open)) << errorOf(editor).toStdString();
        flushEvents();
    }

    // Serves both the course and the semester deletion, which differ only in these two object
    // names. The box is ticked before the button is pressed.
    void confirmDeletion(const char* tickKey, const char* buttonKey)
    {
        auto* dialog = waitForDialog<DeletionDialog>();
        ASSERT_NE(dialog, nullptr);
        QPointer<QWidget> open(dialog);
        clickCentre(findByName<QCheckBox>(dialog, QString::fromLatin1(tickKey)));
        clickCentre(findByName<QPushButton>(dialog, QString::fromLatin1(buttonKey)));
        ASSERT_TRUE(waitUntilClosed(open)) << errorOf(dialog).toStdString();
        flushEvents();
    }

    // Ids of courses made through the editor are not known beforehand, so tests find them by code.
    // An unknown code gives an empty string.
    QString courseId(const QString& code) const
    {
        for (const Course& course : controller->courses()) {
            if (course.code() == code)
                return course.id();
        }
        return QString();
    }
};

TEST_F(TermSetupTest, FromAnEmptySpaceToAWholeTermAndBackAgain)
{
    CoursesScreen* page = coursesPage();
    // 14 September 2026 is a Monday, and 15 January 2027 is the Friday of the 18th week counted
    // from it.
    saveSemester("first-semester-action", QStringLiteral("2026–2027 秋冬学期"), "2026-09-14", "2027-01-15",
                 "2026-09-14", "18", 8);
    ASSERT_TRUE(page->shownSemester().has_value());
    const QString semesterId = page->shownSemester()->id();
    // saveSemester() never enters a zone, so this is the one the editor supplied.
    EXPECT_EQ(page->shownSemester()->timezone(), QStringLiteral("Asia/Shanghai"));
    EXPECT_EQ(textOf("semester-week1"), QStringLiteral("第 1 周周一：2026-09-14 · 18 个教学周"));
    EXPECT_EQ(find<Chip>("period-chip-8")->text(), QStringLiteral("第 8 节  14:25–15:10"));

    // Three courses, then the calendar.
    addCourse(QStringLiteral("高等数学"), QStringLiteral("MATH101"), QStringLiteral("5C9273"));
    addCourse(QStringLiteral("大学物理"), QStringLiteral("PHY101"), QStringLiteral("648CAD"));
    addCourse(QStringLiteral("程序设计"), QStringLiteral("CS101"), QStringLiteral("E76F51"));
    EXPECT_EQ(textOf("courses-count"), QStringLiteral("课程 · 3"));

    ASSERT_TRUE(clickByName(stack.get(), "semester-calendar"));
    flushEvents();
    auto* calendar = qobject_cast<CalendarScreen*>(stack->top());
    ASSERT_NE(calendar, nullptr);
    for (int day = 1; day <= 7; ++day)
        addCalendarRecord(QStringLiteral("2026-10-0%1").arg(day), CalendarEffect::noClass, QStringLiteral("国庆节"));
    // Sunday 11 October follows the timetable of Thursday 8 October. With the seven holidays this
    // makes eight records.
    addCalendarRecord("2026-10-11", CalendarEffect::useDay, QStringLiteral("国庆调休"), "2026-10-08");
    EXPECT_EQ(calendar->shownIds().size(), 8);
    // The list is not cleared during the test, so eight means one plan for each calendar record
    // and none for the semester or the three courses before them.
    EXPECT_EQ(plans.shown.size(), 8);
    EXPECT_EQ(count("SELECT count(*) FROM calendar_exceptions WHERE semester_id=? AND deleted_at IS NULL",
                    {semesterId}),
              8);
    ASSERT_TRUE(stack->pop());
    flushEvents();

    // One course archived and restored (the course page does that; here the controller).
    const QString physics = courseId("PHY101");
    // The same call archives and, made again below, restores. The course is read afresh from the
    // controller each time, so the second call gets it in its archived state.
    ASSERT_TRUE(run(controller->archiveCourse(*controller->course(physics))));
    flushEvents();
    EXPECT_EQ(page->listedCourseIds().size(), 2);
    // The chip stays on from here, yet the count after the deletion is still two: three courses,
    // physics restored, less CS101.
    clickCentre(find<Chip>("include-archived-courses"));
    flushEvents();
    EXPECT_EQ(textIn(find("course-card-" + physics), "course-card-subtitle"),
              QStringLiteral("PHY101 · 尚未填写教师 · 已归档"));
    ASSERT_TRUE(run(controller->archiveCourse(*controller->course(physics))));
    flushEvents();
    EXPECT_EQ(textIn(find("course-card-" + physics), "course-card-subtitle"), QStringLiteral("PHY101 · 尚未填写教师"));

    // A course deleted through its preview, from the page it belongs to.
    auto deleting = showDeleteCourse(page->scaffold(), *controller, *controller->course(courseId("CS101")), *tasks);
    confirmDeletion("confirm-course-deletion", "delete-course-confirm");
    EXPECT_TRUE(await(std::move(deleting)));
    EXPECT_EQ(page->listedCourseIds().size(), 2);
    EXPECT_EQ(page->scaffold()->snackBar()->message(),
              QStringLiteral("课程及关联资料已删除。账号资料可通过「云同步」同步删除结果。"));

    // The semester goes from its editor.
    ASSERT_TRUE(clickByName(stack.get(), "semester-settings"));
    auto* editor = waitForDialog<SemesterEditor>();
    ASSERT_NE(editor, nullptr);
    QPointer<QWidget> editorOpen(editor);
    ASSERT_TRUE(clickByName(editor, "delete-semester"));
    confirmDeletion("confirm-semester-deletion", "delete-semester-confirm");
    // The deletion dialog was opened from the editor, and both have to be gone: confirmDeletion()
    // waited for the first, this waits for the second.
    ASSERT_TRUE(waitUntilClosed(editorOpen));
    flushEvents();
    EXPECT_FALSE(page->shownSemester().has_value());
    EXPECT_TRUE(findByName(stack.get(), "first-semester")->isVisible());
    // Two courses and eight calendar records were still live before this step, so the zeros show
    // that deleting the semester takes them along.
    EXPECT_EQ(count("SELECT count(*) FROM courses WHERE deleted_at IS NULL"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM calendar_exceptions WHERE deleted_at IS NULL"), 0);
}

TEST_F(TermSetupTest, ANewSemesterIsShownAtOnceWhileAnEditKeepsTheChoice)
{
    put(term("sem-a", 1, "2026-09-14", "2027-01-10", 16, "Asia/Shanghai", std::nullopt, "2026 秋"));
    put(term("sem-b", 1, "2026-02-23", "2026-06-28", 18, "Asia/Shanghai", std::nullopt, "2026 春"));
    CoursesScreen* page = coursesPage();
    auto* picker = find<ElidedComboBox>("courses-semester-picker");
    picker->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test sends it itself.
    Q_EMIT picker->activated(1);
    ASSERT_EQ(page->shownSemester()->id(), QStringLiteral("sem-b"));

    // Editing the shown semester keeps it chosen.
    ASSERT_TRUE(clickByName(stack.get(), "semester-settings"));
    auto* editor = waitForDialog<SemesterEditor>();
    ASSERT_NE(editor, nullptr);
    QPointer<QWidget> open(editor);
    // Down from 18, so that the save carries a real change.
    editor->weeksEdit()->setText(QStringLiteral("17"));
    submit(editor);
    ASSERT_TRUE(waitUntilClosed(open)) << errorOf(editor).toStdString();
    flushEvents();
    EXPECT_EQ(page->shownSemester()->id(), QStringLiteral("sem-b"));

    // A new semester, whatever its dates, is the one shown next.
    saveSemester("new-semester", QStringLiteral("2025 秋"), "2025-09-15", "2026-01-16", "2025-09-15", "16", 0);
    // It starts before both seeded semesters, so neither the latest start nor the previous choice
    // could put it on show.
    EXPECT_EQ(page->shownSemester()->name(), QStringLiteral("2025 秋"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("2025 秋"));
}

} // namespace
