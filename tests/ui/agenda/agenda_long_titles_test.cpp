// The agenda with titles of 120 characters (a course, a task on the timeline and in the deadline
// list, an exam, a personal schedule): the panel and the entry dialog stay inside their windows
// wide and narrow; only the day columns scroll sideways, as they do on purpose.

#include "day_schedule_fixture.h"

#include "support/screenshot.h"
#include "support/window_width.h"
#include "ui/agenda/agenda_entry_dialog.h"

using namespace velorin;
using namespace velorin::test;

namespace {

// Seeds one Wednesday, 2026-09-16, on which every kind of entry carries an overlong title, then
// measures the laid-out widgets against the edge of their window. seedLongTitles stores the rows
// before the controllers start, so a panel opened afterwards has them all. expectInside does the
// measuring and passes this list as the areas whose content may run past the edge. The first test
// repeats the checks for day view, week view and the entry dialogs at two window sizes; the second
// saves pictures of the same data.
const QStringList kSidewaysColumns{QStringLiteral("timeline-horizontal-scroll"),
                                   QStringLiteral("timeline-header-scroll")};

class AgendaLongTitleTest : public DayScheduleTest {
protected:
    void seedLongTitles()
    {
        clock.set(at("2026-09-16", "10:00"));
        putTerm();
        put(course("c1", "MATH101", longChineseTitle()));
        insertRow(QStringLiteral("exams"), Exam(header("e1"), "c1", longChineseTitle(), longLatinTitle(), QString(),
                                                ExamType::quiz, at("2026-09-16", "14:00"), at("2026-09-16", "16:00"))
                                               .toMap());
        // The due time and the start and end times make this one task show twice: as a timeline
        // tile from 08:00 to 09:30 and as a deadline card at 23:00. The first test looks for both.
        putTask(task("t-long", longLatinTitle(), TaskCategory::study, at("2026-09-16", "23:00"),
                     at("2026-09-16", "08:00"), at("2026-09-16", "09:30"), QStringLiteral("c1")));
        putTask(task("t-due", longChineseTitle(), TaskCategory::assignment, at("2026-09-16", "18:00")));
        personalRepository.save(
            personalEvent("p-long", longLatinTitle(), at("2026-09-16", "19:00"), at("2026-09-16", "21:00")));
        start();
        startSpace();
    }

    void expectInside(const QWidget& window, int width)
    {
        // The width comes first because a window that had grown to fit a long title would have
        // nothing past its edge, and the next check would pass wrongly.
        EXPECT_EQ(window.width(), width);
        EXPECT_EQ(widgetsPastWindowEdge(window, kSidewaysColumns).join(u'\n').toStdString(), "");
    }
};

TEST_F(AgendaLongTitleTest, ThePanelAndTheEntryDialogStayInsideTheirWindows)
{
    seedLongTitles();
    for (const QSize size : {kWideWindow, kNarrowWindow}) {
        SCOPED_TRACE(size.width());
        openPanel(size);
        openFilters();
        // Personal schedules are hidden by default, so p-long is not laid out until this click,
        // which needs the filter section opened first.
        click("show-personal-schedules");
        expectInside(*panel, size.width());
        for (const char* key : {"day-zone", "timeline-jump-evening", "deadline-title-2026-09-16-t-due",
                                "deadline-complete-2026-09-16-t-long"})
            EXPECT_TRUE(shownInsideWidth(*panel, QString::fromLatin1(key))) << key;
        click("week-view");
        expectInside(*panel, size.width());

        for (const char* tile : {"timed-2026-09-16-t-long", "exam-2026-09-16-e1"}) {
            click(QString::fromLatin1(tile));
            auto* dialog = waitForDialog<AgendaEntryDialog>();
            ASSERT_NE(dialog, nullptr) << tile;
            EXPECT_LE(dialog->width(), size.width()) << tile;
            // No exemption list is passed here: nothing in the dialog may run past its edge.
            EXPECT_EQ(widgetsPastWindowEdge(*dialog).join(u'\n').toStdString(), "") << tile;
            EXPECT_TRUE(shownInsideWidth(*dialog, QStringLiteral("agenda-entry-close"))) << tile;
            dialog->close();
            flushEvents();
        }
        // The panel goes before the next size is opened, so both sizes start from a new panel in
        // day view with folded filters.
        panel.reset();
        flushEvents();
    }
}

TEST_F(AgendaLongTitleTest, Screenshots)
{
    seedLongTitles();
    openPanel();
    openFilters();
    click("show-personal-schedules");
    EXPECT_EQ(
        saveScreenshots(*panel, QStringLiteral("agenda"), QStringLiteral("long-titles-day"), ScreenshotHeight::Content)
            .size(),
        2);
    click("exam-2026-09-16-e1");
    auto* dialog = waitForDialog<AgendaEntryDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(
        saveDialogScreenshots(*panel, *dialog, QStringLiteral("agenda"), QStringLiteral("long-titles-entry")).size(),
        2);
    dialog->close();
}

} // namespace
