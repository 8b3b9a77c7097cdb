/*
 * Checks the conversion between wall-clock text in a named zone and UTC milliseconds, and the
 * schedule's date arithmetic built around it. Resolving goes from text to an instant and refuses
 * times that a clock change skips or repeats; reading goes back from an instant to local fields.
 * The schedule queries take an optional school zone and use the device zone when there is none,
 * which FixedDeviceZone pins so that results do not depend on the machine. Expected instants are
 * written out as numbers, so they do not rely on the code under test.
 */
#include "domain/academic/academic_validation.h"
#include "domain/agenda/schedule_query.h"
#include "domain/academic/school_time.h"
#include "platform/civil_date.h"
#include "platform/errors.h"
#include "platform/zone_database.h"
#include "support/fixed_device_zone.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace velorin;

namespace {

const QString kBadForm = QStringLiteral("日期或时间无效，请使用 YYYY-MM-DD 和 HH:mm。");
const QString kBadZone = QStringLiteral("学校时区无效。");

// Returns the error's text so that a case can compare the exact message. A time that resolves
// after all gives a marker matching no message, and an exception of another type passes through
// and fails the test.
QString refusal(const QString& date, const QString& time, const QString& zone)
{
    try {
        SchoolTime::resolve(date, time, zone);
    } catch (const FormatError& error) {
        return error.text();
    }
    return QStringLiteral("<resolved>");
}

} // namespace

