/*
 * Runs CalendarEngine over small in-memory snapshots and checks the schedule plans it returns: the
 * session changes, counters, warnings and refusal texts. A test builds a snapshot, passes it to
 * the engine through the fixture's plan(), and often feeds the plan's own snapshot into a second
 * run to see what survives regeneration. Edits under test travel in the engine options, while
 * stored state is made by swapping patched or deleted sessions into a generated list. Expected
 * texts are compared word for word, so a change to a message or to the order of warnings shows up
 * here.
 */
#include "support/academic/academic_builders.h"
#include "domain/academic/calendar_engine.h"
#include "domain/academic/school_time.h"
#include "platform/errors.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

class SchedulePlanTest : public ::testing::Test {
protected:
    // Each call builds a new engine for semester "sem-1", so one run can affect the next only
    // through the snapshot handed in and the fixture's clock and id source.
    SchedulePlan plan(const AcademicSnapshot& snapshot, CalendarEngine::Options options = {})
    {
        return CalendarEngine(clock, ids).prepare(snapshot, "sem-1", options);
    }

    // Turns the outcome into one comparable string: the FormatError text, or a marker when
    // planning succeeds. Only FormatError is caught, so another exception type escapes and fails
    // the test.
    QString refusal(const AcademicSnapshot& snapshot, CalendarEngine::Options options = {})
    {
        try {
            plan(snapshot, options);
        } catch (const FormatError& error) {
            return error.text();
        }
        return QStringLiteral("<planned>");
    }

    // The snapshot after a confirmed plan.
    AcademicSnapshot applied(const AcademicSnapshot& snapshot, CalendarEngine::Options options = {})
    {
        // Nothing is saved anywhere; the plan already carries the resulting snapshot, and the
        // tests use it as the stored state of the next run.
        return plan(snapshot, options).snapshot();
    }

    // Shared by all plan() calls within one test. GoogleTest builds a new fixture for each test,
    // so no state passes from one test to another.
    FakeClock clock{kNow};
    FakeIdSource ids{QStringLiteral("s-")};
    // The course names reappear inside the expected refusals and warnings, so renaming a course
    // here means editing those texts too.
    const Course math = course("c1", "MATH101", "高等数学");
    const Course physics = course("c2", "PHYS101", "大学物理");
};

// A copy of the session list with one session replaced.
QList<CourseSession> replaced(QList<CourseSession> sessions, const CourseSession& session)
{
    // Sessions are matched by id and keep their place in the list. An id that is not present
    // leaves the list as it was; nothing is appended. The list is taken by value, so the caller's
    // snapshot stays untouched.
    for (CourseSession& item : sessions) {
        if (item.id() == session.id())
            item = session;
    }
    return sessions;
}

// Makes a single-session override such as a changed room. The patch is held apart from the base
// fields that the rule generates, which lets the tests check the two separately.
CourseSession withPatch(const CourseSession& session, JsonObject patch)
{
    return session.withPatch(patch, kNow);
}

// Builds the deleted form by laying revised metadata with a deletion time over the session's own
// row. Origin date, lesson number and patch therefore stay as they were, which the restore and
// "stay alone" checks rely on.
CourseSession deleted(const CourseSession& session)
{
    RowMap row = session.toMap();
    for (const auto& [key, value] : session.meta().revised(kNow).withDeletedAt(kNow).toMap())
        row.insert(key, value);
    return CourseSession::fromMap(row);
}

} // namespace

