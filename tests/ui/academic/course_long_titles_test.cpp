// A course whose name, tasks, exams, assignments and knowledge points carry titles of 120
// characters: every page of the course home wraps them and stays as wide as the window, wide
// and narrow, and the pictures show it.

#include "academic_screens_fixture.h"

#include "unit/tasks/assignment_fixture.h"

#include "application/tasks/assignment_store.h"
#include "support/window_width.h"
#include "ui/academic/course_assignments_screen.h"
#include "ui/academic/course_detail.h"
#include "ui/academic/course_exams_screen.h"
#include "ui/academic/course_learning_screen.h"
#include "ui/academic/session_learning_screen.h"

#include <functional>

using namespace velorin;
using namespace velorin::test;

namespace {

// Fills a course with very long texts in each place a page may show them, then builds the course
// pages one after another to measure or photograph them. Seeding must come first, because it also
// sets the session id that one of the pages needs. The pages come from a shared list of factories,
// so both tests cover the same set, and a page added there is measured and photographed alike.
class CourseLongTitleTest : public AcademicScreensTest {
protected:
    void seedLongTitles()
    {
        seedTerm();
        put(Course(header(kCourse), "sem-1", "MATH101", longChineseTitle(), longLatinTitle(), "#5C9273"));
        // The long texts appear as a heading, a list item and a link, as each of these is laid out
        // in its own way.
        put(page("p1", kCourse,
                 QStringLiteral("## ") + longLatinTitle() + QStringLiteral("\n\n- ") + longChineseTitle() +
                     QStringLiteral("\n- https://example.edu/") + longLatinTitle() + QStringLiteral("\n")));
        // The exam is stored as a row before startAll, so it is already there when the services
        // start.
        insertRow(QStringLiteral("exams"),
                  Exam(header("e1"), kCourse, longChineseTitle(), longLatinTitle(), longLatinTitle(), ExamType::midterm,
                       shanghai("2026-11-09", "09:00"), shanghai("2026-11-09", "11:00"))
                      .toMap());
        startAll();
        const std::optional<SchedulePlan> plan = controller->prepareRule({.courseId = kCourse,
                                                                          .end = 2,
                                                                          .location = longLatinTitle().left(60),
                                                                          .start = 1,
                                                                          .type = SessionType::lecture,
                                                                          .weekday = 1,
                                                                          .weeks = weeks(1, 2)});
        ASSERT_TRUE(plan.has_value()) << controller->message().value_or(QString()).toStdString();
        ASSERT_TRUE(run(controller->applySchedule(*plan)));
        // Available only after the schedule is applied; the points below and the session page use
        // it.
        session_ = liveSession("2026-09-14").id();
        ASSERT_TRUE(run(controller->saveContent(session_, longChineseTitle(), longLatinTitle())));
        ASSERT_TRUE(run(controller->saveContent(session_, longLatinTitle(), QString())));

        TemplateDraft draft;
        draft.weeks = {1, 2};
        // Cut to 110 characters to leave room for the week: the eight characters of 第{week}周 make
        // 118, and week 1 gives 113 once filled in, still within 120.
        draft.title = longChineseTitle().left(110) + QStringLiteral("第{week}周");
        draft.notes = longLatinTitle();
        draft.offset = 0;
        draft.weekday = 7;
        SqliteAssignmentRepository assignments(db, clock, ids);
        AssignmentEngine engine(clock, ids);
        assignments.apply(engine.prepare(assignments.load(kCourse), draft.build()));
        // The assignments went in through a separate repository, so the list is loaded again to
        // include them before more tasks are saved.
        await(tasks->load());
        for (const QString& title : {longChineseTitle(), longLatinTitle()})
            ASSERT_TRUE(run(tasks->save({.title = title, .courseId = kCourse, .due = kNow + 3 * 86'400'000})));
    }

    // Holds a way to build the page rather than the page itself. Resetting the stack destroys the
    // page, so each window size needs a new one.
    struct Page {
        QString name;
        std::function<QWidget*()> make;
    };

    QList<Page> pages()
    {
        // The factories for the assignments page hold their own share of the store, so it stays
        // alive after this method returns.
        auto repository =
            std::make_shared<AssignmentStore>(std::make_shared<SqliteAssignmentRepository>(db, clock, ids));
        return {
            {QStringLiteral("course-detail"),
             [this] { return new CourseDetail(kCourse, *controller, *tasks, *personal); }},
            {QStringLiteral("course-assignments"),
             [this, repository] { return new CourseAssignmentsScreen(kCourse, *controller, *tasks, repository); }},
            {QStringLiteral("course-exams"),
             [this] { return new CourseExamsScreen(*controller, *tasks, *personal, kCourse); }},
            {QStringLiteral("course-learning"),
             [this] { return new CourseLearningScreen(*controller, kCourse, *tasks); }},
            {QStringLiteral("session-learning"),
             [this] { return new SessionLearningScreen(*controller, session_, *tasks); }},
        };
    }

    QString session_;
};

TEST_F(CourseLongTitleTest, EveryCoursePageStaysInsideTheWindow)
{
    seedLongTitles();
    for (const Page& page : pages()) {
        for (const QSize size : {kWideWindow, kNarrowWindow}) {
            // Adds the page and width to a failure message, since the same checks run for five
            // pages at two sizes.
            SCOPED_TRACE(page.name.toStdString() + " at " + std::to_string(size.width()));
            inStack(page.make(), size);
            // The two checks catch different faults: a page whose minimum width pushes the window
            // wider, and a widget that sticks out of a window of the right size. The second
            // compares a joined list with an empty one, so a failure names the widgets.
            EXPECT_EQ(stack->width(), size.width());
            EXPECT_EQ(widgetsPastWindowEdge(*stack).join(u'\n').toStdString(), "");
            // The page is gone and its pending events are handled before the next one is built.
            stack.reset();
            flushEvents();
        }
    }
}

TEST_F(CourseLongTitleTest, Screenshots)
{
    seedLongTitles();
    for (const Page& page : pages()) {
        inStack(page.make());
        // Taken at content height so that wrapped texts further down are in the picture too. Each
        // page gives two files, one per width.
        EXPECT_EQ(saveScreenshots(*stack, QStringLiteral("academic"), QStringLiteral("long-titles-") + page.name,
                                  ScreenshotHeight::Content)
                      .size(),
                  2);
        stack.reset();
        flushEvents();
    }
}

} // namespace
