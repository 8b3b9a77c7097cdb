/*
 * Checks the calendar rules behind a timetable: which teaching week a date falls in, which
 * calendar rows and session patches are accepted, when two sessions count as the same base, and
 * which sessions overlap. Rows, semesters and sessions come from shared builders whose defaults
 * the expected values rely on. Refusals arrive as FormatError and are turned into text by two
 * helpers, so accepted and refused inputs can stand in one table.
 */
#include "domain/academic/calendar_engine.h"
#include "domain_builders.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// Session times are in milliseconds; this is one minute.
constexpr qint64 kMinute = 60'000;

// Runs the whole list through the validator at once, since several rules, such as duplicate dates
// and swaps, concern more than one row.
QString calendarRefusal(const QList<CalendarException>& rows, const Semester& term = semester())
{
    try {
        CalendarEngine::validateCalendar(term, rows);
    } catch (const FormatError& error) {
        return error.text();
    }
    return QStringLiteral("<valid>");
}

// Takes a full session because the patch is judged together with the base times it overrides.
QString patchRefusal(const CourseSession& s)
{
    try {
        CalendarEngine::validatePatch(s);
    } catch (const FormatError& error) {
        return error.text();
    }
    return QStringLiteral("<valid>");
}

} // namespace

// The week is the floor of (days since week-1 Monday) / 7, plus 1. For 2026-09-13 that is floor(-1
// / 7) + 1 = 0; division that truncates toward zero would wrongly give 1. The result is not
// limited to the semester: 2027-01-04 is 112 days on and gives 17 although there are 16 weeks.
TEST(TeachingWeekTest, FloorsBeforeWeekOneAndHonoursLiveOverrides)
{
    const Semester term = semester(); // week-1 Monday 2026-09-14
    struct Case {
        const char* date;
        qint64 week;
    };
    const Case cases[] = {
        {"2026-09-14", 1}, {"2026-09-20", 1}, {"2026-09-21", 2}, {"2026-09-13", 0},
        {"2026-09-07", 0}, {"2026-09-06", -1}, {"2027-01-04", 17}, {"2025-09-14", -52},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalendarEngine::week(term, c.date, {}), c.week) << c.date;

    // An override holds only for its own date and semester and only while not deleted. Two live
    // rows share 2026-09-21, and the earlier one in the list wins with 9 over 10.
    const QList<CalendarException> rows = {
        dayRow("deleted", "2026-09-22", CalendarEffect::notice, std::nullopt, 5, "sem-1", 10),
        dayRow("other-term", "2026-09-23", CalendarEffect::notice, std::nullopt, 6, "sem-2"),
        dayRow("live", "2026-09-21", CalendarEffect::notice, std::nullopt, 9),
        dayRow("second", "2026-09-21", CalendarEffect::notice, std::nullopt, 10),
    };
    EXPECT_EQ(CalendarEngine::week(term, "2026-09-21", rows), 9);
    EXPECT_EQ(CalendarEngine::week(term, "2026-09-22", rows), 2);
    EXPECT_EQ(CalendarEngine::week(term, "2026-09-23", rows), 2);
}