TEST_F(SchedulePlanTest, GeneratesEveryTeachingWeekOnceAndASecondRunChangesNothing)
{
    // One weekday over weeks 1 to 16 gives 16 candidates, one lesson a week, so the references run
    // from W1L1 to W16L1.
    const AcademicSnapshot start = snapshotOf({math}, {rule("r1", "c1", 1, weeks(1, 16))});
    const SchedulePlan first = plan(start);
    ASSERT_EQ(first.changes().size(), 16);
    EXPECT_EQ(first.added(), 16);
    // The fingerprint belongs to the snapshot the plan was made from, not to the one it produces.
    EXPECT_EQ(first.fingerprint(), start.scheduleFingerprint("sem-1"));
    const CourseSession& opening = first.changes().first().after();
    EXPECT_EQ(opening.originDate(), "2026-09-14");
    EXPECT_EQ(opening.reference(), "W1L1");
    // Expected instants are resolved from the school's wall clock and zone. Periods 1 and 2
    // together span 08:00 to 09:40, so the session starts with its first period and ends with its
    // last.
    EXPECT_EQ(opening.baseStart(), SchoolTime::resolve("2026-09-14", "08:00", "Asia/Shanghai"));
    EXPECT_EQ(opening.baseEnd(), SchoolTime::resolve("2026-09-14", "09:40", "Asia/Shanghai"));
    EXPECT_EQ(opening.meta().userId(), kUser);
    EXPECT_EQ(first.changes().last().after().reference(), "W16L1");

    // Feeding the result back must find all 16 sessions by rule and origin date. Without that
    // match the second run would add them again and end with 32.
    const SchedulePlan second = plan(first.snapshot());
    EXPECT_TRUE(second.changes().isEmpty());
    EXPECT_TRUE(second.warnings().isEmpty());
    EXPECT_FALSE(second.hasChanges());
    EXPECT_EQ(second.snapshot().sessions().size(), 16);
}

TEST_F(SchedulePlanTest, NoClassAndUseDayDaysAndADirectSwap)
{
    // The Monday rule uses the default periods, starting at 08:00, and the Saturday rule uses
    // periods 3 and 4, starting at 10:00. The start time thus tells which rule a moved session
    // came from.
    const CourseRule monday = rule("mon", "c1", 1, weeks(1, 16));
    const CourseRule saturday = rule("sat", "c1", 6, weeks(1, 16), 3, 4);
    // A useDay entry makes its first date run the timetable of its second date. A plain noClass
    // entry cancels whatever the date would have held.
    const QList<CalendarException> calendar = {
        day("d1", "2026-09-21", CalendarEffect::noClass),                 // Monday, week 2
        day("d2", "2026-09-26", CalendarEffect::useDay, "2026-09-28"),    // Saturday takes Monday
        day("d3", "2026-10-05", CalendarEffect::useDay, "2026-10-10"),    // a direct swap
        day("d4", "2026-10-10", CalendarEffect::useDay, "2026-10-05"),
    };
    const SchedulePlan result = plan(snapshotOf({math}, {monday, saturday}, calendar));
    const QList<CourseSession>& sessions = result.snapshot().sessions();
    struct Case {
        const char* rule;
        const char* origin;
        const char* actual;
        const char* status;
    };
    // Traced for d2: Saturday 09-26 runs Monday 09-28's timetable, so the Monday lesson moves to
    // 09-26 and Saturday's own lesson is cancelled. In the swap of 10-05 and 10-10 both lessons
    // stay active and trade dates. Monday 10-12 has no entry and stays put.
    const Case cases[] = {
        {"mon", "2026-09-21", "2026-09-21", "cancelled"},
        {"mon", "2026-09-28", "2026-09-26", "active"},
        {"sat", "2026-09-26", "2026-09-26", "cancelled"},
        {"mon", "2026-10-05", "2026-10-10", "active"},
        {"sat", "2026-10-10", "2026-10-05", "active"},
        {"mon", "2026-10-12", "2026-10-12", "active"},
    };
    for (const Case& c : cases) {
        // The lookup goes by origin date, which stays fixed when a lesson moves; the actual date
        // is read from the start time below.
        const CourseSession* session = sessionAt(sessions, c.rule, c.origin);
        ASSERT_NE(session, nullptr) << c.rule << ' ' << c.origin;
        EXPECT_EQ(session->baseStatus(), c.status) << c.rule << ' ' << c.origin;
        // A moved lesson keeps the clock time of its own rule and takes only the date of the other
        // day.
        EXPECT_EQ(SchoolTime::clock(session->baseStart(), "Asia/Shanghai"),
                  QString(c.rule) == "mon" ? "08:00" : "10:00");
        // The date must be read in the school's zone, since the stored start is an instant. Month
        // and day are padded to two digits to match the ISO form in the table.
        const ZonedReading reading = SchoolTime::local(session->baseStart(), "Asia/Shanghai");
        EXPECT_EQ(QStringLiteral("%1-%2-%3").arg(reading.year).arg(reading.month, 2, 10, QChar('0'))
                      .arg(reading.day, 2, 10, QChar('0')),
                  c.actual)
            << c.rule << ' ' << c.origin;
    }

    // A chain instead of a swap is refused.
    EXPECT_EQ(refusal(snapshotOf({math}, {monday}, {day("a", "2026-10-05", CalendarEffect::useDay, "2026-10-10"),
                                                    day("b", "2026-10-10", CalendarEffect::useDay, "2026-10-12")})),
              "仅支持两天直接对调，不支持连续调休或多日循环，请改用单次调课。");
}

