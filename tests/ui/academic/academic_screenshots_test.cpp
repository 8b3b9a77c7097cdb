// Screenshots of the semester, calendar and course screens and dialogs with fixed data, at
// 1120 × 780 and 390 px wide, into <build>/screenshots/academic/.

#include "academic_screens_fixture.h"

#include "ui/academic/calendar_screen.h"
#include "ui/academic/course_editor.h"
#include "ui/academic/courses_screen.h"
#include "ui/academic/delete_course.h"
#include "ui/academic/delete_semester.h"
#include "ui/academic/semester_editor.h"
#include "ui/widgets/chip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>

using namespace velorin;
using namespace velorin::test;

namespace {

// Takes pictures of the screens and dialogs over seeded rows and expects two files from each save,
// one per width. seedFullTerm writes its rows first and loads the controllers last. coursesPage
// then creates the page stack, which serves as the parent of the dialogs that shoot opens, saves
// and deletes, so the order is seed, page, dialogs. The dialogs are not submitted here, so one
// seeded term serves the whole run.
class AcademicScreenshotsTest : public AcademicScreensTest {
protected:
    // A full term: eight periods, four courses (one archived on its own), a holiday week and a
    // make-up Sunday.
    void seedFullTerm()
    {
        put(Semester(header("sem-1"), QStringLiteral("2026–2027 秋冬学期"), "2026-09-14", "2027-01-15", "2026-09-14",
                     "Asia/Shanghai", 18));
        // Start and end times alternate, so period n reads entries 2(n-1) and 2n-1: period 3 takes
        // entries 4 and 5, 10:00 to 10:45. A further period needs two more entries and a higher
        // loop bound.
        const QStringList times{"08:00", "08:45", "08:55", "09:40", "10:00", "10:45", "10:55", "11:40",
                                "14:00", "14:45", "14:55", "15:40", "16:00", "16:45", "16:55", "17:40"};
        for (int n = 1; n <= 8; ++n)
            put(period(n, times[2 * (n - 1)], times[2 * n - 1]));
        // An archived second semester, kNow - 1000 being its archive time, with a period of its
        // own.
        put(term("sem-old", 1, "2026-02-23", "2026-06-28", 18, "Asia/Shanghai", kNow - 1000, "2025–2026 春夏学期"));
        put(period(1, "08:00", "08:45", "sem-old"));
        put(Course(header("c1"), "sem-1", "MATH101", "高等数学（上）", "王老师", "#5C9273"));
        put(Course(header("c2"), "sem-1", "PHY101", "大学物理", QString(), "#648CAD"));
        put(Course(header("c3"), "sem-1", "CS101", "程序设计基础与数据结构导论（含上机实验）", "李老师", "#E76F51"));
        put(Course(header("c4"), "sem-1", "LA201", "线性代数", "赵老师", "#A47CAE", kNow - 1000));
        // The pattern has a fixed zero before the day, so it forms valid dates for one-digit days
        // only.
        for (int day = 1; day <= 7; ++day) {
            put(CalendarException(header(QStringLiteral("cal-%1").arg(day)), "sem-1",
                                  QStringLiteral("2026-10-0%1").arg(day), "国庆停课", QString(), std::nullopt,
                                  std::nullopt, CalendarEffect::noClass));
        }
        // The source day 2026-10-08 is the first day after the seven holiday records, so no date
        // here has two records.
        put(CalendarException(header("cal-sun"), "sem-1", "2026-09-27", "国庆调休", QString(), "2026-10-08",
                              std::nullopt, CalendarEffect::useDay));
        // 2026-11-16 is the Monday of week 10 counted from 2026-09-14, so the week number given
        // here agrees with the plain count.
        put(CalendarException(header("cal-note"), "sem-1", "2026-11-16", "运动会",
                              "上午停课，下午照常。体育馆集合，带好学生证。", std::nullopt, 10, CalendarEffect::notice));
        // Comes last because the controllers load the rows that are in the database at this
        // moment.
        startAll();
    }

    CoursesScreen* coursesPage()
    {
        auto* page = new CoursesScreen(*controller, *tasks, *personal);
        page->setPlanConfirmer(plans.confirmer());
        page->setTimerSource(timers);
        return inStack(page);
    }

