/*
 * Checks the reminder candidates that ReminderEngine builds from a term, personal events and
 * tasks. The fixture holds a fixed Asia/Shanghai zone and a generated term, and its build() helper
 * runs a fresh engine against a chosen "now". Tests vary the settings or the input and compare
 * key, title, body, fire time or fingerprint. GoogleTest constructs a new fixture for each test,
 * so none sees another's data. Several assertions read the front of the list or take the first
 * match, so they rely on the engine's sort by fire time and then by key.
 */
#include "domain/personal/personal_schedule_engine.h"
#include "domain/reminders/reminder_engine.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "support/fixed_device_zone.h"
#include "unit/reminders/reminder_builders.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velorin;
using namespace velorin::test;

namespace {

// Session and fire times are in milliseconds but lead times in ReminderSettings are in minutes, so
// a lead must be multiplied by this before it is subtracted from a time.
constexpr qint64 kMinute = 60'000;

class ReminderEngineTest : public ::testing::Test {
protected:
    // Leaving out academic means the fixture's own term, not an empty one. A test that wants no
    // class candidates must therefore switch courses off in its settings.
    QList<ReminderCandidate> build(const ReminderSettings& settings, const QList<VeloTask>& tasks = {},
                                   std::optional<AcademicSnapshot> academic = std::nullopt,
                                   const PersonalScheduleSnapshot& personal = {}, qint64 now = kNow) const
    {
        return ReminderEngine(zone).build(academic ? *academic : term_, now, personal, settings, tasks);
    }

    // The tests rely on this being the earliest class of the term, 2026-09-14 08:00 in A101, so
    // that its reminder comes before those of the other classes.
    const CourseSession& firstSession() const { return term_.sessions().first(); }

    // The term with its first session replaced.
    AcademicSnapshot withFirstSession(const CourseSession& session) const
    {
        // Works on a copy of the list; assigning to an element detaches it, so term_ keeps its
        // original first session for later builds in the same test.
        QList<CourseSession> sessions = term_.sessions();
        sessions[0] = session;
        return term_.copyWith({.sessions = sessions});
    }

    // Keeps the engine's order, so comparing the result with a list checks the sorting as well as
    // which candidates exist.
    static QStringList keys(const QList<ReminderCandidate>& candidates)
    {
        QStringList list;
        for (const ReminderCandidate& c : candidates)
            list.append(c.key());
        return list;
    }