TEST_F(SchedulePlanTest, ANewNoClassDayCancelsStoredSessionsAndKeepsTheirIdentity)
{
    const AcademicSnapshot generated = applied(snapshotOf({math}, {rule("r1", "c1", 1, weeks(1, 4))}));
    const CourseSession original = *sessionAt(generated.sessions(), "r1", "2026-09-21");
    // The override touches only the room, so a cancelled status in the result can come only from
    // the calendar entry.
    const CourseSession patched = withPatch(original, {{"location", "B1"}});
    const AcademicSnapshot stored = generated.copyWith({.sessions = replaced(generated.sessions(), patched)});

    // The new calendar day is passed as an option and is not yet in the stored snapshot, which is
    // how a pending edit is previewed.
    const SchedulePlan result =
        plan(stored, {.exception = day("d1", "2026-09-21", CalendarEffect::noClass)});
    // Of the four weekly sessions only week 2 falls on 09-21; the other three must not appear as
    // changes.
    ASSERT_EQ(result.changes().size(), 1);
    const SessionChange& change = result.changes().first();
    EXPECT_TRUE(change.cancelled());
    EXPECT_EQ(result.cancelled(), 1);
    EXPECT_EQ(change.after().id(), original.id());
    EXPECT_EQ(change.after().lessonIndex(), original.lessonIndex());
    EXPECT_EQ(change.after().patch(), patched.patch());
    // Exactly one revision step above the patched session, however many base fields the
    // cancellation touches.
    EXPECT_EQ(change.after().meta().revision(), patched.meta().revision() + 1);
    EXPECT_EQ(result.warnings(),
              QStringList{"高等数学 W2L1：保留单次修改；规则/校历将基准课次取消，请检查最终状态。"});
    // The plan hands back the calendar entry it was prepared with. No restore was requested, so
    // the restoring id stays empty.
    EXPECT_TRUE(result.exception().has_value());
    EXPECT_FALSE(result.restoringCalendarId().has_value());
}

TEST_F(SchedulePlanTest, TheCandidateCapAllowsNAndRefusesNPlusOne)
{
    const AcademicSnapshot start = snapshotOf({math}, {rule("r1", "c1", 1, weeks(1, 16))});
    // The limit is inclusive: 16 candidates pass a cap of 16 and are refused at 15, and the
    // refusal names the cap, not the number found.
    EXPECT_EQ(plan(start, {.maxCandidates = 16}).changes().size(), 16);
    EXPECT_EQ(refusal(start, {.maxCandidates = 15}),
              "单学期候选课次超过 15 个，请减少规则或周次范围后重试。");
    EXPECT_EQ(plan(start).changes().size(), 16); // no cap at all
}

