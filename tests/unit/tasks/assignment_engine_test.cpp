/*
 * Exercises the assignment engine on snapshots built in memory, so no test here opens a database.
 * A TemplateDraft supplies a valid template, a test bends a few of its fields, and build() turns
 * it into the template handed to the engine together with a snapshot of the term. Refused
 * deadlines arrive as FormatError and refused task edits as StateError, while validation and
 * planning return their problems as lists of texts. The texts are compared word for word, so a
 * change of wording in the engine must be repeated here.
 */
#include "assignment_fixture.h"

#include "domain/academic/school_time.h"

#include <functional>

namespace velorin::test {
namespace {

// Builds the snapshot of one course with no templates, instances or tasks. The parameters replace
// single parts of the default term, so a test names just what it varies. A course passed in must
// carry the id kCourse, because the snapshot is opened for that id whatever theCourse holds.
AssignmentSnapshot snapshotWith(QList<CalendarException> calendar = {},
                                std::optional<Semester> semester = std::nullopt,
                                std::optional<Course> theCourse = std::nullopt,
                                QList<SemesterPeriod> periods = fourPeriods())
{
    const Course c =
        theCourse.value_or(course(kCourse, QStringLiteral("MATH101"), QStringLiteral("高等数学")));
    return AssignmentSnapshot(AcademicSnapshot({semester.value_or(term())}, std::move(periods), {c},
                                               {}, {}, std::move(calendar), {}, {}, {}, {}, {}),
                              kCourse, {}, {}, {});
}

// ---- deadlines
// ------------------------------------------------------------------------------

struct DeadlineCase {
    const char* name;
    // Runs on a fresh default draft, so a row states just its difference from Friday 23:59 of the
    // following week.
    std::function<void(TemplateDraft&)> adjust;
    QList<CalendarException> calendar;
    qint64 week = 3; // due in week 4: Friday 2026-10-09 by the plain count
    QString date;    // expected deadline date and time, or
    // Rows that end after the date take this default. Refused rows pass {} here to reach the error
    // field, and that empty time is not read because the loop leaves the row before it calls
    // shanghai().
    QString time = QStringLiteral("23:59");
    // Selects the branch in the loop: an empty text means that a deadline is expected, any other
    // text that the engine must throw exactly this.
    QString error; // the expected refusal
};

// Switches the draft from the plain count to the policy that reads the school calendar. Rows with
// an empty lambda keep the fixed policy.
void teachingDay(TemplateDraft& d)
{
    d.policy = AssignmentCalendarPolicy::teachingDay;
}

// The fixed policy counts from the week-1 Monday and ignores calendar rows: week 3 plus offset 1
// is week 4, whose Monday is 2026-10-05 and Friday 2026-10-09. The teaching-day policy looks for
// the single date that counts as that week and weekday, then follows a move to a make-up day.
// Where the calendar leaves no date or several, the engine refuses and asks for an explicit one
// rather than picking.
TEST(AssignmentDeadlineTest, FollowsTheTemplateAndTheSchoolCalendar)
{
    // Expected when a week override leaves two dates for one week and weekday. With 2026-10-16
    // renumbered to week 4, both it and 2026-10-09 are the Friday of week 4.
    const QString notUnique =
        QStringLiteral("教学周与星期不能确定唯一来源日，请指定本次截止日期。");
    // Shared by two causes: the source day has no classes, or it runs the timetable of another
    // day. In the swap row 2026-10-09 follows 2026-10-11, so Friday's own classes have no day
    // left.
    const QString noMakeUp =
        QStringLiteral("该教学日停课或被替换，且没有明确补课日，请指定本次截止日期。");
    // Covers both ends of the term. Week 16 plus offset 1 asks for week 17 of 16, and week 1 plus
    // offset -1 asks for week 0.
    const QString beyond = QStringLiteral("截止周超出学期，请为这份作业指定日期或调整模板。");
    // Rows are filled by position: name, adjust, calendar, week, date, time, error. The two
    // teaching-day rows with week overrides differ in one entry: once 2026-10-09 is renumbered to
    // week 5, 2026-10-16 is the sole Friday of week 4 and the deadline is definite again.
    const QList<DeadlineCase> cases{
        {"fixed date", [](TemplateDraft&) {}, {}, 3, "2026-10-09"},
        {"fixed date ignores a day without classes",
         [](TemplateDraft&) {},
         {day("off", "2026-10-09", CalendarEffect::noClass)},
         3,
         "2026-10-09"},
        {"teaching day without calendar rows", teachingDay, {}, 3, "2026-10-09"},
        {"teaching day moves to its make-up day",
         teachingDay,
         {day("make-up", "2026-10-10", CalendarEffect::useDay, QStringLiteral("2026-10-09"))},
         3,
         "2026-10-10"},
        {"teaching day without classes and no make-up day",
         teachingDay,
         {day("off", "2026-10-09", CalendarEffect::noClass)},
         3,
         {},
         {},
         noMakeUp},
        {"deleted calendar rows do not count",
         teachingDay,
         {day("off", "2026-10-09", CalendarEffect::noClass, std::nullopt, std::nullopt, 2, kNow)},
         3,
         "2026-10-09"},
        {"teaching day that follows another day's timetable",
         teachingDay,
         {day("swap", "2026-10-09", CalendarEffect::useDay, QStringLiteral("2026-10-11"))},
         3,
         {},
         {},
         noMakeUp},
        {"two make-up days for one source day",
         teachingDay,
         {day("a", "2026-10-10", CalendarEffect::useDay, QStringLiteral("2026-10-09")),
          day("b", "2026-10-11", CalendarEffect::useDay, QStringLiteral("2026-10-09"))},
         3,
         {},
         {},
         QStringLiteral("来源日对应多个补课日，请指定本次截止日期。")},
        {"two Fridays counted as week 4",
         teachingDay,
         {day("w", "2026-10-16", CalendarEffect::notice, std::nullopt, 4)},
         3,
         {},
         {},
         notUnique},
        {"week overrides move the teaching Friday",
         teachingDay,
         {day("w5", "2026-10-09", CalendarEffect::notice, std::nullopt, 5),
          day("w4", "2026-10-16", CalendarEffect::notice, std::nullopt, 4)},
         3,
         "2026-10-16"},
        {"fixed date keeps the plain count despite overrides",
         [](TemplateDraft&) {},
         {day("w4", "2026-10-16", CalendarEffect::notice, std::nullopt, 4)},
         3,
         "2026-10-09"},
        {"end of a period",
         [](TemplateDraft& d) {
             // The draft starts with a time of 23:59, which has to be cleared because a template
             // takes either a time or a period with an edge.
             d.time.reset();
             d.period = 4;
             d.edge = QStringLiteral("end");
         },
         {},
         3,
         "2026-10-09",
         "11:40"},
        {"start of a period",
         [](TemplateDraft& d) {
             // Same period as in the row before; the edge alone moves the result from 11:40 back
             // to 10:55.
             d.time.reset();
             d.period = 4;
             d.edge = QStringLiteral("start");
         },
         {},
         3,
         "2026-10-09",
         "10:55"},
        {"a period that no longer exists",
         [](TemplateDraft& d) {
             // The snapshot holds the four default periods, so period 9 cannot be looked up.
             // deadline() reports this itself, as no validate() call comes before it.
             d.time.reset();
             d.period = 9;
             d.edge = QStringLiteral("end");
         },
         {},
         3,
         {},
         {},
         QStringLiteral("截止节次已不存在，请调整模板。")},
        {"deadline week after the last week", [](TemplateDraft&) {}, {}, 16, {}, {}, beyond},
        {"deadline week before the first week",
         [](TemplateDraft& d) { d.offset = -1; },
         {},
         1,
         {},
         {},
         beyond},
        {"same week, Sunday",
         [](TemplateDraft& d) {
             // Offset 0 and weekday 7 give the last day of the same week: Monday 2026-09-14 plus
             // six days is 2026-09-20.
             d.offset = 0;
             d.weekday = 7;
         },
         {},
         1,
         "2026-09-20"},
    };
    for (const DeadlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new draft for each row keeps the changes of one row out of the next.
        TemplateDraft draft;
        c.adjust(draft);
        const AssignmentSnapshot snapshot = snapshotWith(c.calendar);
        if (!c.error.isEmpty()) {
            // Returning without an exception is a failure too. ADD_FAILURE does not stop the test,
            // so the remaining rows still run, whereas an exception of another type is not caught
            // here and ends the test.
            try {
                AssignmentEngine::deadline(snapshot, draft.build(), c.week);
                ADD_FAILURE() << "no refusal";
            } catch (const FormatError& error) {
                EXPECT_EQ(error.text(), c.error);
            }
            continue;
        }
        EXPECT_EQ(AssignmentEngine::deadline(snapshot, draft.build(), c.week),
                  shanghai(c.date, c.time));
    }
}

// A valid week number is not enough to put a deadline in range. This semester counts its weeks
// from Monday 2026-09-14 but begins on 2026-09-16, so the Monday of week 1 lies two days before
// the start.
TEST(AssignmentDeadlineTest, DateOutsideTheSemesterIsRefused)
{
    // Classes start on Wednesday of week 1.
    const Semester late(header(QStringLiteral("sem-1")), QStringLiteral("2026 秋"),
                        QStringLiteral("2026-09-16"), QStringLiteral("2027-01-10"),
                        QStringLiteral("2026-09-14"), QStringLiteral("Asia/Shanghai"), 16);
    TemplateDraft draft;
    draft.offset = 0;
    draft.weekday = 1;
    try {
        AssignmentEngine::deadline(snapshotWith({}, late), draft.build(), 1);
        ADD_FAILURE() << "no refusal";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.text(),
                  QStringLiteral("计算的截止日期不在学期范围内，请指定本次截止日期。"));
    }
    // Wednesday of week 1 is the first day of the semester itself, which is accepted, so the lower
    // bound is inclusive.
    draft.weekday = 3;
    EXPECT_EQ(AssignmentEngine::deadline(snapshotWith({}, late), draft.build(), 1),
              shanghai(QStringLiteral("2026-09-16"), QStringLiteral("23:59")));
}

// The wall time is resolved in the semester's own zone. In Asia/Shanghai the same date and time
// would exist and there would be nothing to refuse.
TEST(AssignmentDeadlineTest, SkippedWallTimeIsRefusedWithTheSchoolTimeText)
{
    // A spring term in New York: 2027-03-14 02:30 does not exist.
    const Semester spring(header(QStringLiteral("sem-1")), QStringLiteral("2027 春"),
                          QStringLiteral("2027-03-01"), QStringLiteral("2027-06-27"),
                          QStringLiteral("2027-03-01"), QStringLiteral("America/New_York"), 17);
    TemplateDraft draft;
    // Week 2 begins on Monday 2027-03-08, so its Sunday is 2027-03-14, when the clocks go from
    // 02:00 straight to 03:00.
    draft.offset = 0;
    draft.weekday = 7;
    draft.time = QStringLiteral("02:30");
    // Taken from SchoolTime at run time, so this test holds no copy of the wording and checks just
    // that the engine passes it on unchanged.
    QString expected;
    try {
        SchoolTime::resolve(QStringLiteral("2027-03-14"), QStringLiteral("02:30"),
                            QStringLiteral("America/New_York"));
    } catch (const FormatError& error) {
        expected = error.text();
    }
    // Stops here if resolve() did not refuse. Otherwise the comparison further down would run
    // against an empty text and point at the wrong cause.
    ASSERT_FALSE(expected.isEmpty());
    try {
        AssignmentEngine::deadline(snapshotWith({}, spring), draft.build(), 2);
        ADD_FAILURE() << "no refusal";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.text(), expected);
    }
}