    FixedDeviceZone zone{"Asia/Shanghai"};
    AcademicSnapshot term_ = generatedTerm();
};

// Runs the three sources together, with the personal occurrences expanded by the real
// PersonalScheduleEngine instead of being written by hand.
TEST_F(ReminderEngineTest, AGeneratedTermGivesClassesPersonalEventsAndTasksInFireOrder)
{
    FakeClock clock(kNow);
    int next = 0;
    // The id lambda counts up through next, giving po-1, po-2 and so on, which keeps the
    // occurrence ids distinct and repeatable. Both lambdas capture locals by reference, so clock
    // and next must outlive expand.
    const PersonalScheduleEngine expand([&] { return clock.now(); },
                                        [&] { return QStringLiteral("po-%1").arg(++next); }, kUser);
    const PersonalScheduleSnapshot personal({weeklyRun()}, expand.prepare({}, weeklyRun()).schedules());
    const QList<VeloTask> tasks{
        taskWith(QStringLiteral("t1"), {.due = wall("2026-09-20", "23:59")}, QStringLiteral("交报告"))};

    const QList<ReminderCandidate> candidates = build(allOn(), tasks, std::nullopt, personal);

    // 16 classes; Tuesdays 8, 15, 22 and 29 (the 1st began before now); one task; no exam.
    EXPECT_EQ(candidates.size(), 16 + 4 + 1);
    // Compares fire times alone, so equal times pass in either order here; the tie-break by key
    // has its own test.
    EXPECT_TRUE(std::is_sorted(candidates.begin(), candidates.end(),
                               [](const auto& a, const auto& b) { return a.fireAt() < b.fireAt(); }));
    // The run on 8 September fires at 06:55, five minutes before its start and days before the
    // first class on the 14th, so it must be at the front.
    const ReminderCandidate& run = candidates.at(0);
    EXPECT_EQ(run.group(), ReminderGroup::personal);
    EXPECT_EQ(run.title(), QStringLiteral("晨跑 · 个人安排"));
    EXPECT_EQ(run.body(), QStringLiteral("2026-09-08 07:00 · Asia/Shanghai"));
    EXPECT_EQ(run.fireAt(), wall("2026-09-08", "06:55"));

    // The list is sorted, so the first course match is the earliest class: 08:00 less 15 minutes
    // gives 07:45. The ASSERT that follows stops the test before an end iterator could be
    // dereferenced.
    const auto lesson = std::find_if(candidates.begin(), candidates.end(),
                                     [](const auto& c) { return c.group() == ReminderGroup::course; });
    ASSERT_NE(lesson, candidates.end());
    EXPECT_EQ(lesson->key(), QStringLiteral("course:") + firstSession().id());
    EXPECT_EQ(lesson->title(), QStringLiteral("高等数学 · 上课提醒"));
    EXPECT_EQ(lesson->body(), QStringLiteral("2026-09-14 08:00 · Asia/Shanghai\nA101"));
    EXPECT_EQ(lesson->fireAt(), wall("2026-09-14", "07:45"));

    const auto due = std::find_if(candidates.begin(), candidates.end(),
                                  [](const auto& c) { return c.group() == ReminderGroup::task; });
    ASSERT_NE(due, candidates.end());
    EXPECT_EQ(due->key(), QStringLiteral("task:due:t1"));
    EXPECT_EQ(due->title(), QStringLiteral("交报告 · 截止提醒"));
    EXPECT_EQ(due->body(), QStringLiteral("截止：2026-09-20 23:59（本机时区）"));
    EXPECT_EQ(due->fireAt(), wall("2026-09-20", "23:54"));
}

TEST_F(ReminderEngineTest, SwitchedOffGroupsGiveNothing)
{
    const QList<VeloTask> tasks{taskWith(QStringLiteral("t1"), {.due = wall("2026-09-20", "23:59")})};
    // Default settings have the three group switches off, so even an open task with a future due
    // time yields nothing.
    EXPECT_TRUE(build(ReminderSettings(), tasks).isEmpty());
    // The three arguments are the course, personal and task switches. The term still holds classes
    // here, so a single key in the result shows that the course switch is respected.
    const QList<ReminderCandidate> onlyTasks = build(ReminderSettings().copyWith(false, false, true), tasks);
    EXPECT_EQ(keys(onlyTasks), QStringList({QStringLiteral("task:due:t1")}));
}

TEST_F(ReminderEngineTest, LeadTimesMoveTheFireTimeAndDropWhatIsAlreadyPast)
{
    const qint64 start = firstSession().start();
    // Each row gives the current time, the course lead in minutes and the expected fire time,
    // where nullopt means no reminder. With now at start - 10 min, a lead of 15 would fire five
    // minutes ago and is dropped, while a lead of 0 fires at the start. In the last row the fire
    // time equals now, and that is dropped too: it must lie strictly in the future.
    const struct {
        qint64 now;
        qint64 lead;
        std::optional<qint64> fireAt;
    } cases[] = {
        {start - 10 * kMinute, 15, std::nullopt},
        {start - 10 * kMinute, 0, start},
        {start - 2 * 24 * 60 * kMinute, 1440, start - 24 * 60 * kMinute},
        {start - 15 * kMinute, 15, std::nullopt},
    };
    for (const auto& c : cases) {
        const QList<ReminderCandidate> candidates =
            build(ReminderSettings(1, c.lead, 5, 5, true, false, false), {}, std::nullopt, {}, c.now);
        // The later classes of the term still give candidates when the first one is dropped, so an
        // empty list is not the sign to look for. What counts is whether the front candidate
        // belongs to the first session.
        const bool has = !candidates.isEmpty() && candidates.first().key().endsWith(firstSession().id());
        EXPECT_EQ(has, c.fireAt.has_value()) << c.lead;
        // Guards both accesses below: first() needs a non-empty list and *c.fireAt needs a value.
        // A mismatch between the two has already been reported by the EXPECT above.
        if (has && c.fireAt) {
            EXPECT_EQ(candidates.first().fireAt(), *c.fireAt) << c.lead;
        }
    }
}

// Changes one thing at a time in the term: the session's override, its deletion mark, then its
// course and its semester. The session cases look for one key because other classes still remind;
// the course and semester cases expect an empty list.
TEST_F(ReminderEngineTest, OverridesArchivesAndDeletionsDecideWhichClassesRemind)
{
    const CourseSession& base = firstSession();
    const QString key = QStringLiteral("course:") + base.id();
    const ReminderSettings courses(1, 15, 5, 5, true, false, false);
    const qint64 moved = wall("2026-09-15", "14:00");

    // The override moves the class to 2026-09-15 14:00 and blanks its location. The reminder
    // follows to 13:45, and the body loses its second line instead of ending in a line break.
    const QList<ReminderCandidate> patched = build(
        courses, {},
        withFirstSession(base.withPatch(
            JsonObject{{QStringLiteral("start_at"), moved}, {QStringLiteral("location"), QStringLiteral("")}}, 5)));
    // Searched by key, since a moved class may no longer be at the front. The key is built from
    // the session id, which the override leaves alone.
    const auto movedCandidate =
        std::find_if(patched.begin(), patched.end(), [&](const auto& c) { return c.key() == key; });
    ASSERT_NE(movedCandidate, patched.end());
    EXPECT_EQ(movedCandidate->fireAt(), moved - 15 * kMinute);
    EXPECT_EQ(movedCandidate->body(), QStringLiteral("2026-09-15 14:00 · Asia/Shanghai"));

    const auto hasKey = [&](const QList<ReminderCandidate>& list) { return keys(list).contains(key); };
    EXPECT_FALSE(hasKey(build(
        courses, {},
        withFirstSession(base.withPatch(JsonObject{{QStringLiteral("status"), QStringLiteral("cancelled")}}, 5)))));
    // Rebuilds the session field by field from base so that the deletion mark in its meta is the
    // sole difference.
    CourseSession deleted(base.meta().withDeletedAt(5), base.courseId(), base.ruleId(), base.originDate(),
                          base.sourceWeek(), base.lessonIndex(), base.baseStart(), base.baseEnd(), base.baseLocation(),
                          base.baseType(), base.baseStatus(), base.baseRuleRevision(), base.calendarFingerprint());
    EXPECT_FALSE(hasKey(build(courses, {}, withFirstSession(deleted))));

    // The trailing 9 marks the course as archived. It keeps the id c1, so the sessions still find
    // their course and are left out because of the mark.
    const Course archived(header(QStringLiteral("c1")), QStringLiteral("sem-1"), QStringLiteral("MATH101"),
                          QStringLiteral("高等数学"), QString(), QStringLiteral("#5c9273"), 9);
    EXPECT_TRUE(build(courses, {}, term_.copyWith({.courses = QList<Course>{archived}})).isEmpty());
    // Same idea one level up: the semester keeps its id and dates but carries the trailing 9, and
    // its classes give no reminders.
    EXPECT_TRUE(build(courses, {},
                      term_.copyWith(
                          {.semesters = QList<Semester>{term(QStringLiteral("sem-1"), 1, QStringLiteral("2026-09-14"),
                                                             QStringLiteral("2027-01-10"), 16, kShanghai, 9)}}))
                    .isEmpty());
    // Sessions whose semester cannot be found are skipped quietly; the build does not throw.
    EXPECT_TRUE(build(courses, {}, term_.copyWith({.semesters = QList<Semester>{}})).isEmpty());
}

// Bad input makes the whole build throw instead of dropping the one affected class, so a caller
// gets no partial list.
TEST_F(ReminderEngineTest, AMalformedOverrideTimeOrAnUnknownZoneStopsTheBuild)
{
    const ReminderSettings courses(1, 15, 5, 5, true, false, false);
    // The start must be a number, and text in its place is refused. Only std::exception is
    // required, so the concrete type is not fixed by this test.
    EXPECT_THROW(build(courses, {},
                       withFirstSession(firstSession().withPatch(
                           JsonObject{{QStringLiteral("start_at"), QStringLiteral("soon")}}, 5))),
                 std::exception);
    try {
        build(courses, {},
              term_.copyWith(
                  {.semesters = QList<Semester>{term(QStringLiteral("sem-1"), 1, QStringLiteral("2026-09-14"),
                                                     QStringLiteral("2027-01-10"), 16, QStringLiteral("Mars/Base"))}}));
        // Reached only if build() returned. ADD_FAILURE records the failure without throwing, so
        // the catch below does not see it.
        ADD_FAILURE() << "built";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("学校时区无效。"));
    }
    try {
        // 1441 is one minute over the upper limit of 1440. The settings object can be constructed
        // with it; the range is enforced when the build starts.
        build(ReminderSettings(1, 1441, 5, 5, true, false, false));
        ADD_FAILURE() << "built";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("提醒提前量需为 0–1440 分钟的整数。"));
    }
}