TEST_F(SchedulePlanTest, RuleEditsKeepIdsNumbersAndOverrides)
{
    const CourseRule r1 = rule("r1", "c1", 1, weeks(1, 4));
    const AcademicSnapshot generated = applied(snapshotOf({math}, {r1}));
    const CourseSession second = *sessionAt(generated.sessions(), "r1", "2026-09-21");
    // Week 2 gets a room override before any rule edit, so each later run also shows whether
    // overrides survive.
    const AcademicSnapshot stored = generated.copyWith(
        {.sessions = replaced(generated.sessions(), withPatch(second, {{"location", "B1"}}))});
    // Joins id and lesson reference for each change. Comparing these lists checks identity,
    // numbering and order in one step.
    const auto ids = [](const SchedulePlan& p) {
        QStringList list;
        for (const SessionChange& change : p.changes())
            list.append(change.after().id() + u'#' + change.after().reference());
        return list;
    };
    QStringList original;
    for (const CourseSession& session : stored.sessions())
        original.append(session.id() + u'#' + session.reference());

    // Edit: every live session is updated in place.
    const CourseRule edited(r1.meta().revised(kNow), "c1", "r1", "C303", 1, 1, 2, weeks(1, 4),
                            SessionType::lab, true);
    // The edited rule has the same id as the stored one and takes its place for this run.
    const SchedulePlan edit = plan(stored, {.rule = edited});
    EXPECT_EQ(ids(edit), original);
    EXPECT_EQ(edit.updated(), 4);
    // The override still says B1 while the base room below has become C303: a rule edit rewrites
    // the base and leaves the patch alone.
    EXPECT_EQ(sessionAt(edit.snapshot().sessions(), "r1", "2026-09-21")->patch(),
              (JsonObject{{"location", "B1"}}));
    EXPECT_EQ(sessionAt(edit.snapshot().sessions(), "r1", "2026-09-21")->baseLocation(), "C303");

    // Disable, then enable again: the same sessions go cancelled and come back.
    const CourseRule disabled(r1.meta().revised(kNow), "c1", "r1", "A101", 1, 1, 2, weeks(1, 4),
                              SessionType::lecture, false);
    // Starts again from the stored snapshot, not from the edited plan, so the room and type
    // changes above play no part here.
    const SchedulePlan disable = plan(stored, {.rule = disabled});
    EXPECT_EQ(ids(disable), original);
    EXPECT_EQ(disable.cancelled(), 4);
    const CourseRule enabled(disabled.meta().revised(kNow), "c1", "r1", "A101", 1, 1, 2,
                             weeks(1, 4), SessionType::lecture, true);
    // Runs on the disabled plan's snapshot, where all four sessions are cancelled. Bringing them
    // back counts as updates, because the rows still exist and were not deleted.
    const SchedulePlan enable = plan(disable.snapshot(), {.rule = enabled});
    EXPECT_EQ(ids(enable), original);
    EXPECT_EQ(enable.added(), 0);
    EXPECT_EQ(enable.updated(), 4);
    for (const SessionChange& change : enable.changes())
        EXPECT_EQ(change.after().baseStatus(), "active");

    // Delete: live sessions that are not cancelled yet are cancelled; deleted ones stay alone.
    const CourseSession gone = deleted(*sessionAt(stored.sessions(), "r1", "2026-09-28"));
    const AcademicSnapshot withDeleted =
        stored.copyWith({.sessions = replaced(stored.sessions(), gone)});
    const CourseRule removed(r1.meta().revised(kNow).withDeletedAt(kNow), "c1", "r1", "A101", 1, 1,
                             2, weeks(1, 4), SessionType::lecture, false);
    // Four sessions less the one already deleted on 09-28 leaves three to cancel.
    const SchedulePlan remove = plan(withDeleted, {.rule = removed});
    EXPECT_EQ(remove.changes().size(), 3);
    EXPECT_EQ(remove.cancelled(), 3);
    // Comparing whole rows proves that the deleted session was not touched at all, not even in its
    // revision.
    EXPECT_EQ(sessionAt(remove.snapshot().sessions(), "r1", "2026-09-28")->toMap(), gone.toMap());
}

