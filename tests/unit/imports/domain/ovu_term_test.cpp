/*
 * Pins the fixed 2026–2027 autumn-winter term: which instants fall inside it, and the semester,
 * periods and calendar built for it. createSemester() has to come first, because periods() and
 * calendar() take the semester it returns, and the calendar days carry its id and owner. A fake
 * clock and id source are passed in, and current() gets its instant as an argument, so no
 * expectation depends on the day the tests run.
 */
#include "domain/imports/ovu_term.h"

#include "ovu_rows.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"

#include <QSet>

#include <gtest/gtest.h>

namespace velorin::test {
namespace {

TEST(OvuTermTest, CurrentFollowsTheShanghaiDateWhateverTheInstant)
{
    struct Case {
        qint64 instant;
        bool inTerm;
    };
    // Both end days belong to the term. Midnight of 14 September in Shanghai is still 16:00 UTC on
    // the 13th, so a check on the UTC date would fail the second case.
    const Case cases[] = {
        {shanghai(2026, 9, 13, 23, 59), false},
        {shanghai(2026, 9, 14), true},
        {shanghai(2026, 11, 1, 12), true},
        {shanghai(2027, 1, 15, 23, 59), true},
        // 2027-01-15 16:00 UTC is already the 16th in Shanghai.
        {daysFromCivil(2027, 1, 15) * kMsPerDay + 16 * 3'600'000LL, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OvuTerm::current(c.instant).has_value(), c.inTerm) << c.instant;
    const std::optional<OvuTerm> term = OvuTerm::current(shanghai(2026, 10, 1));
    ASSERT_TRUE(term);
    EXPECT_EQ(term->year, 2026);
    EXPECT_EQ(term->term, 3);
    EXPECT_EQ(OvuTerm::name(), QStringLiteral("2026–2027学年秋冬学期"));
}

TEST(OvuTermTest, NewSemesterWithPeriodsAndCalendarOfItsOwner)
{
    FakeClock clock(42);
    FakeIdSource ids;
    // One pass without an owner and one with; an absent owner must stay absent.
    for (const std::optional<QString>& owner : {std::optional<QString>(), std::optional<QString>("owner-1")}) {
        const Semester semester = OvuTerm::createSemester(owner, clock, ids);
        EXPECT_EQ(semester.startDate(), "2026-09-14");
        EXPECT_EQ(semester.endDate(), "2027-01-15");
        EXPECT_EQ(semester.week1Monday(), "2026-09-14");
        // Week 18 starts on 2027-01-11, 17 weeks after the first Monday, and holds the last day, a
        // Friday.
        EXPECT_EQ(semester.weekCount(), 18);
        EXPECT_EQ(semester.timezone(), "Asia/Shanghai");
        EXPECT_EQ(semester.meta().userId(), owner);

        const QList<SemesterPeriod> periods = OvuTerm::periods(semester, clock, ids);
        ASSERT_EQ(periods.size(), 13);
        EXPECT_EQ(periods.first().startTime(), "08:00");
        EXPECT_EQ(periods.at(10).startTime(), "18:50");
        EXPECT_EQ(periods.last().number(), 13);
        EXPECT_EQ(periods.last().endTime(), "21:15");

        const QList<CalendarException> days = OvuTerm::calendar(semester, clock, ids);
        ASSERT_EQ(days.size(), 32);
        QSet<QString> distinct;
        for (const CalendarException& day : days) {
            distinct.insert(day.id());
            EXPECT_EQ(day.meta().userId(), owner);
            EXPECT_EQ(day.semesterId(), semester.id());
            EXPECT_FALSE(day.teachingWeekOverride());
            // A source date is present exactly on the days that take over another day's timetable.
            EXPECT_EQ(day.sourceDate().has_value(), day.effect() == CalendarEffect::useDay);
        }
        EXPECT_EQ(distinct.size(), 32);
        // Row 13 is a Sunday that follows the timetable of 2026-10-08.
        EXPECT_EQ(days.at(12).actualDate(), "2026-09-20");
        EXPECT_EQ(isoWeekday(daysFromCivil(2026, 9, 20)), 7);
        EXPECT_EQ(days.at(12).sourceDate(), QStringLiteral("2026-10-08"));
        // The list is not in date order: index 0 is 25 September while index 12 is the 20th. These
        // checks fix positions as well as dates.
        EXPECT_EQ(days.at(0).actualDate(), "2026-09-25");
        EXPECT_EQ(days.at(9).actualDate(), "2026-10-07");
        EXPECT_EQ(days.at(22).actualDate(), "2027-01-06");
        EXPECT_EQ(days.last().actualDate(), "2027-01-15");
        EXPECT_EQ(days.last().label(), "全校停课考试");
    }
}

} // namespace
} // namespace velorin::test
