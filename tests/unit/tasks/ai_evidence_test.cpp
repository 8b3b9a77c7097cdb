/*
 * Checks how a task's time follows from the edges of a course session, when a stored schedule
 * fingerprint still matches a snapshot, and how a map of changes becomes a checked edit of a task.
 * The current time is passed in as an argument, so limits can be tested to the millisecond around
 * kNow. Refused edits are reported by exception; prepareText() turns both outcomes into text,
 * which lets one table hold accepted and refused cases. The comparison of whole tasks, used to
 * check an edit's original, has its own test at the end.
 */
#include "task_fixture.h"

#include "domain/ai/ai_evidence_context.h"

namespace velorin::test {
namespace {

TEST(AiCourseContextTest, TaskTimeCountsFromTheSessionEdge)
{
    // No offset is given here, and the first expectation shows that this means zero: the time is
    // the session's start itself.
    AiCourseContext context{.semesterId = "sem-1", .courseId = "c1", .sessionStart = kSessionStart,
                            .sessionEnd = kSessionEnd, .timing = AiCourseTiming::beforeStart};
    EXPECT_EQ(context.taskTime(), kSessionStart);
    context.offsetMinutes = 30;
    // Before the start the offset is subtracted: 30 minutes gives a time half an hour earlier than
    // the session.
    EXPECT_EQ(context.taskTime(), kSessionStart - 30 * kMinute);
    context.timing = AiCourseTiming::afterEnd;
    context.offsetMinutes = 10080;
    // After the end it is added, and counted from the other edge: 10080 minutes are 7 × 24 × 60,
    // exactly seven days.
    EXPECT_EQ(context.taskTime(), kSessionEnd + 7 * kDay);
    EXPECT_EQ(fieldLabel(AiCourseTiming::beforeStart), QStringLiteral("截止"));
    EXPECT_EQ(phrase(AiCourseTiming::afterEnd), QStringLiteral("下课后"));
    EXPECT_EQ(aiCourseTimingFromValue(QStringLiteral("after_end")), AiCourseTiming::afterEnd);
    // Only the full stored value is recognised; a mere beginning of it gives no timing instead of
    // the nearest one.
    EXPECT_EQ(aiCourseTimingFromValue(QStringLiteral("after")), std::nullopt);
}

TEST(AiCourseContextTest, AnyScheduleChangeOfItsSemesterAndNoOtherBreaksTheMatch)
{
    const Course math = course("c1", "MATH101", "高等数学");
    const Course other = course("c9", "ART101", "美术", "sem-9");
    const CourseSession session = manualSession("s1", "c1", 1);
    // The snapshot holds two semesters so that a change can fall outside the one the context
    // names: c1 belongs to sem-1, c9 to sem-9.
    const AcademicSnapshot base = AcademicSnapshot(
        {term(), term("sem-9", 1, "2026-09-14", "2027-01-10", 16, "Asia/Shanghai", std::nullopt, "其他")},
        fourPeriods(), {math, other}, {}, {rule("r1", "c1", 1, weeks(1, 4))}, {}, {session}, {}, {},
        {}, {});
    const AiCourseContext context{.semesterId = "sem-1", .courseId = "c1",
                                  .scheduleFingerprint = base.scheduleFingerprint("sem-1")};
    // The unchanged snapshot has to match first, otherwise the false results below would prove
    // nothing.
    EXPECT_TRUE(context.matches(base));

    struct Case {
        const char* name;
        AcademicSnapshot::Changes changes;
        bool matches;
    };
    // The first five cases each touch something the schedule of sem-1 depends on, down to a period
    // starting at 08:05 or a course's name. The last passes math unchanged and renames only c9, so
    // the fingerprint of sem-1 must stay the same.
    const Case cases[] = {
        {"course renamed", {.courses = QList<Course>{course("c1", "MATH101", "数学分析", "sem-1", 2), other}}, false},
        {"session soft-deleted",
         {.sessions = QList<CourseSession>{manualSession("s1", "c1", 1, kNow)}}, false},
        {"new calendar day", {.exceptions = QList<CalendarException>{day("d1", "2026-10-01", CalendarEffect::noClass)}}, false},
        {"rule changed", {.rules = QList<CourseRule>{rule("r1", "c1", 2, weeks(1, 4), 1, 2, 2)}}, false},
        {"period moved", {.periods = QList<SemesterPeriod>{period(1, "08:05", "08:50"), period(2, "08:55", "09:40")}}, false},
        {"course of another semester renamed",
         {.courses = QList<Course>{math, course("c9", "ART101", "油画", "sem-9", 2)}}, true},
    };
    // Each case starts again from base, so changes do not add up from one case to the next.
    for (const Case& c : cases)
        EXPECT_EQ(context.matches(base.copyWith(c.changes)), c.matches) << c.name;
}

// A plain task starting at kNow + 1 h and ending at kNow + 2 h, due in a day.
VeloTask timedTask()
{
    // The due time stands before the start and the end in the argument list.
    return VeloTask(QStringLiteral("t1"), QStringLiteral("读书"), QStringLiteral("第一章"),
                    TaskCategory::study, TaskStatus::todo, kNow + kDay, kNow + kHour,
                    kNow + 2 * kHour, kNow - kDay, kNow - kDay, std::nullopt, kUser, std::nullopt, 1);
}

// Gives the refusal's text, or a marker when the edit is accepted. Only StateError is caught; any
// other exception escapes and fails the test.
QString prepareText(const VeloTask& task, const RowMap& changes, qint64 now = kNow)
{
    try {
        AiTaskEdit::prepare(task, changes, now);
    } catch (const StateError& error) {
        return error.text();
    }
    return QStringLiteral("<done>");
}

TEST(AiTaskEditTest, PrepareMergesTheChangesAndKeepsTheirOrder)
{
    const AiTaskEdit edit = AiTaskEdit::prepare(
        timedTask(),
        {{"due_at", kNow + 2 * kDay}, {"title", QStringLiteral("读书")}, {"notes", QStringLiteral("第二章")},
         {"status", QStringLiteral("doing")}},
        kNow);
    // The title was passed with the value it already has, so it does not count as a change. The
    // remaining keys keep the order in which they were given.
    EXPECT_EQ(edit.changedKeys(), QStringList({"due_at", "notes", "status"}));
    EXPECT_EQ(edit.task().dueAt(), kNow + 2 * kDay);
    EXPECT_EQ(edit.task().notes(), QStringLiteral("第二章"));
    EXPECT_EQ(edit.task().status(), TaskStatus::doing);
    // Preparing an edit leaves the revision alone, even though three fields differ.
    EXPECT_EQ(edit.task().revision(), 1);
    EXPECT_TRUE(sameAiTask(edit.original(), timedTask()));
}

TEST(AiTaskEditTest, PrepareRefusesUnknownKeysBadWindowsAndPastTimes)
{
    // A task whose due time already lies in the past.
    const VeloTask late = VeloTask::fromMap([] {
        // Only the due time is moved back; the start and end stay ahead of kNow, so the window
        // remains valid.
        RowMap row = timedTask().toMap();
        row.insert(QStringLiteral("due_at"), kNow - kDay);
        return row;
    }());
    const QString endText = QStringLiteral("修改后结束时间必须晚于开始时间。请同时明确开始和结束；不会自动平移未提及的时间。");
    struct Case {
        const char* name;
        VeloTask task;
        RowMap changes;
        QString expected;
    };
    // Keys are checked before times: the unknown key wins although a past due time is listed
    // first. A value equal to the task's own is no change, so repeating a past due time passes.
    // The window is checked on the merged task, which is why moving the end alone to kNow + 1 h −
    // 1 ms fails against the unchanged start. New times must lie strictly after now: kNow is
    // refused, kNow + 1 accepted. With several past times, the first one listed picks the message.
    const Case cases[] = {
        {"repeating a past due time", late, {{"due_at", kNow - kDay}, {"title", QStringLiteral("读书")}}, "<done>"},
        {"unknown key before anything else",
         late,
         {{"due_at", kNow - 1}, {"category", QStringLiteral("club")}},
         QStringLiteral("不支持修改这些任务字段。")},
        {"course key", timedTask(), {{"course_id", QStringLiteral("c1")}}, QStringLiteral("不支持修改这些任务字段。")},
        {"end moved before the unchanged start", timedTask(), {{"end_at", kNow + kHour - 1}}, endText},
        {"end equal to start", timedTask(), {{"end_at", kNow + kHour}}, endText},
        {"start cleared under an end", timedTask(), {{"start_at", QVariant()}}, endText},
        {"end on a task without start", plainTodo("t"), {{"end_at", kNow + kHour}}, endText},
        {"due at the current millisecond",
         timedTask(),
         {{"due_at", kNow}},
         QStringLiteral("新的截止时间已经过去，请重新描述。")},
        {"due cleared", late, {{"due_at", QVariant()}}, "<done>"},
        {"first changed time decides",
         timedTask(),
         {{"due_at", kNow - 1}, {"start_at", kNow - 2 * kHour}, {"end_at", kNow - kHour}},
         QStringLiteral("新的截止时间已经过去，请重新描述。")},
        {"start in the past",
         timedTask(),
         {{"start_at", kNow - kHour}, {"due_at", kNow - 1}},
         QStringLiteral("新的开始时间已经过去，请重新描述。")},
        {"end in the past",
         plainTodo("t"),
         {{"start_at", kNow - 2 * kHour}, {"end_at", kNow}},
         QStringLiteral("新的开始时间已经过去，请重新描述。")},
        {"one millisecond ahead", timedTask(), {{"due_at", kNow + 1}}, "<done>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prepareText(c.task, c.changes), c.expected) << c.name;
}

TEST(AiTaskEditTest, SameTaskComparesEveryColumnAndTheInstanceRevision)
{
    const VeloTask task = assignmentTask("t", "c1", instanceOf("i", "c1", "t"));
    EXPECT_TRUE(sameAiTask(task, task));
    EXPECT_FALSE(sameAiTask(task, task.withAssignment(instanceOf("i", "c1", "t", std::nullopt, kUser, 2))));
    EXPECT_FALSE(sameAiTask(task, task.withAssignment(std::nullopt)));
    // Two tasks built separately are equal, so the comparison goes by value and not by object.
    EXPECT_TRUE(sameAiTask(plainTodo("t"), plainTodo("t")));
    // The status is the same as before; the time passed with it is enough to make the tasks
    // differ.
    EXPECT_FALSE(sameAiTask(plainTodo("t"), plainTodo("t").withStatus(TaskStatus::todo, kNow - kDay)));
    EXPECT_FALSE(sameAiTask(reviewTask("t"), plainTodo("t")));
}

} // namespace
} // namespace velorin::test