TEST_F(SchedulePlanTest, RegenerationRestoresDeletedSessionsOnlyWhenAsked)
{
    const CourseRule r1 = rule("r1", "c1", 1, weeks(1, 4));
    const AcademicSnapshot generated = applied(snapshotOf({math}, {r1}));
    const CourseSession third = *sessionAt(generated.sessions(), "r1", "2026-09-28");
    // The session is both patched to cancelled and deleted, so a restore has to undo the deletion
    // and drop the patch for the lesson to take place again.
    const CourseSession gone = deleted(withPatch(third, {{"status", "cancelled"}}));
    const AcademicSnapshot stored = generated.copyWith({.sessions = replaced(generated.sessions(), gone)});

    // A deleted session still occupies its rule and origin date. An ordinary run neither revives
    // it nor adds a replacement for 09-28.
    const SchedulePlan plain = plan(stored);
    EXPECT_TRUE(plain.changes().isEmpty());
    EXPECT_EQ(sessionAt(plain.snapshot().sessions(), "r1", "2026-09-28")->toMap(), gone.toMap());

    const SchedulePlan restore = plan(stored, {.restoreDeletedForRule = "r1"});
    ASSERT_EQ(restore.changes().size(), 1);
    EXPECT_EQ(restore.restored(), 1);
    // A restore has its own counter and is not also counted as an addition or an update.
    EXPECT_EQ(restore.added() + restore.cancelled() + restore.updated(), 0);
    // The old row is reused: id and lesson number stay, the patch is emptied, and the revision
    // rises by one from the deleted state.
    const CourseSession& back = restore.changes().first().after();
    EXPECT_EQ(back.id(), third.id());
    EXPECT_EQ(back.reference(), third.reference());
    EXPECT_TRUE(back.patch().isEmpty());
    EXPECT_TRUE(back.meta().isLive());
    EXPECT_EQ(back.meta().revision(), gone.meta().revision() + 1);
    EXPECT_EQ(restore.restoringRuleId(), "r1");
    // Restored sessions carry no warnings about kept overrides.
    EXPECT_TRUE(restore.warnings().isEmpty());

    // The last argument disables the rule. A disabled rule and an unknown rule id are refused with
    // the same text.
    const AcademicSnapshot disabled = snapshotOf({math}, {rule("r1", "c1", 1, weeks(1, 4), 1, 2, 1, false)});
    EXPECT_EQ(refusal(disabled, {.restoreDeletedForRule = "r1"}),
              "请先启用有效的排课规则，再从规则重新生成。");
    EXPECT_EQ(refusal(stored, {.restoreDeletedForRule = "missing"}),
              "请先启用有效的排课规则，再从规则重新生成。");
}

TEST_F(SchedulePlanTest, NewLessonsContinueTheNumbersOfTheirWeek)
{
    // Week 3 already has lessons 1 and 2 of the course (one of them deleted, one by another rule).
    const CourseRule wednesday = rule("wed", "c1", 3, {3});
    const CourseRule monday = rule("mon", "c1", 1, {3});
    // Makes week 3 sessions of the Wednesday rule with a chosen number and optional deletion time,
    // so the taken numbers can be set directly.
    const auto stored = [](const QString& id, const QString& origin, qint64 index,
                           std::optional<qint64> deletedAt) {
        return CourseSession(header(id, 1, deletedAt), "c1", QString("wed"), origin, 3, index,
                             kNow, kNow + 45 * kMinute, "A101", SessionType::lecture, "active", 1,
                             "fp");
    };
    const AcademicSnapshot start = snapshotOf(
        {math}, {wednesday, monday}, {},
        {stored("w1", "2026-09-30", 1, std::nullopt), stored("w2", "2026-10-01", 2, kNow)});
    // Numbers 1 and 2 are taken in week 3, the second by a deleted session. The new Monday lesson
    // therefore becomes W3L3, even though 09-28 comes before the stored dates; numbers are not
    // reused or reshuffled by date.
    const SchedulePlan result = plan(start);
    const CourseSession* added = sessionAt(result.snapshot().sessions(), "mon", "2026-09-28");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->reference(), "W3L3");
    EXPECT_EQ(sessionAt(result.snapshot().sessions(), "wed", "2026-09-30")->id(), "w1");
}