    // Takes over the dialog: it is deleted at the end, so callers must not use their pointer
    // afterwards.
    template <typename Dialog>
    void shoot(Dialog* dialog, const QString& name, bool scrolledToEnd = false)
    {
        dialog->open();
        flushEvents();
        if (scrolledToEnd) {
            // The end of a long dialog: its period table and deletion entry.
            auto* scroll = dialog->template findChild<QScrollArea*>();
            scroll->widget()->adjustSize();
            // Each screenshot width can change the scroll range, so the handler jumps to the new
            // maximum whenever it changes instead of scrolling once. With scroll as context object
            // the connection ends with the dialog.
            QObject::connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, scroll,
                             [scroll](int, int maximum) { scroll->verticalScrollBar()->setValue(maximum); });
        }
        EXPECT_EQ(saveDialogScreenshots(*stack, *dialog, QStringLiteral("academic"), name).size(), 2);
        dialog->hide();
        delete dialog;
        // Works off what the deletion left in the event queue before the next dialog opens over
        // the same stack.
        flushEvents();
    }
};

TEST_F(AcademicScreenshotsTest, CoursesPage)
{
    seedFullTerm();
    coursesPage();
    // Clicked once before both saves, so the two pictures show the same state and differ in height
    // only.
    clickCentre(find<Chip>("include-archived-courses"));
    flushEvents();
    EXPECT_EQ(saveScreenshots(*stack, QStringLiteral("academic"), QStringLiteral("courses")).size(), 2);
    EXPECT_EQ(saveScreenshots(*stack, QStringLiteral("academic"), QStringLiteral("courses-full"),
                              ScreenshotHeight::Content)
                  .size(),
              2);
}

TEST_F(AcademicScreenshotsTest, CoursesPageFirstUse)
{
    // Nothing is seeded, so the page shows what a user without any semester gets.
    startAll();
    coursesPage();
    EXPECT_EQ(saveScreenshots(*stack, QStringLiteral("academic"), QStringLiteral("courses-first-use")).size(), 2);
}

TEST_F(AcademicScreenshotsTest, CalendarPage)
{
    seedFullTerm();
    // No plan confirmer is set, as this test only looks at the page and opens no preview.
    auto* page = new CalendarScreen(*controller, "sem-1");
    page->setTimerSource(timers);
    inStack(page);
    EXPECT_EQ(saveScreenshots(*stack, QStringLiteral("academic"), QStringLiteral("calendar")).size(), 2);
}

TEST_F(AcademicScreenshotsTest, Dialogs)
{
    seedFullTerm();
    // Needed even for the dialogs of other screens, since it creates the stack they all take as
    // parent.
    coursesPage();

    shoot(new CourseEditor(*controller, "sem-1", std::nullopt, stack.get()), QStringLiteral("course-editor"));
    auto* course = new CourseEditor(*controller, "sem-1", controller->course("c3"), stack.get());
    // The error line is set directly, so the picture needs no real clash of course codes.
    course->setError(QStringLiteral("该学期已存在此课程编号（包括已归档课程）。"));
    shoot(course, QStringLiteral("course-editor-error"));

    shoot(new SemesterEditor(*controller, std::nullopt, *tasks, stack.get()), QStringLiteral("semester-editor-new"));
    shoot(new SemesterEditor(*controller, controller->semester("sem-1"), *tasks, stack.get()),
          QStringLiteral("semester-editor"));
    shoot(new SemesterEditor(*controller, controller->semester("sem-1"), *tasks, stack.get()),
          QStringLiteral("semester-editor-end"), true);
    shoot(new SemesterEditor(*controller, std::nullopt, *tasks, stack.get()), QStringLiteral("semester-editor-new-end"),
          true);

    auto* calendar = new CalendarEditor(*controller, "sem-1", std::nullopt, stack.get());
    calendar->dateEdit()->setText(QStringLiteral("2026-10-10"));
    // Chosen by position, so this line depends on the order of the effect list.
    calendar->effectBox()->setCurrentIndex(2);
    calendar->sourceEdit()->setText(QStringLiteral("2026-10-09"));
    calendar->labelEdit()->setText(QStringLiteral("国庆调休"));
    shoot(calendar, QStringLiteral("calendar-editor"));

    const std::optional<SemesterDeletionPlan> semesterPlan =
        controller->previewSemesterDeletion(*controller->semester("sem-1"));
    ASSERT_TRUE(semesterPlan.has_value());
    auto* deleteSemester = new DeleteSemesterDialog(*semesterPlan, *controller, *tasks, stack.get());
    // Ticked for the picture; the dialog is then deleted without being submitted, so sem-1 and its
    // courses are still there for the next preview.
    findByName<QCheckBox>(deleteSemester, "confirm-semester-deletion")->setChecked(true);
    shoot(deleteSemester, QStringLiteral("delete-semester"));

    const std::optional<CourseDeletionPlan> coursePlan = controller->previewCourseDeletion(*controller->course("c1"));
    ASSERT_TRUE(coursePlan.has_value());
    shoot(new DeleteCourseDialog(*coursePlan, *controller, *tasks, stack.get()), QStringLiteral("delete-course"));
}

} // namespace