TEST_F(ReminderEngineTest, PersonalEventsUseTheirEffectiveTitleStartAndZone)
{
    const ReminderSettings personal(1, 15, 0, 5, false, true, false);
    const qint64 start = wall("2026-09-03", "19:00");
    // Three events share one start. The first carries an override of title and zone, the second is
    // cancelled and the third has a deletion mark, so one candidate is left.
    const PersonalScheduleSnapshot snapshot(
        {}, {personalEvent(QStringLiteral("a"), start, QStringLiteral("读书"),
                           JsonObject{{QStringLiteral("title"), QStringLiteral("读书会")},
                                      {QStringLiteral("timezone"), QStringLiteral("Europe/Berlin")}}),
             personalEvent(QStringLiteral("b"), start, QStringLiteral("取消的"), {}, QStringLiteral("cancelled")),
             personalEvent(QStringLiteral("c"), start, QStringLiteral("删掉的"), {}, QStringLiteral("active"), 5)});
    const QList<ReminderCandidate> candidates = build(personal, {}, std::nullopt, snapshot);
    ASSERT_EQ(keys(candidates), QStringList({QStringLiteral("personal:a")}));
    EXPECT_EQ(candidates.first().title(), QStringLiteral("读书会 · 个人安排"));
    // 19:00 in Shanghai (UTC+8) is 11:00 UTC, which is 13:00 in Berlin on summer time. The zone
    // changes the text only; the fire time stays the same instant.
    EXPECT_EQ(candidates.first().body(), QStringLiteral("2026-09-03 13:00 · Europe/Berlin"));
    EXPECT_EQ(candidates.first().fireAt(), start);
}