// Each row list breaks one rule, and the accepted cases mark where a rule stops.
TEST(CalendarValidationTest, RefusesBrokenRowsWithTheirTexts)
{
    const QString dateText = "校历日期须在学期范围内，每天只能设置一条。";
    const QString weekText = "教学周编号超出学期范围。";
    const QString sourceText = "补课来源须为学期内的另一天，且不能重复移动同一来源日。";
    const QString sourceWeekText = "补课来源不在有效教学周内。";
    const QString useDayWeekText = "补课使用来源日的教学周；请在来源日设置教学周编号。";
    const QString onlyUseDayText = "只有调休补课需要来源日期。";
    const QString swapText = "仅支持两天直接对调，不支持连续调休或多日循环，请改用单次调课。";
    using E = CalendarEffect;

    struct Case {
        const char* what;
        QList<CalendarException> rows;
        QString text;
    };
    // A week override must lie in 1 to 16. A make-up day takes its week from the source date, so
    // carrying one is refused even when it agrees: 2026-10-05 is 21 days after week-1 Monday,
    // which is week 4 already. Two days may point at each other, but in the chain 10-12 is the
    // source of one row and takes its own classes from 10-14, so the pair is not mutual.
    const Case cases[] = {
        {"two rows on one date",
         {dayRow("a", "2026-10-01", E::noClass), dayRow("b", "2026-10-01", E::notice)}, dateText},
        {"one day past the end", {dayRow("a", "2027-01-11", E::noClass)}, dateText},
        {"before the start", {dayRow("a", "2026-09-13", E::noClass)}, dateText},
        {"malformed date", {dayRow("a", "2026-10-1", E::noClass)}, dateText},
        {"override 0", {dayRow("a", "2026-10-01", E::notice, std::nullopt, 0)}, weekText},
        {"override 17 of 16", {dayRow("a", "2026-10-01", E::notice, std::nullopt, 17)}, weekText},
        {"use day without source", {dayRow("a", "2026-10-10", E::useDay)}, sourceText},
        {"use day from itself", {dayRow("a", "2026-10-10", E::useDay, "2026-10-10")}, sourceText},
        {"use day from outside", {dayRow("a", "2026-10-10", E::useDay, "2027-02-01")}, sourceText},
        {"same source twice",
         {dayRow("a", "2026-10-10", E::useDay, "2026-10-05"),
          dayRow("b", "2026-10-11", E::useDay, "2026-10-05")},
         sourceText},
        {"source on week-1 Monday",
         {dayRow("a", "2026-10-10", E::useDay, "2026-09-14")},
         "<valid>"},
        {"use day carrying a week", {dayRow("a", "2026-10-10", E::useDay, "2026-10-05", 4)},
         useDayWeekText},
        {"no class carrying a source", {dayRow("a", "2026-10-10", E::noClass, "2026-10-05")},
         onlyUseDayText},
        {"notice carrying a source", {dayRow("a", "2026-10-10", E::notice, "2026-10-05")},
         onlyUseDayText},
        {"direct swap",
         {dayRow("a", "2026-10-10", E::useDay, "2026-10-12"),
          dayRow("b", "2026-10-12", E::useDay, "2026-10-10")},
         "<valid>"},
        {"chain", {dayRow("a", "2026-10-10", E::useDay, "2026-10-12"),
                   dayRow("b", "2026-10-12", E::useDay, "2026-10-14")},
         swapText},
        {"cycle of three",
         {dayRow("a", "2026-10-10", E::useDay, "2026-10-12"),
          dayRow("b", "2026-10-12", E::useDay, "2026-10-14"),
          dayRow("c", "2026-10-14", E::useDay, "2026-10-10")},
         swapText},
    };
    for (const Case& c : cases)
        EXPECT_EQ(calendarRefusal(c.rows), c.text) << c.what;

    // A source before week-1 Monday lies in week 0.
    Semester early(meta("sem-1"), "早", "2026-09-07", "2027-01-10", "2026-09-07", "Asia/Shanghai", 16);
    // Only the week-1 Monday differs from the other semester. 2026-09-08 is one day after 09-07
    // and so in week 1 there, but six days before 09-14 and so in week 0 here; it lies inside the
    // semester's dates both times, which leaves the week as the sole reason for refusal.
    Semester late(meta("sem-1"), "晚", "2026-09-07", "2027-01-10", "2026-09-14", "Asia/Shanghai", 16);
    EXPECT_EQ(calendarRefusal({dayRow("a", "2026-10-10", E::useDay, "2026-09-08")}, early), "<valid>");
    EXPECT_EQ(calendarRefusal({dayRow("a", "2026-10-10", E::useDay, "2026-09-08")}, late),
              sourceWeekText);
    // An override on the source day moves it into a teaching week.
    EXPECT_EQ(calendarRefusal({dayRow("s", "2026-09-08", E::notice, std::nullopt, 1),
                               dayRow("a", "2026-10-10", E::useDay, "2026-09-08")},
                              late),
              "<valid>");
}

// Besides unknown keys, wrong value types are refused: times must be integers, not text or reals,
// a null location is not accepted as a way to clear it, and status is limited to the known values.
TEST(PatchValidationTest, AllowsOnlyTheFourKeys)
{
    // The base session runs from 08:00 to 09:35, counted from midnight.
    const qint64 start = 8 * 60 * kMinute;
    const qint64 end = start + 95 * kMinute;
    const QString invalid = "单次修改包含无效字段。";
    const QString order = "合并单次修改后，结束时间必须晚于开始时间。请先调整单次时间覆盖。";
    struct Case {
        const char* what;
        JsonObject patch;
        QString text;
    };
    // The order rule applies after merging: end_at alone is compared with the base start, and
    // start_at alone with the base end. Moving the start exactly onto the end leaves no duration
    // and is refused.
    const Case cases[] = {
        {"empty", {}, "<valid>"},
        {"cancel only", {{"status", "cancelled"}}, "<valid>"},
        {"all four", {{"start_at", start + 10}, {"end_at", end + 10}, {"location", "B2"}, {"status", "active"}}, "<valid>"},
        {"unknown key", {{"room", "B2"}}, invalid},
        {"start as text", {{"start_at", "480"}}, invalid},
        {"start as real", {{"start_at", 1.5}}, invalid},
        {"null location", {{"location", JsonValue()}}, invalid},
        {"other status", {{"status", "done"}}, invalid},
        {"end before base start", {{"end_at", start - 1}}, order},
        {"start moved onto end", {{"start_at", end}}, order},
    };
    for (const Case& c : cases)
        EXPECT_EQ(patchRefusal(session("s", start, end, c.patch)), c.text) << c.what;
}