TEST(SchoolTimeTest, ResolvesAndReadsWallTimes)
{
    const qint64 instant = SchoolTime::resolve("2026-09-14", "08:00", "Asia/Shanghai");
    EXPECT_EQ(instant, 1789344000000LL); // 2026-09-14 00:00 UTC
    EXPECT_EQ(SchoolTime::clock(instant, "Asia/Shanghai"), "08:00");
    EXPECT_EQ(SchoolTime::clock(instant, "Etc/UTC"), "00:00");
    // 65 minutes after 08:00 is 09:05: both parts keep two digits.
    EXPECT_EQ(SchoolTime::clock(instant + 65 * 60'000, "Asia/Shanghai"), "09:05");
    EXPECT_EQ(SchoolTime::clock(instant - 8 * 3'600'000, "Asia/Shanghai"), "00:00");

    // New York is four hours behind UTC on this date, so midnight UTC on Monday the 14th reads as
    // 20:00 on the 13th. Weekdays count from Monday as 1, which makes that Sunday 7.
    const ZonedReading reading = SchoolTime::local(instant, "America/New_York");
    EXPECT_EQ(reading.year, 2026);
    EXPECT_EQ(reading.month, 9);
    EXPECT_EQ(reading.day, 13);
    EXPECT_EQ(reading.hour, 20);
    EXPECT_EQ(reading.weekday, 7);
    EXPECT_EQ(reading.offsetSeconds, -4 * 3600);

    // Summer time in force: 09:00 EDT is 13:00 UTC.
    EXPECT_EQ(SchoolTime::resolve("2026-07-01", "09:00", "America/New_York"), 1782910800000LL);
    // The minutes either side of a skipped or repeated hour have one reading each.
    EXPECT_EQ(SchoolTime::resolve("2026-03-08", "01:59", "America/New_York"), 1772953140000LL);
    // 03:00 comes one minute after 01:59 here, 60'000 ms later, because the hour between is
    // skipped. In the November pair below, 00:59 and 02:00 lie 121 minutes apart, because the hour
    // between runs twice.
    EXPECT_EQ(SchoolTime::resolve("2026-03-08", "03:00", "America/New_York"), 1772953200000LL);
    EXPECT_EQ(SchoolTime::resolve("2026-11-01", "00:59", "America/New_York"), 1793509140000LL);
    EXPECT_EQ(SchoolTime::resolve("2026-11-01", "02:00", "America/New_York"), 1793516400000LL);
    // Shanghai once used local mean time and summer time; only today's offset fits today.
    EXPECT_EQ(SchoolTime::resolve("2026-03-09", "15:05", "Asia/Shanghai"), 1773039900000LL);
    // Before 1901 local mean time (+8:05:43) applies.
    EXPECT_EQ(SchoolTime::local(-2209017943000LL, "Asia/Shanghai").second, 0);
    // -2209017943 s plus the offset of 29143 s is -2208988800 s, midnight on 1900-01-01. A flat
    // +8:00 would give 23:54:17 on the day before, which both checks would catch.
    EXPECT_EQ(SchoolTime::local(-2209017943000LL, "Asia/Shanghai").hour, 0);
}

TEST(SchoolTimeTest, RefusesWithTheDocumentedTexts)
{
    struct Case {
        const char* date;
        const char* time;
        const char* zone;
        QString text;
    };
    // Dates and times need their full padded digits and must exist in the calendar. Aliases,
    // unknown names and names in the wrong case all get the same zone message, so a caller cannot
    // tell them apart by the text.
    const Case cases[] = {
        {"2026-03-08", "02:30", "America/New_York",
         "2026-03-08 02:30 在 America/New_York 因夏令时不存在，请调整为明确的时间。"},
        {"2026-11-01", "01:30", "America/New_York",
         "2026-11-01 01:30 在 America/New_York 有两个可能时刻，请调整为明确的时间。"},
        {"2026-02-30", "08:00", "Asia/Shanghai", kBadForm},
        {"2026-9-14", "08:00", "Asia/Shanghai", kBadForm},
        {"2026-09-14", "24:00", "Asia/Shanghai", kBadForm},
        {"2026-09-14", "7:05", "Beijing", kBadForm}, // the form is judged before the zone
        {"2026-09-14", "08:00", "Beijing", kBadZone},
        {"2026-09-14", "08:00", "UTC", kBadZone},
        {"2026-09-14", "08:00", "US/Eastern", kBadZone},
        {"2026-09-14", "08:00", "asia/shanghai", kBadZone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.date, c.time, c.zone), c.text) << c.date << " " << c.time << " " << c.zone;

    EXPECT_THROW(SchoolTime::local(0, "Asia/Chongqing"), FormatError);
    // The try form answers the same refused name with an empty optional where local() throws.
    EXPECT_EQ(SchoolTime::tryLocal(0, "Asia/Chongqing"), std::nullopt);
    // Stops the test before the next line would dereference an empty optional. Etc/GMT+8 has the
    // inverted sign of its family: it lies eight hours behind UTC, so instant 0 reads as 16:00 the
    // day before.
    ASSERT_TRUE(SchoolTime::tryLocal(0, "Etc/GMT+8").has_value());
    EXPECT_EQ(SchoolTime::tryLocal(0, "Etc/GMT+8")->hour, 16);
}

TEST(ZoneListTest, HoldsCanonicalNamesOnlySorted)
{
    const QStringList zones = AcademicValidation::timezones();
    for (const char* name : {"Asia/Shanghai", "America/New_York", "Europe/Kyiv", "Etc/UTC",
                             "Etc/GMT+8", "Etc/GMT-14", "Africa/Abidjan", "Pacific/Tongatapu"})
        EXPECT_TRUE(zones.contains(name)) << name;
    for (const char* name : {"US/Eastern", "Asia/Chongqing", "Europe/Kiev", "UTC", "Etc/UCT",
                             "Etc/GMT+0", "PRC", "localtime", ""})
        EXPECT_FALSE(zones.contains(name)) << name;
    QStringList sorted = zones;
    // Sorting is by character code, so the list's order does not change with the device's
    // language.
    sorted.sort(Qt::CaseSensitive);
    EXPECT_EQ(zones, sorted);
    // A loose lower bound: an exact count would break whenever the zone data changes.
    EXPECT_GT(zones.size(), 300);
}

// A name is judged on its own (opening a space checks a few), exactly as the list judges it.
TEST(ZoneListTest, OneNameIsJudgedAsTheListJudgesIt)
{
    // Starting from the whole list checks that each listed name is accepted singly. The names
    // added below must be refused both ways, among them a bare area, a trailing space, a path and
    // a whole table line, which a plain file check or text search might let through.
    QStringList names = AcademicValidation::timezones();
    names << "US/Eastern" << "Asia/Chongqing" << "Europe/Kiev" << "UTC" << "Etc/UCT" << "Etc/GMT+0" << "PRC"
          << "localtime" << "" << "Factory" << "asia/shanghai" << "Asia/Shanghai " << "Asia" << "Etc/GMT+13"
          << "../zone1970.tab" << "zone1970.tab" << "CN\t+3114+12128\tAsia/Shanghai";
    for (const QString& name : std::as_const(names))
        EXPECT_EQ(ZoneDatabase::contains(name), AcademicValidation::timezones().contains(name)) << name.toStdString();
    EXPECT_TRUE(ZoneDatabase::find(QStringLiteral("Asia/Shanghai")).has_value());
    EXPECT_FALSE(ZoneDatabase::find(QStringLiteral("Asia/Chongqing")).has_value());
}

TEST(ScheduleDatesTest, ShiftAndMondayCrossMonthsAndYears)
{
    struct Case {
        const char* date;
        qint64 days;
        const char* shifted;
    };
    // Days are calendar days, not blocks of 24 hours: two days from 2026-03-07 is the 9th although
    // a clock change lies between in some zones. Year 0 exists and is preceded by -0001.
    const Case shifts[] = {
        {"2026-01-31", 1, "2026-02-01"},  {"2026-03-01", -1, "2026-02-28"},
        {"2028-02-28", 1, "2028-02-29"},  {"2026-12-31", 1, "2027-01-01"},
        {"2026-03-07", 2, "2026-03-09"},  {"2026-11-01", -365, "2025-11-01"},
        {"0000-01-01", -1, "-0001-12-31"}, {"2026-09-14", 0, "2026-09-14"},
    };
    for (const Case& c : shifts)
        EXPECT_EQ(ScheduleQuery::shift(c.date, c.days), c.shifted) << c.date << " " << c.days;

    // A Sunday belongs to the week that began six days earlier, so 2027-01-03 goes back to
    // 2026-12-28 in the previous year.
    const std::pair<const char*, const char*> mondays[] = {
        {"2026-09-14", "2026-09-14"}, {"2026-09-20", "2026-09-14"}, {"2026-10-01", "2026-09-28"},
        {"2027-01-03", "2026-12-28"}, {"2026-03-01", "2026-02-23"},
    };
    for (const auto& [date, monday] : mondays)
        EXPECT_EQ(ScheduleQuery::monday(date), monday) << date;

    EXPECT_THROW(ScheduleQuery::shift("2026-02-30", 1), FormatError);
}

TEST(ScheduleDatesTest, DateTextPadsYearMonthAndDay)
{
    EXPECT_EQ(dateText(2026, 9, 14), "2026-09-14");
    EXPECT_EQ(dateText(987, 1, 2), "0987-01-02");
    EXPECT_EQ(dateText(0, 12, 31), "0000-12-31");
    // The sign stands outside the four padded digits: -1 becomes -0001, not -001.
    EXPECT_EQ(dateText(-1, 12, 31), "-0001-12-31");
    EXPECT_EQ(dateText(-12345, 6, 7), "-12345-06-07");
    EXPECT_EQ(dateText(10000, 1, 1), "10000-01-01");
    // The smallest qint64 has no positive counterpart, so padding that simply negated the year
    // would overflow here.
    EXPECT_EQ(dateText(std::numeric_limits<qint64>::min(), 1, 1), "-9223372036854775808-01-01");
}

TEST(ScheduleDatesTest, BoundaryInSchoolAndDeviceZones)
{
    const test::FixedDeviceZone shanghai("Asia/Shanghai");
    const test::FixedDeviceZone santiago("America/Santiago");
    // A given school zone wins over the device zone: Santiago is passed but the day starts at
    // midnight in Shanghai, 16:00 UTC on the 13th.
    EXPECT_EQ(ScheduleQuery::boundary("2026-09-14", QString("Asia/Shanghai"), santiago),
              1789315200000LL);
    EXPECT_EQ(ScheduleQuery::boundary("2026-09-14", std::nullopt, shanghai), 1789315200000LL);
    // A repeated midnight gives the earlier instant.
    EXPECT_EQ(ScheduleQuery::boundary("2026-11-01", QString("America/New_York"), shanghai),
              1793505600000LL);
    // Santiago skips 00:00 on 2026-09-06: the day starts at 01:00 local (04:00 UTC).
    EXPECT_EQ(ScheduleQuery::boundary("2026-09-06", QString("America/Santiago"), shanghai),
              1788667200000LL);
    EXPECT_EQ(ScheduleQuery::boundary("2026-09-06", std::nullopt, santiago), 1788667200000LL);
    // The day before starts at an ordinary midnight, also 04:00 UTC, exactly 86'400'000 ms
    // earlier: the offset moves from -4 to -3 as the clock jumps to 01:00.
    EXPECT_EQ(ScheduleQuery::boundary("2026-09-05", QString("America/Santiago"), shanghai),
              1788580800000LL);
    // A refused school zone is an error; the usable device zone is not taken in its place.
    EXPECT_THROW(ScheduleQuery::boundary("2026-09-14", QString("UTC"), shanghai), FormatError);
}

TEST(ScheduleDatesTest, LocalReadsDeviceOrSchoolZone)
{
    const test::FixedDeviceZone newYork("America/New_York");
    const qint64 instant = 1789344000000LL; // 2026-09-14 00:00 UTC
    // Without a school zone the device's clock decides, so one instant is Sunday evening here and
    // Monday morning in the school reading below.
    const ZonedReading device = ScheduleQuery::local(instant, std::nullopt, newYork);
    EXPECT_EQ(device.day, 13);
    EXPECT_EQ(device.hour, 20);
    EXPECT_EQ(device.weekday, 7);
    const ZonedReading school = ScheduleQuery::local(instant, QString("Asia/Shanghai"), newYork);
    EXPECT_EQ(school.day, 14);
    EXPECT_EQ(school.hour, 8);
    EXPECT_EQ(school.weekday, 1);
}

TEST(ScheduleDatesTest, IntersectsHalfOpenWindows)
{
    struct Case {
        qint64 start;
        // Without an end the entry is a single point, inside from 100 up to 199. With one, it must
        // overlap the window: 50 to 100 merely touches its start and is outside, 50 to 101 is
        // inside.
        std::optional<qint64> end;
        bool inside;
    };
    // Window [100, 200).
    const Case cases[] = {
        {100, std::nullopt, true}, {199, std::nullopt, true}, {200, std::nullopt, false},
        {99, std::nullopt, false}, {50, 100, false},          {50, 101, true},
        {199, 300, true},          {200, 300, false},         {50, 300, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScheduleQuery::intersects(c.start, c.end, 100, 200), c.inside)
            << c.start << " " << c.end.value_or(-1);
}

TEST(SchoolTimeTest, DaylightSavingRulesHoldBeyond2037)
{
    // The zone files list transitions up to 2037 only; later years follow the zone's rule.
    EXPECT_EQ(SchoolTime::resolve("2040-07-01", "09:00", "America/New_York"), 2224760400000LL);
    EXPECT_EQ(SchoolTime::local(2224760400000LL, "America/New_York").offsetSeconds, -4 * 3600);
    EXPECT_EQ(SchoolTime::local(2237950800000LL, "America/New_York").hour, 0); // 2040-12-01 EST
    // The skipped and the repeated hour must be recognised from the rule as well, not just the
    // offset, so both refusals are repeated for 2040.
    EXPECT_EQ(refusal("2040-03-11", "02:30", "America/New_York"),
              "2040-03-11 02:30 在 America/New_York 因夏令时不存在，请调整为明确的时间。");
    EXPECT_EQ(refusal("2040-11-04", "01:30", "America/New_York"),
              "2040-11-04 01:30 在 America/New_York 有两个可能时刻，请调整为明确的时间。");
    const test::FixedDeviceZone shanghai("Asia/Shanghai");
    EXPECT_EQ(ScheduleQuery::boundary("2040-07-01", QString("America/New_York"), shanghai),
              2224728000000LL);
}

TEST(SchoolTimeTest, OffsetSpansAgreeWithReadings)
{
    const Zone zone = SchoolTime::location("America/New_York");
    // Around the clocks going forward on 2026-03-08 07:00 UTC, ordinary summer and winter
    // instants, and past the zone files' explicit transitions.
    const qint64 forward = 1772953200000LL;
    // Taking the instants directly before and after the change makes an edge that is off by one
    // millisecond show up.
    for (const qint64 instant :
         {forward - 1, forward, forward + 1, 1789344000000LL, 1767225600000LL, 2145916799999LL,
          2145916800000LL, 2224760400000LL, 2237950800000LL}) {
        const ZoneOffsetSpan span = zone.offsetSpan(instant);
        EXPECT_TRUE(span.contains(instant)) << instant;
        // A span includes from and excludes to, hence the last probe at to - 1. Both ends and the
        // instant itself must read with the span's offset.
        for (const qint64 probe : {span.from, instant, span.to - 1})
            EXPECT_EQ(zone.reading(probe).offsetSeconds, span.offsetSeconds) << probe;
    }
    // The two spans meet at the change without a gap or an overlap, so stepping from one span's to
    // reaches the next span.
    EXPECT_EQ(zone.offsetSpan(forward - 1).to, forward);
    EXPECT_EQ(zone.offsetSpan(forward).from, forward);
}