TEST_F(ReminderEngineTest, TasksRemindAtStartAndDueOnceEachAndOnlyWhileOpen)
{
    // A task lead of 0 makes a reminder fire at the task's own time, so the rows need no lead
    // arithmetic.
    const ReminderSettings tasks(1, 15, 5, 0, false, false, true);
    const qint64 ten = wall("2026-09-10", "10:00");
    const qint64 noon = wall("2026-09-10", "12:00");
    // Expected strings have the form key|title|body in fire order. Equal start and due times merge
    // into a single reminder under the start key; different times give two. Done, cancelled and
    // deleted tasks give none, while one in progress still counts as open.
    const struct {
        TaskTimes times;
        QStringList expected;
    } cases[] = {
        {{.start = ten, .due = ten},
         {QStringLiteral("task:start:t|交报告 · 开始与截止提醒|开始与截止：2026-09-10 10:00（本机时区）")}},
        {{.start = ten, .due = noon},
         {QStringLiteral("task:start:t|交报告 · 开始提醒|开始：2026-09-10 10:00（本机时区）"),
          QStringLiteral("task:due:t|交报告 · 截止提醒|截止：2026-09-10 12:00（本机时区）")}},
        {{.due = noon}, {QStringLiteral("task:due:t|交报告 · 截止提醒|截止：2026-09-10 12:00（本机时区）")}},
        {{}, {}},
        {{.due = noon, .status = TaskStatus::doing},
         {QStringLiteral("task:due:t|交报告 · 截止提醒|截止：2026-09-10 12:00（本机时区）")}},
        {{.due = noon, .status = TaskStatus::done}, {}},
        {{.due = noon, .status = TaskStatus::cancelled}, {}},
        {{.due = noon, .deletedAt = 5}, {}},
        // A review action whose window ended; one whose window has not opened yet; one without a window.
        {{.due = noon, .reviewItemId = QStringLiteral("rv"), .visibleFrom = kNow - 10, .visibleUntil = kNow}, {}},
        {{.due = noon, .reviewItemId = QStringLiteral("rv"), .visibleFrom = ten - 1, .visibleUntil = noon + 1},
         {QStringLiteral("task:due:t|交报告 · 截止提醒|截止：2026-09-10 12:00（本机时区）")}},
        {{.due = noon, .reviewItemId = QStringLiteral("rv")}, {}},
    };
    for (const auto& c : cases) {
        QStringList seen;
        for (const ReminderCandidate& candidate : build(tasks, {taskWith(QStringLiteral("t"), c.times)}))
            seen.append(candidate.key() + u'|' + candidate.title() + u'|' + candidate.body());
        EXPECT_EQ(seen, c.expected);
    }
}