TEST(SameBaseTest, ComparesOnlyTheSevenBaseValues)
{
    const CourseSession a = session("a", 100, 200);
    // Differs from a in id, course, rule, date, period numbers and patch, yet counts as the same
    // base. What matches is the run from 100 to "fp": start, end, location, type, status, the
    // number 1 and the text. The literals must agree with the defaults of session().
    const CourseSession other(meta("b", 7), "course-2", std::nullopt, "2026-10-01", std::nullopt, 9,
                              100, 200, "A101", SessionType::lecture, "active", 1, "fp",
                              {{"status", "cancelled"}});
    EXPECT_TRUE(CalendarEngine::sameBase(a, other));
    // Each of the next three sessions changes one base value: the end to 201, the type to lab, and
    // the number before "fp" to 2.
    const CourseSession moved(meta("b"), "course-1", QString("rule-1"), "2026-09-14", 1, 1, 100,
                              201, "A101", SessionType::lecture, "active", 1, "fp");
    const CourseSession retyped(meta("b"), "course-1", QString("rule-1"), "2026-09-14", 1, 1, 100,
                                200, "A101", SessionType::lab, "active", 1, "fp");
    const CourseSession newRule(meta("b"), "course-1", QString("rule-1"), "2026-09-14", 1, 1, 100,
                                200, "A101", SessionType::lecture, "active", 2, "fp");
    EXPECT_FALSE(CalendarEngine::sameBase(a, moved));
    EXPECT_FALSE(CalendarEngine::sameBase(a, retyped));
    EXPECT_FALSE(CalendarEngine::sameBase(a, newRule));
}

TEST(OverlapTest, FindsOverlapsOfActiveSessionsUpToTheCap)
{
    const qint64 h8 = 8 * 60 * kMinute;
    const CourseSession first = session("first", h8, h8 + 100 * kMinute);    // 08:00-09:40
    // Runs 09:40 to 11:15, starting at the very moment the first one ends; shared end points are
    // not an overlap.
    const CourseSession touching = session("touch", h8 + 100 * kMinute, h8 + 195 * kMinute);
    // Runs 09:00 to 10:00 and so overlaps both neighbours.
    const CourseSession overlapping = session("over", h8 + 60 * kMinute, h8 + 120 * kMinute);
    const CourseSession cancelled =
        session("cancelled", h8, h8 + 100 * kMinute, {}, "cancelled");
    // The base status stays active; only the patch cancels it, so overlaps must look at merged
    // values.
    const CourseSession patchedCancel =
        session("patched", h8, h8 + 100 * kMinute, {{"status", "cancelled"}});
    const CourseSession deleted = session("deleted", h8, h8 + 100 * kMinute, {}, "active", 5);

    EXPECT_TRUE(CalendarEngine::overlaps({first, touching}).isEmpty());
    EXPECT_TRUE(CalendarEngine::overlaps({first, cancelled, patchedCancel, deleted}).isEmpty());

    // Passed in reverse order of time, yet the pairs come back by start time with the earlier
    // session first in each.
    const auto pairs = CalendarEngine::overlaps({touching, overlapping, first});
    // Guards the indexing below when the number of pairs is wrong.
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs[0].first.id(), "first");
    EXPECT_EQ(pairs[0].second.id(), "over");
    EXPECT_EQ(pairs[1].first.id(), "over");
    EXPECT_EQ(pairs[1].second.id(), "touch");

    // An override moves a session out of the way.
    const CourseSession movedAway =
        session("moved", h8, h8 + 100 * kMinute, {{"start_at", h8 + 200 * kMinute}, {"end_at", h8 + 250 * kMinute}});
    EXPECT_TRUE(CalendarEngine::overlaps({first, movedAway}).isEmpty());

    // 25 sessions that all overlap form 300 pairs; 201 are returned.
    QList<CourseSession> crowd;
    // Starts are one millisecond apart, so the order by time is also the order of the zero-padded
    // ids.
    for (int i = 0; i < 25; ++i)
        crowd.append(session(QString("s%1").arg(i, 2, 10, QLatin1Char('0')), h8 + i, h8 + 1000 * kMinute));
    const auto capped = CalendarEngine::overlaps(crowd);
    EXPECT_EQ(capped.size(), 201);
    // s00 overlaps the 24 later sessions and fills indexes 0 to 23; index 24 is the first pair of
    // s01. The cap therefore cuts off the end of an ordered list.
    EXPECT_EQ(capped[0].first.id(), "s00");
    EXPECT_EQ(capped[23].first.id(), "s00");
    EXPECT_EQ(capped[24].first.id(), "s01");
    // 21 sessions give exactly 210 pairs; 20 give 190, below the cap.
    EXPECT_EQ(CalendarEngine::overlaps(crowd.mid(0, 20)).size(), 190);
}
