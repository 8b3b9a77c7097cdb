// The agenda as a person sees it: a crowded week, one day in a narrow window, the entry dialog.

#include "day_schedule_fixture.h"

#include "support/screenshot.h"
#include "ui/agenda/agenda_entry_dialog.h"

using namespace velorin;
using namespace velorin::test;

namespace {

// Fills the agenda until tiles crowd each other, then saves pictures of three views of it. The
// fixture's seedWeek runs first, because it starts the controllers that addRule needs; the extra
// rows are then written behind controllers that have already loaded, which is why seeding ends
// with a reload of tasks and personal schedules. The tests open the panel only after that, and
// each expects two saved pictures.
class DayScheduleScreenshotTest : public DayScheduleTest {
protected:
    // The seeded week and more: a lab that overlaps both Monday classes, evening tasks, a
    // cancelled task and a second exam.
    void seedCrowdedWeek()
    {
        seedWeek();
        // Monday periods 3-4 share period 3 with the c2 class already in periods 2-3, so the
        // course overlaps itself.
        addRule("c2", 1, 3, 4);
        addRule("c2", 4, 1, 2);
        const auto timed = [this](const QString& id, const QString& title, const QString& date, const QString& from,
                                  const QString& to, TaskCategory category) {
            putTask(task(id, title, category, std::nullopt, at(date, from), at(date, to)));
        };
        // 09:00 to 10:30 cuts into both seeded Monday classes, 08:00-09:40 and 08:55-10:45.
        timed("t-lab", "实验预习", "2026-09-14", "09:00", "10:30", TaskCategory::study);
        timed("t-read", "阅读第二章", "2026-09-15", "19:00", "21:00", TaskCategory::study);
        timed("t-club2", "社团排练", "2026-09-15", "19:30", "21:30", TaskCategory::club);
        timed("t-gym", "健身", "2026-09-18", "07:10", "07:30", TaskCategory::personal);
        // With a due time and no start, the cancelled task has no place on the timeline.
        putTask(task("t-cancel", "取消的讲座", TaskCategory::administrative, at("2026-09-17", "20:00"), std::nullopt,
                     std::nullopt, std::nullopt, TaskStatus::cancelled));
        putTask(task("t-due2", "实验报告", TaskCategory::assignment, at("2026-09-15", "12:00"), std::nullopt,
                     std::nullopt, QStringLiteral("c2")));
        insertRow(QStringLiteral("exams"), Exam(header("e2"), "c2", "期中考试", "C301", QString(), ExamType::midterm,
                                               at("2026-09-19", "09:00"), at("2026-09-19", "11:00"))
                                              .toMap());
        personalRepository.save(personalEvent("p-film", "看电影", at("2026-09-18", "19:00"), at("2026-09-18", "21:30")));
        // The controllers read the new rows again.
        await(tasks->load());
        personal->load();
        flushEvents();
    }
};

TEST_F(DayScheduleScreenshotTest, ACrowdedWeek)
{
    seedCrowdedWeek();
    openPanel();
    click("week-view");
    openFilters();
    click("show-personal-schedules");
    EXPECT_EQ(saveScreenshots(*panel, QStringLiteral("agenda"), QStringLiteral("week"), ScreenshotHeight::Content).size(),
              2);
}

TEST_F(DayScheduleScreenshotTest, OneDay)
{
    seedCrowdedWeek();
    // The panel opens on the clock's day, so moving the clock to Monday before openPanel pictures
    // the day with the overlapping classes.
    clock.set(at("2026-09-14", "10:00"));
    openPanel();
    EXPECT_EQ(saveScreenshots(*panel, QStringLiteral("agenda"), QStringLiteral("day"), ScreenshotHeight::Content).size(),
              2);
}

TEST_F(DayScheduleScreenshotTest, TheEntryDialog)
{
    seedCrowdedWeek();
    openPanel();
    // t-timed lies on the clock's Wednesday, so its tile is there in day view without any
    // navigation.
    click("timed-2026-09-16-t-timed");
    auto* dialog = waitForDialog<AgendaEntryDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(saveDialogScreenshots(*panel, *dialog, QStringLiteral("agenda"), QStringLiteral("entry-dialog")).size(), 2);
    dialog->close();
}

} // namespace
