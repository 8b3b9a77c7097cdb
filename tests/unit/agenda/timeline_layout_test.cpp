/*
 * Checks how ScheduleTimelineLayout places the entries of one day on a timeline measured in
 * minutes from midnight. Entries are built with span or the shared builders, wrapped in a
 * ScheduleDay and arranged, and the placements are flattened into Placed values that can be
 * compared whole. The expected lists fix the order of the placements as well as their times, boxes
 * and columns. The agenda's zone and the device zone are passed separately, so the tests can tell
 * which of them was used.
 */
#include "agenda_builders.h"
#include "domain/agenda/schedule_timeline_layout.h"

#include <gtest/gtest.h>

namespace velorin::test::agenda {
namespace {

const QString kDate = QStringLiteral("2026-09-14");

// Takes instants directly, for cases that need seconds or another date or zone than the overload
// below allows. A missing end makes a point.
ScheduleEntry span(const QString& id, qint64 start, std::optional<qint64> end)
{
    return ScheduleEntry::ofTask(task(id, {.start = start, .end = end}));
}

// A task entry from one wall time of kDate to another ("" for a point).
ScheduleEntry span(const QString& id, const QString& start, const QString& end = QString())
{
    return span(id, at(kDate, start),
                end.isEmpty() ? std::nullopt : std::optional<qint64>(at(kDate, end)));
}

// Holds two ranges in minutes. start and end are the entry's times within the day, while top and
// bottom are the drawn box, which can be larger. Keeping them apart shows that enlarging a box
// leaves the times unchanged.
struct Placed {
    QString key;
    double start;
    double end;
    double top;
    double bottom;
    int column;
    int columnCount;

