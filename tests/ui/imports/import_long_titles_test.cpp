// The previews of the course and personal schedule imports with names and titles of 120
// characters: the change lists, the timetable and the summary stay inside the window, wide and
// narrow.

#include "imports_fixture.h"
#include "support/screenshot.h"
#include "support/window_width.h"
#include "ui/academic/course_import_screen.h"
#include "ui/personal/personal_schedule_import_screen.h"

namespace velorin::test {
namespace {

// Both rules lie on Monday in periods 1-2, so two long names compete for the same place in the
// timetable's day column. The teacher and room cells are long too.
QByteArray longCourseWorkbook()
{
    XlsxBuilder builder;
    builder.add(courseMeta());
    builder.sheet(QStringLiteral("课程"))
        .row(1, courseHeader())
        .row(2, {"MATH101", longChineseTitle(), longLatinTitle(), "#3366CC"})
        .row(3, {"PHY102", longLatinTitle(), "李老师", XCell{}});
    builder.sheet(QStringLiteral("上课规则"))
        .row(1, ruleHeader())
        .row(2, {"R1", "MATH101", "1", "1", "2", "1-2", "lecture", longLatinTitle().left(60)})
        .row(3, {"R2", "PHY102", "1", "1", "2", "1-2", "lab", "实验楼 201"});
    return builder.build();
}

// The information sheet is written out here because courseMeta() describes a course template. Both
// entries fall on Monday and overlap from 19:30 to 20:00, so they too have to share a day column;
// the range from 7 to 20 September holds two Mondays.
QByteArray longPersonalWorkbook()
{
    XlsxBuilder builder;
    builder.sheet(QStringLiteral("模板信息"))
        .row(1, {"key", "value"})
        .row(2, {"template_type", "schedule"})
        .row(3, {"template_version", "1"})
        .row(4, {"timezone", "Asia/Shanghai"});
    builder.sheet(QStringLiteral("个人安排"))
        .row(1, {"rule_key", "title", "weekday", "valid_from", "valid_until", "start_time", "end_time",
                 "end_day_offset", "notes"})
        .row(2, {"zh", longChineseTitle(), "1", "2026-09-07", "2026-09-20", "19:00", "20:00", "0", longLatinTitle()})
        .row(3, {"en", longLatinTitle(), "1", "2026-09-07", "2026-09-20", "19:30", "21:00", "0", longChineseTitle()});
    return builder.build();
}

// Opens an import screen at a given size, loads a workbook of long texts and checks the width. The
// helpers are templates because the course and the personal screen both offer busy() and plan().
class ImportLongTitleTest : public ImportScreensTest {
protected:
    template <typename Screen> Screen* openAt(Screen* screen, QSize size)
    {
        // Replaces the stack of the previous size, so pointers into the old one must not be used
        // after this call.
        stack = std::make_unique<PageStack>();
        stack->resize(size);
        stack->push(new QWidget());
        stack->push(screen);
        stack->show();
        flushEvents();
        return screen;
    }

    template <typename Screen> void pickLong(Screen* screen, const QString& pickKey, const QByteArray& workbook)
    {
        // The file name is shown as well, so it is long too. It is cut to 40 characters because
        // file systems commonly allow 255 bytes: at three bytes each, 40 Chinese characters take
        // 120, but 120 would take 360.
        queueFile(workbook, longChineseTitle().left(40) + QStringLiteral(".xlsx"));
        ASSERT_TRUE(clickByName(screen, pickKey));
        ASSERT_TRUE(settle(screen));
        // Without a plan the page would have no long titles to lay out, and the width checks would
        // prove nothing.
        ASSERT_TRUE(screen->plan().has_value());
    }

    void expectInside(QSize size, const QString& what)
    {
        SCOPED_TRACE(what.toStdString() + " at " + std::to_string(size.width()));
        // A page with too large a minimum width can push the window wider than asked. The edge
        // check measures against the window as it is, so it could pass in that case; this line
        // catches it.
        EXPECT_EQ(stack->width(), size.width());
        EXPECT_EQ(widgetsPastWindowEdge(*stack).join(u'\n').toStdString(), "");
    }
};

TEST_F(ImportLongTitleTest, TheCoursePreviewStaysInsideTheWindow)
{
    putTerm();
    startImports();
    // Nothing is confirmed, so the second round previews the same file against the same rows.
    for (const QSize size : {kWideWindow, kNarrowWindow}) {
        auto* screen = openAt(new CourseImportScreen(*controller, QStringLiteral("sem-1")), size);
        pickLong(screen, QStringLiteral("course-import-pick"), longCourseWorkbook());
        expectInside(size, QStringLiteral("details"));
        for (const char* tab : {"course-import-tab-sessions", "course-import-tab-timetable"}) {
            ASSERT_TRUE(clickByName(screen, QString::fromLatin1(tab)));
            flushEvents();
            expectInside(size, QString::fromLatin1(tab));
        }
        if (size == kNarrowWindow) {
            ASSERT_TRUE(clickByName(screen, QStringLiteral("course-import-tab-details")));
            flushEvents();
            EXPECT_EQ(saveScreenshots(*stack, "imports", "long-titles-course-import").size(), 2);
        }
    }
}

// Needs no putTerm(): the workbook carries its own dates and time zone and refers to no semester.
TEST_F(ImportLongTitleTest, ThePersonalPreviewStaysInsideTheWindow)
{
    startImports();
    for (const QSize size : {kWideWindow, kNarrowWindow}) {
        auto* screen = openAt(new PersonalScheduleImportScreen(
                                  *personal, *controller, *tasks, QStringLiteral("Asia/Shanghai"),
                                  PersonalScheduleImportFiles(), {.clock = &clock, .ids = &ids, .timers = &timers}),
                              size);
        pickLong(screen, QStringLiteral("personal-import-pick"), longPersonalWorkbook());
        expectInside(size, QStringLiteral("details"));
        ASSERT_TRUE(clickByName(screen, QStringLiteral("personal-import-view-timetable")));
        flushEvents();
        expectInside(size, QStringLiteral("timetable"));
        if (size == kNarrowWindow) {
            ASSERT_TRUE(clickByName(screen, QStringLiteral("personal-import-view-details")));
            flushEvents();
            EXPECT_EQ(saveScreenshots(*stack, "imports", "long-titles-personal-import").size(), 2);
        }
    }
}

} // namespace
} // namespace velorin::test
