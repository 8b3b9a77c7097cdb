// Days that are not 24 hours long, a skipped midnight and a zone this machine does not know: the
// timeline is laid out by wall-clock minutes of the display zone.

#include "day_schedule_fixture.h"

#include <QLabel>

using namespace velorin;
using namespace velorin::test;

namespace {

// Checks where tasks land on the day timeline when the term's zone changes its clocks, skips
// midnight or cannot be resolved. Each test stores a term with its zone and some tasks, sets the
// clock, then runs start, startSpace and openPanel, so the panel opens on the clock's day with its
// data in place. The tiles are looked up by date and task key, and their place, size and time text
// are compared with wall-clock minutes at 1.2 pixels a minute.
const QString kNewYork = QStringLiteral("America/New_York");

class DayScheduleZonesTest : public DayScheduleTest {
protected:
    // The range covers the dates of all the tests, from September 2026 to March 2027, so only the
    // zone varies.
    void seedTerm(const QString& zone)
    {
        put(term(QStringLiteral("sem-z"), 1, QStringLiteral("2026-08-31"), QStringLiteral("2027-06-27"), 43, zone));
    }

    // Gives -1 when no tile has the key; no expected height equals that, so a missing tile fails
    // the comparison.
    int heightOf(const QString& date, const QString& key) const
    {
        const TimelineTile* tile = tileOf(date, key);
        return tile ? tile->height() : -1;
    }
    // Reads the parent's y because the parent is what is placed on the timeline; the tile's own y
    // would be relative to it.
    int topOf(const QString& date, const QString& key) const
    {
        const TimelineTile* tile = tileOf(date, key);
        return tile ? tile->parentWidget()->y() : -1;
    }
};

TEST_F(DayScheduleZonesTest, AClocksForwardDayDrawsTheSkippedHourAsWallTime)
{
    seedTerm(kNewYork);
    // 01:30 EST to 03:30 EDT is one real hour across the skipped 02:00-03:00.
    putTask(task("t-across", "跨过跳过的一小时", TaskCategory::study, std::nullopt, at("2027-03-14", "01:30", kNewYork),
                 at("2027-03-14", "03:30", kNewYork)));
    putTask(task("t-after", "下午", TaskCategory::study, std::nullopt, at("2027-03-14", "15:00", kNewYork),
                 at("2027-03-14", "16:00", kNewYork)));
    clock.set(at("2027-03-14", "12:00", kNewYork));
    start();
    startSpace();
    openPanel();
    EXPECT_EQ(panel->shownDate(), "2027-03-14");
    EXPECT_EQ(topOf("2027-03-14", "task:t-across"), qRound(timeline::y(90)));
    // Wall minutes 90 to 210 make 120, so 144 pixels; the one elapsed hour would give 72.
    EXPECT_EQ(heightOf("2027-03-14", "task:t-across"), qRound(1.2 * 120));
    EXPECT_EQ(tileOf("2027-03-14", "task:t-across")->look().timeText, "01:30–03:30");
    // 15:00 stays at minute 900, although only 14 hours have passed since midnight.
    EXPECT_EQ(topOf("2027-03-14", "task:t-after"), qRound(timeline::y(15 * 60)));
    EXPECT_EQ(heightOf("2027-03-14", "task:t-after"), 72);
}

TEST_F(DayScheduleZonesTest, AClocksBackDayDrawsTheRepeatedHourOnce)
{
    seedTerm(kNewYork);
    // 00:30 EDT to 01:30 EST: two real hours, one and a half of them before the change.
    const qint64 firstPass = at("2026-11-01", "00:30", kNewYork);
    putTask(task("t-long", "跨过重复的一小时", TaskCategory::study, std::nullopt, firstPass, firstPass + 2 * kHourMs));
    // 01:10 to 01:50 in the second pass (EST).
    const qint64 secondPass = firstPass + 100 * kMinute;
    // 100 minutes after 00:30 EDT the clock reads 01:10 for the second time. Counting from the
    // first instant picks that pass; the wall time alone would name two instants.
    putTask(task("t-second", "第二个一点", TaskCategory::study, std::nullopt, secondPass, secondPass + 40 * kMinute));
    putTask(task("t-evening", "晚上", TaskCategory::study, std::nullopt, at("2026-11-01", "20:00", kNewYork),
                 at("2026-11-01", "21:00", kNewYork)));
    clock.set(at("2026-11-01", "12:00", kNewYork));
    start();
    startSpace();
    openPanel();
    EXPECT_EQ(topOf("2026-11-01", "task:t-long"), qRound(timeline::y(30)));
    // Wall minutes 30 to 90 make 60, so 72 pixels for two elapsed hours.
    EXPECT_EQ(heightOf("2026-11-01", "task:t-long"), 72);
    EXPECT_EQ(tileOf("2026-11-01", "task:t-long")->look().timeText, "00:30–01:30");
    EXPECT_EQ(topOf("2026-11-01", "task:t-second"), qRound(timeline::y(70)));
    EXPECT_EQ(heightOf("2026-11-01", "task:t-second"), 48);
    // Both share the repeated hour's band, side by side.
    EXPECT_EQ(tileOf("2026-11-01", "task:t-second")->parentWidget()->property("columnCount").toInt(), 2);
    // Hours after the change stay at their wall-clock place.
    EXPECT_EQ(topOf("2026-11-01", "task:t-evening"), qRound(timeline::y(20 * 60)));
}

TEST_F(DayScheduleZonesTest, ASkippedMidnightStartsTheDayAtItsFirstInstant)
{
    // Santiago moves from 00:00 to 01:00 on 2026-09-06.
    const QString santiago = QStringLiteral("America/Santiago");
    seedTerm(santiago);
    putTask(task("t-night", "跨夜", TaskCategory::study, std::nullopt, at("2026-09-05", "23:00", santiago),
                 at("2026-09-06", "02:00", santiago)));
    clock.set(at("2026-09-06", "12:00", santiago));
    start();
    startSpace();
    openPanel();
    EXPECT_EQ(panel->shownDate(), "2026-09-06");
    EXPECT_EQ(topOf("2026-09-06", "task:t-night"), timeline::topInset());
    // The part on this day is drawn from wall minute 0 to 120, though the day begins at 01:00 and
    // holds one real hour of the task.
    EXPECT_EQ(heightOf("2026-09-06", "task:t-night"), qRound(1.2 * 120));
    // The start lies on the day before, so the label gives its date.
    EXPECT_EQ(tileOf("2026-09-06", "task:t-night")->look().timeText, "2026-09-05 23:00–02:00");
}

TEST_F(DayScheduleZonesTest, AnUnknownZoneShowsValuesUnconverted)
{
    seedTerm(QStringLiteral("Mars/Olympus_Mons"));
    // 2026-09-16 06:00 UTC.
    const qint64 six = 1789538400000LL;
    putTask(task("t-utc", "按原值显示", TaskCategory::study, std::nullopt, six, six + kHourMs));
    clock.set(six);
    start();
    startSpace();
    openPanel();
    EXPECT_EQ(find<QLabel>("day-zone-error")->text(), "学校时区无效。");
    // isVisibleTo() asks whether the label would show with the panel, whatever the state of the
    // windows above it.
    EXPECT_TRUE(find<QLabel>("day-zone-error")->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->shownDate(), "2026-09-16");
    EXPECT_EQ(topOf("2026-09-16", "task:t-utc"), qRound(timeline::y(6 * 60)));
    EXPECT_EQ(tileOf("2026-09-16", "task:t-utc")->look().timeText, "06:00–07:00");
    // Painting never throws.
    QImage image(panel->size(), QImage::Format_ARGB32);
    panel->render(&image);
}

} // namespace