    // Compares the doubles exactly. That works because the expected fractions, such as 480.5 and
    // 540.25, have exact binary forms; a value like a third of a minute would not.
    bool operator==(const Placed&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Placed. Without it a failed comparison would print raw bytes.
void PrintTo(const Placed& p, std::ostream* out)
{
    *out << p.key.toStdString() << " " << p.start << "-" << p.end << " box " << p.top << "-"
         << p.bottom << " column " << p.column << "/" << p.columnCount;
}

QList<Placed> placed(const QList<TimelinePlacement>& placements)
{
    QList<Placed> list;
    for (const TimelinePlacement& p : placements)
        list.append({p.entry.key(), p.start, p.end, p.top, p.bottom, p.column, p.columnCount});
    return list;
}

class TimelineLayoutTest : public ::testing::Test {
protected:
    // Leaves the last two members of the day empty, since these tests look only at the date and
    // the entries.
    QList<Placed> arrange(QList<ScheduleEntry> entries, const QString& date = kDate,
                          const std::optional<QString>& zone = kZone)
    {
        return placed(ScheduleTimelineLayout::arrange(ScheduleDay{date, std::move(entries), {}, {}},
                                                      zone, device));
    }

    FixedDeviceZone device{"Asia/Shanghai"};
};

TEST_F(TimelineLayoutTest, BoxesAndColumns)
{
    struct Case {
        const char* name;
        QList<ScheduleEntry> entries;
        QList<Placed> expected;
    };
    // A box is at least 30 minutes high and must end by 1440, so a point at 1430 is drawn from
    // 1410 to 1440. Columns follow boxes, not times: a ends at 490 and b starts at 500, yet a's
    // box reaches 510 and they share the width. In the chain, a and c never meet, but b links
    // them, so c reuses column 0 with a count of 2. An end before the start is treated as the
    // start.
    const Case cases[] = {
        {"empty day", {}, {}},
        {"one session",
         {ScheduleEntry::ofSession(session("s-1"),
                                   course("c-math", "sem-1", "MATH101", "高等数学"))},
         {{"session:s-1", 480, 575, 480, 575, 0, 1}}},
        {"point late at night",
         {span("t-1", "23:50")},
         {{"task:t-1", 1430, 1430, 1410, 1440, 0, 1}}},
        {"short entry late at night",
         {span("t-1", "23:45", "23:55")},
         {{"task:t-1", 1425, 1435, 1410, 1440, 0, 1}}},
        {"30-minute minimum makes boxes overlap",
         {span("a", "08:00", "08:10"), span("b", "08:20", "08:40")},
         {{"task:a", 480, 490, 480, 510, 0, 2}, {"task:b", 500, 520, 500, 530, 1, 2}}},
        {"touching boxes are separate groups",
         {span("a", "08:00", "09:00"), span("b", "09:00", "10:00")},
         {{"task:a", 480, 540, 480, 540, 0, 1}, {"task:b", 540, 600, 540, 600, 0, 1}}},
        {"a freed column is reused",
         {span("a", "08:00", "10:00"), span("b", "08:30", "09:00"), span("c", "09:30", "10:30")},
         {{"task:a", 480, 600, 480, 600, 0, 2},
          {"task:b", 510, 540, 510, 540, 1, 2},
          {"task:c", 570, 630, 570, 630, 1, 2}}},
        {"a chain of overlaps is one group",
         {span("a", "08:00", "09:00"), span("b", "08:30", "09:30"), span("c", "09:15", "10:00"),
          span("d", "10:00", "11:00")},
         {{"task:a", 480, 540, 480, 540, 0, 2},
          {"task:b", 510, 570, 510, 570, 1, 2},
          {"task:c", 555, 600, 555, 600, 0, 2},
          {"task:d", 600, 660, 600, 660, 0, 1}}},
        {"same top: longest first",
         {span("short", "08:00", "08:45"), span("long", "08:00", "10:00")},
         {{"task:long", 480, 600, 480, 600, 0, 2}, {"task:short", 480, 525, 480, 525, 1, 2}}},
        {"same box: by key",
         {ScheduleEntry::ofSession(session("s-1", {.start = "14:00", .end = "16:00"}),
                                   course("c-math", "sem-1", "MATH101", "高等数学")),
          ScheduleEntry::ofExam(exam("e-1"), course("c-math", "sem-1", "MATH101", "高等数学"))},
         {{"exam:e-1", 840, 960, 840, 960, 0, 2}, {"session:s-1", 840, 960, 840, 960, 1, 2}}},
        {"seconds are fractions",
         {span("t-1", at(kDate, "08:00") + 30'000, at(kDate, "09:00") + 15'000)},
         {{"task:t-1", 480.5, 540.25, 480.5, 540.25, 0, 1}}},
        {"end before start",
         {span("t-1", "10:00", "09:00")},
         {{"task:t-1", 600, 600, 600, 630, 0, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arrange(c.entries), c.expected) << c.name;
}

TEST_F(TimelineLayoutTest, PointEntries)
{
    // The point is passed first but starts later, so it must come back second.
    const QList<TimelinePlacement> placements = ScheduleTimelineLayout::arrange(
        ScheduleDay{kDate, {span("p", "23:50"), span("s", "08:00", "09:00")}, {}, {}}, kZone,
        device);
    ASSERT_EQ(placements.size(), 2);
    EXPECT_FALSE(placements[0].isPoint());
    EXPECT_TRUE(placements[1].isPoint());
}

// An entry across midnight is cut at the day's edges on both days.
TEST_F(TimelineLayoutTest, EventAcrossMidnight)
{
    const ScheduleEntry night =
        ScheduleEntry::ofPersonal(personal("p-1", at(kDate, "22:00"), at("2026-09-15", "02:00")));
    // 22:00 is minute 1320, and the rest of the evening runs to 1440. The next day gets the
    // remaining part from 0 to 120.
    EXPECT_EQ(arrange({night}), (QList<Placed>{{"personal:p-1", 1320, 1440, 1320, 1440, 0, 1}}));
    EXPECT_EQ(arrange({night}, "2026-09-15"),
              (QList<Placed>{{"personal:p-1", 0, 120, 0, 120, 0, 1}}));
}

// Minutes are wall-clock readings of the agenda's zone: on the day clocks go forward, 01:30 to
// 03:30 is one hour long but drawn from 90 to 210.
TEST_F(TimelineLayoutTest, DaylightSavingDayUsesWallClockMinutes)
{
    const FixedDeviceZone berlin{"Europe/Berlin"};
    const QString zone = QStringLiteral("Europe/Berlin");
    const QString date = QStringLiteral("2026-03-29");
    // Entries are passed in the order shortened, early, and are expected back sorted by position.
    // early begins at 23:00 on the day before, so its start is cut to 0.
    const ScheduleEntry shortened = span("a", at(date, "01:30", zone), at(date, "03:30", zone));
    const ScheduleEntry early = span("b", at("2026-03-28", "23:00", zone), at(date, "00:30", zone));
    const QList<Placed> expected{{"task:b", 0, 30, 0, 30, 0, 1},
                                 {"task:a", 90, 210, 90, 210, 0, 1}};

    // The same result is required twice: once with no agenda zone and a Berlin device, and once
    // with Berlin as the agenda zone on a Shanghai device. The second call fails if the device
    // zone is preferred.
    EXPECT_EQ(placed(ScheduleTimelineLayout::arrange(ScheduleDay{date, {shortened, early}, {}, {}},
                                                     std::nullopt, berlin)),
              expected);
    EXPECT_EQ(placed(ScheduleTimelineLayout::arrange(ScheduleDay{date, {shortened, early}, {}, {}},
                                                     zone, device)),
              expected);
}

} // namespace
} // namespace velorin::test::agenda