TEST_F(SchedulePlanTest, APeriodInADaylightSavingGapStopsThePreparation)
{
    // New York clocks jump from 02:00 to 03:00 on Sunday 2026-03-08, which is the Sunday of week 1
    // in this term. A period starting at 02:30 has no instant that day.
    const Semester newYork(header("sem-1"), "Spring", "2026-03-02", "2026-03-15", "2026-03-02",
                           "America/New_York", 2);
    const AcademicSnapshot start({newYork}, {period(1, "02:30", "03:15")}, {math}, {},
                                 {rule("sun", "c1", 7, {1, 2}, 1, 1)}, {}, {}, {}, {}, {}, {});
    // Week 2's Sunday, 03-15, would resolve normally, but one impossible time refuses the whole
    // plan.
    EXPECT_EQ(refusal(start), "2026-03-08 02:30 在 America/New_York 因夏令时不存在，请调整为明确的时间。");
}

TEST_F(SchedulePlanTest, RefusalsComeInTheirOrder)
{
    const AcademicSnapshot start = snapshotOf({math}, {rule("r1", "c1", 1, weeks(1, 4))});
    // Weekdays run from 1 for Monday to 7 for Sunday, so 0 is out of range.
    const CourseRule noWeekday = rule("r1", "c1", 0, {1}, 1, 2, 2);
    const CourseRule missingPeriod = rule("r1", "c1", 1, {1}, 4, 5, 2);
    const CourseRule beyondTerm = rule("r1", "c1", 1, {17}, 1, 2, 2);
    const CalendarException outside = day("d1", "2027-02-01", CalendarEffect::noClass);
    // The name is a single full-width space, which must count as blank.
    Semester unnamed(header("sem-1", 2), "　", "2026-09-14", "2027-01-10", "2026-09-14",
                     "Asia/Shanghai", 16);
    struct Case {
        const char* what;
        CalendarEngine::Options options;
        QString text;
    };
    const QString ruleText = "请选择有效的星期和教学周，周次不能超过学期范围。";
    const QString calendarText = "校历日期须在学期范围内，每天只能设置一条。";
    // Rows that break several rules at once show the priority: semester first, then calendar, then
    // rule. The first row breaks all three and reports only the semester. The last row leaves the
    // stored rule alone and shrinks the period table, so its periods 1 to 2 lose their second
    // half.
    const Case cases[] = {
        {"semester wins", {.semester = unnamed, .rule = noWeekday, .exception = outside}, "请填写学期名称。"},
        {"calendar before rule", {.rule = noWeekday, .exception = outside}, calendarText},
        {"weekday 0", {.rule = noWeekday}, ruleText},
        {"week past the term", {.rule = beyondTerm}, ruleText},
        {"period 5 missing", {.rule = missingPeriod}, "高等数学的排课引用了未设置的节次，请先补齐学期节次或调整排课。"},
        {"period table without 2", {.periods = QList<SemesterPeriod>{period(1, "08:00", "08:45")}},
         "高等数学的排课引用了未设置的节次，请先补齐学期节次或调整排课。"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(start, c.options), c.text) << c.what;
    // A disabled rule is not checked.
    EXPECT_EQ(refusal(start, {.rule = rule("r1", "c1", 0, {}, 1, 9, 2, false)}), "<planned>");
}

TEST_F(SchedulePlanTest, WarningsComeInTheirOrder)
{
    const CourseRule r1 = rule("r1", "c1", 1, weeks(1, 2));
    const AcademicSnapshot generated = applied(snapshotOf({math, physics}, {r1}));
    const CourseSession target = *sessionAt(generated.sessions(), "r1", "2026-09-21");
    // 2027-02-01 14:00 Shanghai, after the term.
    const CourseSession late = manualSession("m1", "c2", 1, std::nullopt, 1801461600000LL);
    // Sets up one cause for each kind of warning: an overridden session, a manual session after
    // the term, and knowledge points attached to the session about to be cancelled.
    QList<CourseSession> sessions = replaced(generated.sessions(), withPatch(target, {{"location", "B1"}}));
    sessions.append(late);
    const AcademicSnapshot stored = generated.copyWith(
        {.sessions = sessions,
         .contents = QList<CourseContent>{knowledgePoint("k1", target.id()), knowledgePoint("k2", target.id()),
                                          CourseContent(header("k3", 2, kNow), target.id(), "旧", "", 3)}});

    // Physics meets at the same time as mathematics in week 1.
    const SchedulePlan result = plan(stored, {.rule = rule("r2", "c2", 1, {1}, 2, 3),
                                              .exception = day("d1", "2026-09-21", CalendarEffect::noClass)});
    // Two knowledge points are counted, not three, because k3 is deleted. The overlap comes from
    // period 2, shared by mathematics in periods 1 to 2 and physics in periods 2 to 3.
    EXPECT_EQ(result.warnings(),
              (QStringList{"高等数学 W2L1：课次取消，保留 2 个知识点及复习状态。",
                           "大学物理 S1：手动单次课在学期日期范围外，时间保留，请单独调整。",
                           "高等数学 W2L1：保留单次修改；规则/校历将基准课次取消，请检查最终状态。",
                           "时间重叠：高等数学 W1L1 与 大学物理 W1L1（2026-09-14）。"}));

    // An archived course is left out of the overlap check.
    const Course archived = course("c2", "PHYS101", "大学物理", "sem-1", 2, kNow);
    // Starts from the generated snapshot without the override or the late session, so an overlap
    // would be the only possible warning.
    const AcademicSnapshot quiet = generated.copyWith({.courses = QList<Course>{math, archived}});
    EXPECT_TRUE(plan(quiet, {.rule = rule("r2", "c2", 1, {1}, 2, 3)}).warnings().isEmpty());
}

TEST_F(SchedulePlanTest, OverlapWarningsStopAtTwoHundredLines)
{
    // 20 courses at one time on Monday give 190 pairs, 5 of them on Tuesday 10 more, and two of
    // them on Wednesday one more.
    const auto build = [&](bool wednesday) {
        QList<Course> courses;
        QList<CourseRule> rules;
        for (int i = 1; i <= 20; ++i) {
            // Zero padding keeps the ids in the same order as text and as numbers, from c01 to
            // c20.
            const QString id = QStringLiteral("c%1").arg(i, 2, 10, QChar('0'));
            courses.append(course(id, "CODE" + id, "课程" + id));
            rules.append(rule(id + "-mon", id, 1, {1}));
            if (i <= 5)
                rules.append(rule(id + "-tue", id, 2, {1}));
            if (wednesday && i <= 2)
                rules.append(rule(id + "-wed", id, 3, {1}));
        }
        return snapshotOf(courses, rules);
    };
    const QString capLine = "课程时间重叠较多，仅列出前 200 组，请检查重复规则。";
    const QStringList exactly = plan(build(false)).warnings();
    // 190 plus 10 pairs fill the limit exactly, and a full list alone must not trigger the closing
    // line.
    EXPECT_EQ(exactly.size(), 200);
    EXPECT_FALSE(exactly.contains(capLine));
    const QStringList more = plan(build(true)).warnings();
    // With 201 pairs the total is 200 overlap lines plus the closing line. An uncapped list would
    // also have 201 entries, so the check of the last line is what proves the cap.
    ASSERT_EQ(more.size(), 201);
    EXPECT_EQ(more.last(), capLine);
    // Only the first course and its lesson are fixed; the prefix leaves the second course of the
    // pair open.
    EXPECT_TRUE(more.first().startsWith("时间重叠：课程c01 W1L1 与 课程c"));
}