// Uses due times off the second boundary: half a second past 10:00 has to fire at 10:00:01, not at
// 10:00:00.
TEST_F(ReminderEngineTest, FireTimesRoundUpToTheNextWholeSecond)
{
    const ReminderSettings tasks(1, 15, 5, 0, false, false, true);
    const qint64 due = wall("2026-09-10", "10:00") + 500;
    const QList<ReminderCandidate> candidates = build(tasks, {taskWith(QStringLiteral("t"), {.due = due})});
    ASSERT_EQ(candidates.size(), 1);
    EXPECT_EQ(candidates.first().fireAt(), due + 500);
    // Before 1970 the remainder is still counted upwards.
    const QList<ReminderCandidate> early =
        build(tasks, {taskWith(QStringLiteral("t"), {.due = -1500})}, std::nullopt, {}, -10'000);
    ASSERT_EQ(early.size(), 1);
    EXPECT_EQ(early.first().fireAt(), -1000);
}

// Zero leads put a class, a personal event and a task start at the same instant, leaving the key
// to decide: course:, personal:, task:.
TEST_F(ReminderEngineTest, EqualFireTimesAreOrderedByKey)
{
    const qint64 start = firstSession().start();
    const PersonalScheduleSnapshot personal({}, {personalEvent(QStringLiteral("p"), start)});
    const QList<ReminderCandidate> candidates =
        build(ReminderSettings(1, 0, 0, 0, true, true, true), {taskWith(QStringLiteral("t"), {.start = start})},
              std::nullopt, personal);
    // Cut to three because the other classes of the term follow.
    EXPECT_EQ(keys(candidates).mid(0, 3), QStringList({QStringLiteral("course:") + firstSession().id(),
                                                       QStringLiteral("personal:p"), QStringLiteral("task:start:t")}));
}

TEST_F(ReminderEngineTest, FingerprintsChangeWithWhatTheUserSeesAndStayOtherwise)
{
    const QList<VeloTask> tasks{taskWith(QStringLiteral("t"), {.due = wall("2026-09-10", "10:00")})};
    const QList<ReminderCandidate> first = build(allOn(), tasks);
    const QList<ReminderCandidate> again = build(allOn(), tasks);
    EXPECT_EQ(first, again);
    // Only the course lead differs from the first build, so the class reminders move five minutes
    // earlier and the task's stays put.
    const QList<ReminderCandidate> longer = build(allOn(20, 5, 5), tasks);
    ASSERT_EQ(first.size(), longer.size());
    // Comparing by index is valid because the order is the same in both lists: the task fires on
    // 10 September, before any class, and the classes all shift by the same amount. Fingerprints
    // must differ for classes and match for the task.
    for (qsizetype i = 0; i < first.size(); ++i) {
        const bool course = first.at(i).group() == ReminderGroup::course;
        EXPECT_EQ(first.at(i).fingerprint() != longer.at(i).fingerprint(), course) << first.at(i).key().toStdString();
    }
}

TEST_F(ReminderEngineTest, ThousandsOfCandidatesAreBuiltAndSorted)
{
    QList<VeloTask> tasks;
    // Starts lie 1 to 97 minutes ahead and dues 200 to 288, so no pair is equal and merges: 3000
    // tasks give 6000 candidates. The remainders make many tasks share a time; t0 and t97 both
    // start after one minute, so the key order matters too.
    for (int i = 0; i < 3000; ++i)
        tasks.append(taskWith(QStringLiteral("t%1").arg(i),
                              {.start = kNow + (i % 97 + 1) * kMinute, .due = kNow + (i % 89 + 200) * kMinute}));
    const QList<ReminderCandidate> candidates = build(ReminderSettings(1, 15, 5, 0, false, false, true), tasks);
    EXPECT_EQ(candidates.size(), 6000);
    EXPECT_TRUE(std::is_sorted(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.fireAt() != b.fireAt() ? a.fireAt() < b.fireAt() : utf16Less(a.key(), b.key());
    }));
}

} // namespace