// ---- validation
// -----------------------------------------------------------------------------

TEST(AssignmentValidateTest, ReturnsEveryProblemInOrder)
{
    // validate() returns its findings as a list rather than throwing at the first. The order
    // checked here is ownership before archive state, and text length before weeks before offset
    // and weekday.
    const QString owner = QStringLiteral("作业模板的课程归属不匹配。");
    const QString archived = QStringLiteral("请先恢复课程和学期再修改作业。");
    const QString length = QStringLiteral("标题需为 1–120 字，备注最多 2,000 字。");
    const QString braces = QStringLiteral("模板只支持 {week} 占位符，请移除其他花括号表达式。");
    const QString weeksText = QStringLiteral("请选择学期范围内的有效作业周。");
    const QString offsets = QStringLiteral("截止周偏移需为 -60–60，星期需为 1–7。");
    // One text for three faults: a period number outside the timetable, a missing edge and an
    // unknown edge.
    const QString periodText = QStringLiteral("请选择本学期已有节次及开始/结束时刻。");
    // Also the answer when a time and a period are both set.
    const QString timeText = QStringLiteral("固定截止时间请填写 HH:mm。");
    // Makes an adjust function for a given period. The inner lambda copies number because it runs
    // later, in the loop, after this call has returned.
    const auto periodEnd = [](qint64 number) {
        return [number](TemplateDraft& d) {
            d.time.reset();
            d.period = number;
            d.edge = QStringLiteral("end");
        };
    };

    struct Case {
        const char* name;
        std::function<void(TemplateDraft&)> adjust;
        // The complete list in order, so an unexpected extra problem fails the row just as a
        // missing one does. Empty means that the template is accepted.
        QStringList expected;
        // An empty optional here or in semester keeps the default of snapshotWith(), so just the
        // rows about archived records fill them.
        std::optional<Course> theCourse = std::nullopt;
        std::optional<Semester> semester = std::nullopt;
    };
    const QList<Case> cases{
        {"acceptable", [](TemplateDraft&) {}, {}},
        {"acceptable at the limits",
         [](TemplateDraft& d) {
             // Title and notes sit exactly on their limits. QString counts UTF-16 units, and each
             // of these characters takes one, so 120 characters are a length of 120.
             d.title = QString(120, u'题');
             d.notes = QString(2000, u'注');
             d.weeks = {1, 16};
             // Week 1 with this offset would be due long before the term, yet the template passes.
             // Whether a given week finds a deadline is left to deadline().
             d.offset = -60;
             d.weekday = 7;
         },
         {}},
        {"another owner", [](TemplateDraft& d) { d.owner = kOtherUser; }, {owner}},
        {"another course",
         [](TemplateDraft& d) { d.courseId = QStringLiteral("course-2"); },
         {owner}},
        {"archived course",
         [](TemplateDraft&) {},
         {archived},
         course(kCourse, "MATH101", "高等数学", "sem-1", 1, kNow)},
        {"archived semester",
         [](TemplateDraft&) {},
         {archived},
         std::nullopt,
         term("sem-1", 1, "2026-09-14", "2027-01-10", 16, "Asia/Shanghai", kNow)},
        {"blank title", [](TemplateDraft& d) { d.title = QStringLiteral(" \u3000"); }, {length}},
        {"long title", [](TemplateDraft& d) { d.title = QString(121, u'题'); }, {length}},
        {"long notes", [](TemplateDraft& d) { d.notes = QString(2001, u'注'); }, {length}},
        {"other brace expression",
         [](TemplateDraft& d) {
             // The valid placeholder in the notes does not make up for the unknown one in the
             // title.
             d.title = QStringLiteral("第{x}周");
             d.notes = QStringLiteral("{week}");
         },
         {braces}},
        {"braces split between title and notes",
         [](TemplateDraft& d) {
             // Title and notes are checked one at a time. Joined together these two would form
             // {week} and the stray braces would go unnoticed.
             d.title = QStringLiteral("习题{wee");
             d.notes = QStringLiteral("k}");
         },
         {braces}},
        // Only the ASCII braces are template syntax; full-width ones are plain text.
        {"full-width braces",
         [](TemplateDraft& d) { d.title = QStringLiteral("第\uFF5Bweek\uFF5D周作业"); },
         {}},
        {"full-width closing brace in the notes",
         [](TemplateDraft& d) { d.notes = QStringLiteral("{week}\uFF5D"); },
         {}},
        {"full-width braces beside a stray one",
         [](TemplateDraft& d) { d.title = QStringLiteral("\uFF5B第{week}周\uFF5D}"); },
         {braces}},
        {"no weeks", [](TemplateDraft& d) { d.weeks = {}; }, {weeksText}},
        {"week beyond the term",
         [](TemplateDraft& d) {
             // One week out of range is enough, although week 1 is valid.
             d.weeks = {1, 17};
         },
         {weeksText}},
        {"week zero", [](TemplateDraft& d) { d.weeks = {0}; }, {weeksText}},
        {"offset too far", [](TemplateDraft& d) { d.offset = 61; }, {offsets}},
        {"weekday zero", [](TemplateDraft& d) { d.weekday = 0; }, {offsets}},
        {"period of the term", periodEnd(4), {}},
        {"period 9 of an 8-period day", periodEnd(9), {periodText}},
        {"period without edge",
         [](TemplateDraft& d) {
             d.time.reset();
             d.period = 2;
         },
         {periodText}},
        {"period with an unknown edge",
         [](TemplateDraft& d) {
             d.time.reset();
             d.period = 2;
             d.edge = QStringLiteral("middle");
         },
         {periodText}},
        {"malformed time", [](TemplateDraft& d) { d.time = QStringLiteral("24:00"); }, {timeText}},
        {"time and period", [](TemplateDraft& d) { d.period = 2; }, {timeText}},
        {"several problems together",
         [](TemplateDraft& d) {
             // The empty title, the empty week list and a weekday one past Sunday are reported
             // side by side, so one fault does not hide the next.
             d.title = QString();
             d.weeks = {};
             d.weekday = 8;
         },
         {length, weeksText, offsets}},
        {"deleted template: ownership and archive only",
         [](TemplateDraft& d) {
             // With deletedAt set, the empty title and weeks go unreported. The other owner and
             // the archived course still count.
             d.deletedAt = kNow;
             d.owner = kOtherUser;
             d.title = QString();
             d.weeks = {};
         },
         {owner, archived},
         course(kCourse, "MATH101", "高等数学", "sem-1", 1, kNow)},
    };
    // Replaces the four default periods with eight: n = 1 gives 08:00 to 08:45 and n = 8 gives
    // 15:00 to 15:45. arg() pads the hour to two digits to keep the HH:mm form.
    QList<SemesterPeriod> eight;
    for (qint64 n = 1; n <= 8; ++n)
        eight.append(period(n, QStringLiteral("%1:00").arg(7 + n, 2, 10, QLatin1Char('0')),
                            QStringLiteral("%1:45").arg(7 + n, 2, 10, QLatin1Char('0'))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemplateDraft draft;
        c.adjust(draft);
        const AssignmentSnapshot snapshot = snapshotWith({}, c.semester, c.theCourse, eight);
        EXPECT_EQ(AssignmentEngine::validate(snapshot, draft.build()), c.expected);
    }
}

// The match is case-sensitive and repeated: both {week} become 12 while {Week} stays. Full-width
// braces are left as they are, in line with what validate() accepts as plain text.
TEST(AssignmentEngineTest, RenderReplacesOnlyTheWeekPlaceholder)
{
    EXPECT_EQ(AssignmentEngine::render(QStringLiteral("{week}-{week} {Week}"), 12),
              QStringLiteral("12-12 {Week}"));
    EXPECT_EQ(AssignmentEngine::render(QString(), 3), QString());
    EXPECT_EQ(AssignmentEngine::render(QStringLiteral("第\uFF5Bweek\uFF5D周 {week}"), 3),
              QStringLiteral("第\uFF5Bweek\uFF5D周 3"));
}

// The instance stands for week 2, but its task id belongs to no task in the snapshot. The plan
// must report that as an error and become invalid.
TEST(AssignmentEngineTest, InstanceWhoseTaskIsMissingBlocksThePlan)
{
    FakeClock clock(kNow);
    FakeIdSource ids;
    const AssignmentTemplate stored = TemplateDraft{}.build();
    const AssignmentInstance orphan(header(QStringLiteral("inst-2")), kCourse,
                                    QStringLiteral("elsewhere"), kTemplate, 2, 1, JsonObject{}, {});
    const AssignmentSnapshot base = snapshotWith();
    // Reuses the academic part and adds the template and the instance. The last list, the tasks,
    // stays empty, which is what leaves the link dangling.
    const AssignmentSnapshot snapshot(base.academic(), kCourse, {stored}, {orphan}, {});
    // The draft is the stored template at the same revision, so no revision error can mix into the
    // list.
    const AssignmentPlan plan = AssignmentEngine(clock, ids).prepare(snapshot, stored);
    EXPECT_EQ(plan.errors, QStringList({"第 2 周关联任务缺失，请重新读取。"}));
    EXPECT_FALSE(plan.valid());
}

// ---- task edits
// -----------------------------------------------------------------------------

VeloTask assignmentTask(const QString& title, std::optional<qint64> due, qint64 revision = 1,
                        TaskCategory category = TaskCategory::assignment,
                        std::optional<QString> courseId = kCourse)
{
    // The id is the same at each revision, so two calls can stand for the stored and the edited
    // state of one task.
    return VeloTask(QStringLiteral("task-1"), title, QStringLiteral("备注"), category,
                    TaskStatus::todo, due, std::nullopt, std::nullopt, 1'000, 1'000 + revision,
                    std::nullopt, kUser, std::move(courseId), revision);
}

// An instance at revision 3 for task-1. Its base values equal those of assignmentTask() with the
// title 第2周习题 and the due time 5'000.
AssignmentInstance linkedInstance(QStringList overridden = {},
                                  std::optional<qint64> deletedAt = std::nullopt,
                                  std::optional<QString> templateId = kTemplate)
{
    // Template id, source week and base template revision are present together or absent together.
    // Passing no template id gives the detached form.
    const bool linked = templateId.has_value();
    return AssignmentInstance(
        header(QStringLiteral("inst-1"), 3, deletedAt), kCourse, QStringLiteral("task-1"),
        templateId, linked ? std::optional<qint64>(2) : std::nullopt,
        linked ? std::optional<qint64>(1) : std::nullopt,
        JsonObject{{"title", "第2周习题"}, {"notes", "备注"}, {"due_at", 5'000}},
        std::move(overridden));
}

// Without a stored task and instance the engine makes a new instance at revision 1, with the next
// id from the source. Its base is taken from the task, so nothing is overridden, and it names no
// template.
TEST(AssignmentEditTest, HandMadeAssignmentGetsANewInstanceEqualToTheTask)
{
    FakeClock clock(kNow);
    FakeIdSource ids(QStringLiteral("new-"));
    const VeloTask task = assignmentTask(QStringLiteral("读书报告"), 9'000);
    const AssignmentInstance instance =
        AssignmentEngine(clock, ids).editedInstance(task, std::nullopt, std::nullopt);
    EXPECT_EQ(instance.id(), QStringLiteral("new-1"));
    EXPECT_EQ(instance.meta().revision(), 1);
    EXPECT_EQ(instance.meta().createdAt(), kNow);
    EXPECT_EQ(instance.meta().userId(), kUser);
    EXPECT_EQ(instance.courseId(), kCourse);
    EXPECT_EQ(instance.taskId(), task.id());
    EXPECT_FALSE(instance.templateId());
    EXPECT_EQ(instance.baseValues(),
              (JsonObject{{"title", "读书报告"}, {"notes", "备注"}, {"due_at", 9'000}}));
    EXPECT_TRUE(instance.overriddenFields().isEmpty());
}

// A field becomes overridden when the edit changes it from the stored task. Here due_at goes from
// 5'000 to 7'000, while the title is the same before and after.
TEST(AssignmentEditTest, ChangedFollowedFieldsBecomeOverridden)
{
    FakeClock clock(kNow);
    FakeIdSource ids;
    const AssignmentEngine engine(clock, ids);
    const VeloTask stored = assignmentTask(QStringLiteral("第2周习题"), 5'000, 1);
    const VeloTask edited = assignmentTask(QStringLiteral("第2周习题"), 7'000, 2);
    const AssignmentInstance instance =
        engine.editedInstance(edited, stored, linkedInstance({QStringLiteral("title")}));
    // One step on from revision 3 in linkedInstance(). The task counts its own revisions, here
    // from 1 to 2.
    EXPECT_EQ(instance.meta().revision(), 4);
    EXPECT_EQ(instance.meta().updatedAt(), kNow);
    EXPECT_EQ(instance.templateId(), kTemplate);
    EXPECT_EQ(instance.sourceWeek(), 2);
    // "title" was changed back earlier and stays overridden; "due_at" has just
    // been changed.
    EXPECT_EQ(instance.overriddenFields(), QStringList({"title", "due_at"}));
    // The base still holds the template's due_at of 5'000. Overwritten with 7'000 it would lose
    // the value that the override departs from.
    EXPECT_EQ(instance.baseValues(), linkedInstance().baseValues());
    // An update keeps the instance id, so the id source must not be asked.
    EXPECT_TRUE(ids.issued().isEmpty());

    // A detached instance keeps its base equal to the task.
    const AssignmentInstance detached =
        engine.editedInstance(edited, stored, linkedInstance({}, std::nullopt, std::nullopt));
    EXPECT_EQ(detached.baseValues(), AssignmentEngine::taskValues(edited));
    EXPECT_TRUE(detached.overriddenFields().isEmpty());
}

// The first three rows change one thing each about the task. The last changes neither course nor
// category: an edit against a deleted instance is refused with the same text.
TEST(AssignmentEditTest, LinkedTaskKeepsItsCourseAndCategory)
{
    FakeClock clock(kNow);
    FakeIdSource ids;
    const AssignmentEngine engine(clock, ids);
    const VeloTask stored = assignmentTask(QStringLiteral("题"), std::nullopt);
    const QList<std::pair<const char*, std::pair<VeloTask, AssignmentInstance>>> cases{
        {"another course",
         {assignmentTask(QStringLiteral("题"), std::nullopt, 2, TaskCategory::assignment,
                         QStringLiteral("course-2")),
          linkedInstance()}},
        {"no course",
         {assignmentTask(QStringLiteral("题"), std::nullopt, 2, TaskCategory::assignment,
                         std::nullopt),
          linkedInstance()}},
        {"another category",
         {assignmentTask(QStringLiteral("题"), std::nullopt, 2, TaskCategory::study),
          linkedInstance()}},
        {"deleted instance",
         {assignmentTask(QStringLiteral("题"), std::nullopt, 2), linkedInstance({}, kNow)}},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        try {
            engine.editedInstance(input.first, stored, input.second);
            ADD_FAILURE() << "no refusal";
        } catch (const StateError& error) {
            EXPECT_EQ(error.text(), QStringLiteral("课程作业的课程和分类不能更改。"));
        }
    }
}

} // namespace
} // namespace velorin::test
