// The course import planner against small snapshots of the sem-1 term (16 weeks, periods 1-4).

#include "domain/imports/course_import_planner.h"
#include "domain/imports/ovu_exam_import.h"
#include "models/imports/school_import.h"
#include "import_fixtures.h"
#include "platform/errors.h"
#include "support/academic/academic_builders.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// The row builders below pass their values by position, so the order here must match the order of
// their value lists.
const QStringList kCourseColumns{"course_code", "course_name", "teacher", "color"};
const QStringList kRuleColumns{"rule_key",   "course_code", "weekday",      "start_period",
                               "end_period", "weeks",       "session_type", "location"};

// The values agree with the term that term() builds, so a request using the default raises no
// template issue. The order matters to the test that removes timezone by index 4.
QList<ImportRow> metaRows(const QString& name = QStringLiteral("2026 秋"))
{
    const QStringList columns{"key", "value"};
    return {ImportRow(2, columns, {"template_type", "course"}), ImportRow(3, columns, {"template_version", "1"}),
            ImportRow(4, columns, {"semester_name", name}), ImportRow(5, columns, {"week1_monday", "2026-09-14"}),
            ImportRow(6, columns, {"timezone", "Asia/Shanghai"})};
}

// The default teacher and colour agree with what course() stores: the first planner test counts a
// row built from them as unchanged. Change one side alone and that row becomes an update.
ImportRow courseRow(int row, const QString& code, const QString& name, const QString& teacher = "王老师",
                    const QString& color = "#5c9273")
{
    return ImportRow(row, kCourseColumns, {code, name, teacher, color});
}

// Cells are text, as they are in an import row, so a test can pass values like "3.5", "x" or "8"
// that a typed builder would not allow. The defaults describe weekday 1, periods 1 to 2, weeks 1
// to 4.
ImportRow ruleRow(int row, const QString& key, const QString& code, const QString& weekday = "1",
                  const QString& start = "1", const QString& end = "2", const QString& weeks = "1-4",
                  const QString& type = "lecture", const QString& location = "A101")
{
    return ImportRow(row, kRuleColumns, {key, code, weekday, start, end, weeks, type, location});
}

// Aims at the stored sem-1 and leaves the other request fields at their defaults: no new semester,
// no new periods, no supplement, and deleted rules are not restored.
CourseImportRequest request(QList<ImportRow> courses, QList<ImportRow> rules, QList<ImportRow> meta = metaRows())
{
    CourseImportRequest request;
    request.targetSemesterId = QStringLiteral("sem-1");
    request.draft = CourseImportDraft("hash", std::move(meta), std::move(courses), std::move(rules), {});
    return request;
}

class CourseImportPlannerTest : public ::testing::Test {
protected:
    // A new planner for each call, so two previews in one test share only the fixture's clock and
    // id source. Whatever the second one knows of the first must come through the snapshot.
    CourseImportPlan prepare(const AcademicSnapshot& snapshot, const CourseImportRequest& request)
    {
        return CourseImportPlanner(clock, ids).prepare(snapshot, request);
    }

    FakeClock clock{kNow};
    FakeIdSource ids;
};

} // namespace

TEST(CourseImportWeeks, AcceptsRangesAndListsWithinTheTerm)
{
    struct Case {
        QString text;
        std::optional<QList<qint64>> weeks;
    };
    // The result is sorted and without duplicates, so "5,1,1" gives 1 and 5. One bad part refuses
    // the whole text: "1," has an empty last part, "3-1" runs backwards, and 0 and 17 lie outside
    // a term of 16 weeks.
    const QList<Case> cases{
        {"1-3,5", QList<qint64>{1, 2, 3, 5}},
        {" 1 - 3 , 5 ", QList<qint64>{1, 2, 3, 5}},
        {"5,1,1", QList<qint64>{1, 5}},
        {"16", QList<qint64>{16}},
        {"3-1", std::nullopt},
        {"0", std::nullopt},
        {"17", std::nullopt},
        {"100", std::nullopt},
        {"1-3;5", std::nullopt},
        {"", std::nullopt},
        {"1,", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CourseImportPlanner::weeks(c.text, 16), c.weeks) << c.text.toStdString();
}

TEST_F(CourseImportPlannerTest, NewChangedUnchangedRestoredAndKeptRecords)
{
    const qint64 deletedAt = kNow - 1000;
    // Each record has its part: c1 and r1 equal the file, c2 and r2 differ from it, r3 is deleted,
    // and c3 with its rule r9 is not mentioned in the file.
    const AcademicSnapshot snapshot(
        {term()}, fourPeriods(),
        {course("c1", "MATH101", "高等数学"), course("c2", "PHY102", "大学物理"), course("c3", "CHEM", "化学")},
        {page("p1", "c1")},
        {rule("r1", "c1", 1, weeks(1, 4)), rule("r2", "c2", 2, weeks(1, 4)),
         rule("r3", "c2", 3, weeks(1, 4), 1, 2, 2, true, deletedAt), rule("r9", "c3", 4, weeks(1, 4))},
        {}, {}, {}, {}, {}, {});
    // PHY102 gets a new name, r2 a new room, and NEW1 is unknown to the snapshot with teacher and
    // colour left blank. r3 repeats its stored weekday, so only its deletion sets it apart.
    CourseImportRequest input = request(
        {courseRow(2, "MATH101", "高等数学"), courseRow(3, "PHY102", "大学物理（下）"), courseRow(4, "NEW1", "新课", "", "")},
        {ruleRow(2, "r1", "MATH101"), ruleRow(3, "r2", "PHY102", "2", "1", "2", "1-4", "lecture", "B202"),
         ruleRow(4, "r3", "PHY102", "3"), ruleRow(5, "n1", "NEW1", "5", "3", "4", "1,3")});

    const CourseImportPlan skipped = prepare(snapshot, input);
    ASSERT_TRUE(skipped.issues.isEmpty()) << skipped.issues.first().text().toStdString();
    EXPECT_EQ(skipped.unchangedCourses, 1);
    ASSERT_EQ(skipped.courseChanges.size(), 2);
    EXPECT_EQ(skipped.courseChanges[0].before->id(), "c2");
    EXPECT_EQ(skipped.courseChanges[0].after.name(), "大学物理（下）");
    // An update keeps the stored id and moves the revision on.
    EXPECT_EQ(skipped.courseChanges[0].after.meta().revision(), 2);
    EXPECT_FALSE(skipped.courseChanges[1].before.has_value());
    EXPECT_EQ(skipped.courseChanges[1].after.color(), CourseImportPlanner::defaultColor("NEW1"));
    // Only the created course gets a page. PHY102 has none in the snapshot either, but an update
    // does not add one.
    ASSERT_EQ(skipped.newPages.size(), 1);
    EXPECT_EQ(skipped.newPages[0].courseId(), skipped.courseChanges[1].after.id());
    EXPECT_EQ(skipped.unchangedRules, 1);
    ASSERT_EQ(skipped.ruleChanges.size(), 2); // r2 moved, n1 new; r3 deleted and skipped
    EXPECT_EQ(skipped.ruleChanges[0].after.location(), "B202");
    EXPECT_EQ(skipped.ruleChanges[1].after.weeks(), (QList<qint64>{1, 3}));
    // A deleted rule named by the file is listed here instead of among the changes, so the preview
    // can offer to restore it.
    ASSERT_EQ(skipped.deletedRules.size(), 1);
    EXPECT_EQ(skipped.deletedRules[0].id(), "r3");
    // The rule missing from the file stays as it is.
    EXPECT_TRUE(std::any_of(skipped.snapshot.rules().begin(), skipped.snapshot.rules().end(),
                            [](const CourseRule& r) { return r.id() == "r9" && r.meta().isLive(); }));
    // Four weeks of r1, r2 and r9 (left alone by the file) plus two of n1.
    EXPECT_EQ(skipped.addedSessions(), 14);
    // The snapshot holds no sessions yet, so those of the unchanged r1 and of the untouched r9
    // count as added too.
    EXPECT_EQ(skipped.ruleSessionCount, 14);
    EXPECT_EQ(skipped.summary, skipped.summaryText());
    EXPECT_EQ(skipped.summary, "课程：新增 1，更新 1，不变 1\n规则：新增 1，更新/恢复 1，不变 1\n"
                               "课次：新增 14，更新 0，恢复 0，基准取消 0");
    EXPECT_EQ(skipped.importDraft.ruleRows()[3].value("weeks"), "1,3");
    // The fingerprint is that of the snapshot before the import, not of the planned state.
    EXPECT_EQ(skipped.scheduleFingerprint, snapshot.scheduleFingerprint("sem-1"));

    input.restoreDeletedRules = true;
    const CourseImportPlan restored = prepare(snapshot, input);
    // Changes follow the order of the file's rows: r2, r3, n1. That is why the restored rule sits
    // at index 1.
    ASSERT_EQ(restored.ruleChanges.size(), 3);
    const CourseRule& back = restored.ruleChanges[1].after;
    EXPECT_EQ(back.id(), "r3");
    EXPECT_EQ(back.meta().revision(), 3);
    EXPECT_TRUE(back.meta().isLive());
    EXPECT_TRUE(back.enabled());
    // The 14 sessions from before plus the four weeks of r3.
    EXPECT_EQ(restored.addedSessions(), 18);
}

TEST_F(CourseImportPlannerTest, CoursesMatchOnlyLiveCoursesOfTheTargetSemester)
{
    // CHEM is archived: its row and its rules are refused. BIO was deleted (not in the
    // snapshot), so its code makes a new course.
    const AcademicSnapshot snapshot({term()}, fourPeriods(), {course("c1", "CHEM", "化学", "sem-1", 1, kNow)}, {},
                                    {}, {}, {}, {}, {}, {}, {});
    const CourseImportPlan plan = prepare(
        snapshot, request({courseRow(2, "CHEM", "化学"), courseRow(3, "BIO", "生物")}, {ruleRow(2, "k1", "CHEM")}));
    EXPECT_EQ(plan.issues, (QList<ImportIssue>{
                               ImportIssue("课程", 2, "course_code", "此课程已归档，请先在 App 中恢复课程。"),
                               ImportIssue("上课规则", 2, "course_code",
                                           "找不到此学期的有效课程：CHEM。请在「课程」表添加或先恢复已归档课程。"),
                           }));
    // The new BIO course is still planned beside the issues; it is the sessions that are not
    // generated as long as an issue stands.
    ASSERT_EQ(plan.courseChanges.size(), 1);
    EXPECT_FALSE(plan.courseChanges[0].before.has_value());
    EXPECT_TRUE(plan.sessionChanges.isEmpty());
    EXPECT_EQ(plan.ruleSessionCount, 0);
}

TEST_F(CourseImportPlannerTest, ColoursAreNormalisedKeptOrDerivedFromTheCode)
{
    const AcademicSnapshot snapshot = snapshotOf({course("c1", "MATH101", "高等数学")}, {});
    // Three ways to a colour: a blank cell for a stored course keeps the stored one, a given value
    // is written in upper case, and a blank cell for a new course is derived from its code.
    const CourseImportPlan plan =
        prepare(snapshot, request({courseRow(2, "MATH101", "高等数学", "王老师", ""), courseRow(3, "A", "甲", "", "#abcdef"),
                                   courseRow(4, "B", "乙", "", "")},
                                  {}));
    ASSERT_TRUE(plan.issues.isEmpty());
    EXPECT_EQ(plan.unchangedCourses, 1); // stored #5c9273 kept, case ignored
    ASSERT_EQ(plan.courseChanges.size(), 2);
    EXPECT_EQ(plan.courseChanges[0].after.color(), "#ABCDEF");
    const QString derived = plan.courseChanges[1].after.color();
    EXPECT_EQ(derived, CourseImportPlanner::defaultColor("B"));
    EXPECT_TRUE(QStringList({"#5C9273", "#5C80BC", "#A06AB4", "#BF6B57", "#B58A32", "#388C91"}).contains(derived));
}

// The derivation is part of what users see across versions: the first 32 bits of the SHA-256 of
// the code's JSON text, modulo the six colours.
TEST(CourseImportPlannerColour, DefaultColourIsPinnedPerCode)
{
    // The codes with a quote, a backslash and a tab pin the JSON escaping that goes into the hash;
    // the Chinese text and the emoji pin how characters outside ASCII are encoded. A change in
    // either would recolour existing codes.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("MATH101"), QStringLiteral("#B58A32")}, {QStringLiteral("B"), QStringLiteral("#5C9273")},
        {QStringLiteral("高等数学"), QStringLiteral("#A06AB4")},  {QStringLiteral("C0001"), QStringLiteral("#A06AB4")},
        {QStringLiteral("A\"B"), QStringLiteral("#388C91")},     {QStringLiteral("a\\b"), QStringLiteral("#5C80BC")},
        {QStringLiteral("课程\t1"), QStringLiteral("#5C9273")},  {QStringLiteral("😀X"), QStringLiteral("#5C80BC")},
    };
    for (const auto& [code, colour] : cases)
        EXPECT_EQ(CourseImportPlanner::defaultColor(code), colour) << code.toStdString();
}

TEST_F(CourseImportPlannerTest, RowChecksBecomeIssuesAndStopTheEngine)
{
    // Period 3 missing from the table.
    const AcademicSnapshot snapshot(
        {term()}, {period(1, "08:00", "08:45"), period(2, "08:55", "09:40"), period(4, "10:55", "11:40")},
        {course("c1", "MATH101", "高等数学")}, {}, {}, {}, {}, {}, {}, {}, {});
    // Three faults at once: a semester name that is not the target's, a second template_type with
    // another value in row 7, and, after the removal, no timezone.
    QList<ImportRow> meta = metaRows("别的学期");
    meta.append(ImportRow(7, {"key", "value"}, {"template_type", "schedule"}));
    meta.removeAt(4); // timezone
    const CourseImportPlan plan = prepare(
        snapshot,
        request({courseRow(2, "", "无编号"), courseRow(3, "MATH101", "高等数学"), courseRow(4, "MATH101", "又一门"),
                 courseRow(5, "X", "颜色", "", "red")},
                {ruleRow(2, "", "MATH101"), ruleRow(3, "k", "MATH101", "8", "3", "2", "1-3;5", "seminar"),
                 ruleRow(4, "k", "MATH101"), ruleRow(5, "k2", "MATH101", "1", "1", "4"),
                 ruleRow(6, "k3", "MATH101", "3.5", "x", "2")},
                meta));
    const QString weeksMessage = "周次使用 1-3,5 这样的文本，范围为 1–16。";
    // The issues come sheet by sheet and then by row. A missing key has no row of its own and is
    // reported at row 1, and a repeated code or key is reported at the later row, not the first.
    // Rule row 5 starts and ends at configured periods but spans the missing period 3. Row 6 gets
    // no end issue, because its start "x" gives nothing to compare the end with.
    EXPECT_EQ(plan.issues,
              (QList<ImportIssue>{
                  ImportIssue("模板信息", 4, "value", "semester_name 应为「2026 秋」。请选择匹配的学期，或重新保存该学期的模板。"),
                  ImportIssue("模板信息", 7, "key", "重复的元信息：template_type。"),
                  ImportIssue("模板信息", 7, "value", "template_type 应为「course」。请选择匹配的学期，或重新保存该学期的模板。"),
                  ImportIssue("模板信息", 1, "key", "缺少 timezone。"),
                  ImportIssue("课程", 2, "course_code", "必填字段不能为空。"),
                  ImportIssue("课程", 4, "course_code", "同一学期的课程编号重复。"),
                  ImportIssue("课程", 5, "color", "颜色应为 #RRGGBB，例如 #5C9273。"),
                  ImportIssue("上课规则", 2, "rule_key", "规则编号不能为空。"),
                  ImportIssue("上课规则", 3, "weekday", "星期必须为 1–7 的整数。"),
                  ImportIssue("上课规则", 3, "start_period", "起始节次未配置，请使用学期节次表中的整数。"),
                  ImportIssue("上课规则", 3, "end_period", "结束节次必须已配置，且不小于起始节次。"),
                  ImportIssue("上课规则", 3, "weeks", weeksMessage),
                  ImportIssue("上课规则", 3, "session_type", "请使用 lecture / tutorial / lab / discussion / other。"),
                  ImportIssue("上课规则", 4, "rule_key", "同一课程的规则编号重复。"),
                  ImportIssue("上课规则", 5, "end_period", "所选范围中有未配置的节次。"),
                  ImportIssue("上课规则", 6, "weekday", "星期必须为 1–7 的整数。"),
                  ImportIssue("上课规则", 6, "start_period", "起始节次未配置，请使用学期节次表中的整数。"),
              }));
    EXPECT_TRUE(plan.sessionChanges.isEmpty());
    EXPECT_EQ(plan.ruleSessionCount, 0);
}

TEST_F(CourseImportPlannerTest, StartThreeEndTwoGetsOnlyTheEndIssue)
{
    // Period 3 exists here, unlike in the test above, so the start is valid and the end, smaller
    // than the start, is the single thing reported.
    const CourseImportPlan plan = prepare(snapshotOf({course("c1", "MATH101", "高等数学")}, {}),
                                          request({}, {ruleRow(2, "k", "MATH101", "1", "3", "2")}));
    EXPECT_EQ(plan.issues, (QList<ImportIssue>{ImportIssue("上课规则", 2, "end_period",
                                                           "结束节次必须已配置，且不小于起始节次。")}));
}

TEST_F(CourseImportPlannerTest, WholeFileProblems)
{
    const AcademicSnapshot snapshot = snapshotOf({}, {});
    // An empty file is an issue, not an exception. It is placed at row 2 of the course sheet
    // although no such row was given.
    EXPECT_EQ(prepare(snapshot, request({}, {})).issues,
              (QList<ImportIssue>{ImportIssue("课程", 2, "course_code", "没有可导入的课程或规则。")}));

    // 700 weekly rules over 16 weeks pass 10000 candidates.
    QList<ImportRow> courses{courseRow(2, "M", "数学")};
    QList<ImportRow> rules;
    // 700 rules of 16 weeks each make 11200 candidates, over the limit of 10000. The weekday runs
    // through 1 to 7, so each row is valid by itself and only the total is refused.
    for (int i = 0; i < 700; ++i)
        rules.append(ruleRow(2 + i, QString("k%1").arg(i), "M", QString::number(i % 7 + 1), "1", "1", "1-16"));
    const CourseImportPlan tooMany = prepare(snapshot, request(courses, rules));
    EXPECT_EQ(tooMany.issues, (QList<ImportIssue>{ImportIssue("课次", 1, "生成",
                                                              "单学期候选课次超过 10000 个，请减少规则或周次范围后重试。")}));
    // Past the limit nothing is generated; the list is not cut off at 10000.
    EXPECT_EQ(tooMany.ruleSessionCount, 0);

    // New periods without a new semester contradict the request itself, so prepare() throws.
    // ImportIssue is kept for faults the user can mend in the file.
    CourseImportRequest periods = request(courses, {});
    periods.newPeriods = fourPeriods();
    try {
        prepare(snapshot, periods);
        FAIL() << "periods for a stored semester were accepted";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.text(), "不能通过课程导入改写已有学期节次。");
    }

    CourseImportRequest sameName = request(courses, {});
    sameName.targetSemesterId = QStringLiteral("sem-2");
    // term() gives sem-2 the same default name as the stored sem-1. The id differs, so it is the
    // name that clashes.
    sameName.newSemester = term("sem-2");
    sameName.newPeriods = fourPeriods("sem-2");
    try {
        prepare(snapshot, sameName);
        FAIL() << "a second semester of the same name was accepted";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.text(), "新学期信息已变化或存在同名学期，请返回重新选择。");
    }
}

TEST_F(CourseImportPlannerTest, ANewSemesterIsCreatedWithTheImport)
{
    const AcademicSnapshot snapshot = snapshotOf({}, {});
    CourseImportRequest input = request({courseRow(2, "M", "数学")}, {ruleRow(2, "k", "M")}, metaRows("2027 春"));
    input.targetSemesterId = QStringLiteral("sem-2");
    // Named like the meta rows, which are checked against the target semester. It also starts on
    // 2026-09-14, the week1_monday that metaRows() writes.
    input.newSemester = term("sem-2", 1, "2026-09-14", "2027-01-10", 16, "Asia/Shanghai", std::nullopt, "2027 春");
    input.newPeriods = fourPeriods("sem-2");
    const CourseImportPlan plan = prepare(snapshot, input);
    ASSERT_TRUE(plan.issues.isEmpty()) << plan.issues.first().text().toStdString();
    // There is no stored semester to compare with later, so the plan carries the fingerprint of
    // the semester catalogue.
    EXPECT_EQ(plan.catalogFingerprint, snapshot.semesterCatalogFingerprint());
    EXPECT_FALSE(plan.storedSemester.has_value());
    EXPECT_EQ(plan.addedSessions(), 4);
    EXPECT_TRUE(plan.hasChanges());
}

TEST_F(CourseImportPlannerTest, AFileEqualToTheStoredDataHasNoChanges)
{
    const AcademicSnapshot snapshot = snapshotOf({course("c1", "MATH101", "高等数学")}, {});
    const CourseImportRequest input = request({courseRow(2, "MATH101", "高等数学")}, {ruleRow(2, "r1", "MATH101")});
    const CourseImportPlan first = prepare(snapshot, input);
    ASSERT_TRUE(first.hasChanges());
    // The planned snapshot takes the place of the database after a commit, so equal input must now
    // find its course, rule and sessions there and report them unchanged.
    const CourseImportPlan again = prepare(first.snapshot, input);
    EXPECT_TRUE(again.issues.isEmpty());
    EXPECT_FALSE(again.hasChanges());
    EXPECT_EQ(again.summary, "课程：新增 0，更新 0，不变 1\n规则：新增 0，更新/恢复 0，不变 1\n"
                             "课次：新增 0，更新 0，恢复 0，基准取消 0");
}

namespace {

// A university supplement for sem-1 taken from the given snapshot: the term extended to 18 weeks,
// 2026-09-21 without classes and one final exam of MATH-L.
SchoolImportSupplement schoolSupplement(const AcademicSnapshot& snapshot)
{
    // Both fingerprints come from the given snapshot. prepare() must get a snapshot with the same
    // schedule, or it refuses the supplement as stale.
    SchoolImportSupplement supplement;
    supplement.scheduleFingerprint = snapshot.scheduleFingerprint("sem-1");
    supplement.examFingerprint = snapshot.examFingerprint("sem-1");
    supplement.changedSemester = term("sem-1", 2, "2026-09-14", "2027-01-15", 18);
    supplement.exceptionChanges = {{std::nullopt, CalendarException(header("day-1"), "sem-1", "2026-09-21", "中秋节",
                                                                     QString(), std::nullopt, std::nullopt,
                                                                     CalendarEffect::noClass)}};
    // 2026-12-28 08:00-10:00 in Shanghai.
    const qint64 start = 1798416000000LL;
    // The first text is the exam's key: the exam id is derived from it and the semester id, so the
    // test that calls identity() must use the same text.
    supplement.exams = {{"教务考试：MATH-L/final", "MATH-L", "东1-101", "座位 12", ExamType::finalExam, start,
                         start + 120 * kMinute, std::nullopt}};
    supplement.notices = {QStringLiteral("高等数学 · 期中考试：日期或起止时间未明确，不生成考试。")};
    return supplement;
}

CourseImportRequest universityRequest(const AcademicSnapshot& snapshot, QList<ImportRow> rules)
{
    CourseImportRequest input = request({courseRow(2, "MATH-L", "高等数学")}, std::move(rules));
    // The supplement is shared and const. A test that needs another one copies it, edits the copy
    // and puts a new pointer in the request.
    input.supplement = std::make_shared<const SchoolImportSupplement>(schoolSupplement(snapshot));
    return input;
}

} // namespace

TEST_F(CourseImportPlannerTest, AUniversityImportCarriesTheCalendarRepairAndTheExams)
{
    const AcademicSnapshot snapshot = snapshotOf({}, {});
    // Weeks 17-18 exist only in the extended semester; the course itself is new in this import.
    const CourseImportRequest input = universityRequest(snapshot, {ruleRow(2, "k", "MATH-L", "1", "1", "2", "1-2,17-18")});
    const CourseImportPlan plan = prepare(snapshot, input);
    ASSERT_TRUE(plan.issues.isEmpty()) << plan.issues.first().text().toStdString();

    // The plan holds both sides of the calendar repair: the semester to write with 18 weeks and
    // the stored one with 16.
    ASSERT_TRUE(plan.changedSemester);
    EXPECT_EQ(plan.changedSemester->weekCount(), 18);
    ASSERT_EQ(plan.exceptionChanges.size(), 1);
    EXPECT_EQ(plan.examFingerprint, snapshot.examFingerprint("sem-1"));
    EXPECT_EQ(plan.scheduleFingerprint, snapshot.scheduleFingerprint("sem-1"));
    ASSERT_TRUE(plan.storedSemester);
    EXPECT_EQ(plan.storedSemester->weekCount(), 16);
    EXPECT_EQ(plan.notices, input.supplement->notices);
    // 2026-09-21 (week 2) has no class.
    EXPECT_EQ(plan.addedSessions(), 4);
    // The rule asks for weeks 1, 2, 17 and 18. The class on the free day is not left out: it is
    // kept as a session with another status and is one of the four added.
    const CourseSession* cancelled = sessionAt(plan.snapshot.sessions(), plan.ruleChanges.first().after.id(), "2026-09-21");
    ASSERT_NE(cancelled, nullptr);
    EXPECT_NE(cancelled->status(), "active");

    ASSERT_EQ(plan.examChanges.size(), 1);
    const Exam& exam = plan.examChanges.first().after;
    EXPECT_FALSE(plan.examChanges.first().before);
    // The supplement knows only the course code; the plan ties the exam to the id of the course
    // created in this same import.
    EXPECT_EQ(exam.courseId(), plan.courseChanges.first().after.id());
    // The id depends on nothing but the semester and the key, which is what lets a repeated import
    // recognise the exam.
    EXPECT_EQ(exam.id(), OvuExamImport::identity("sem-1", "教务考试：MATH-L/final"));
    ASSERT_EQ(plan.snapshot.exams().size(), 1);
    EXPECT_EQ(plan.snapshot.exams().first().id(), exam.id());
    EXPECT_EQ(plan.snapshot.semesters().first().weekCount(), 18);
    EXPECT_TRUE(plan.summary.endsWith("\n考试：新增 1，更新 0")) << plan.summary.toStdString();
    EXPECT_TRUE(plan.hasChanges());

    // Imported again on the state after the commit: the exam is found by its id and unchanged.
    SchoolImportSupplement again = schoolSupplement(plan.snapshot);
    again.changedSemester.reset();
    again.exceptionChanges.clear();
    CourseImportRequest second = universityRequest(plan.snapshot, input.draft.ruleRows());
    second.supplement = std::make_shared<const SchoolImportSupplement>(again);
    const CourseImportPlan repeat = prepare(plan.snapshot, second);
    EXPECT_TRUE(repeat.issues.isEmpty());
    EXPECT_TRUE(repeat.examChanges.isEmpty());
    EXPECT_FALSE(repeat.hasChanges());
    // With a supplement the exam line appears even when both counts are zero; the summary of a
    // plain import has no such line.
    EXPECT_TRUE(repeat.summary.endsWith("\n考试：新增 0，更新 0")) << repeat.summary.toStdString();
}

TEST_F(CourseImportPlannerTest, UniversityDataThatNoLongerFitsAbortsOrBecomesAnIssue)
{
    const AcademicSnapshot snapshot = snapshotOf({}, {});
    const CourseImportRequest input = universityRequest(snapshot, {ruleRow(2, "k", "MATH-L")});

    // A rule edited after the fetch: the whole preview is refused.
    const AcademicSnapshot edited = snapshotOf({course("c1", "PHYS", "物理")}, {rule("r1", "c1", 2, weeks(1, 4))});
    try {
        // The supplement's fingerprint was taken from the snapshot without the PHYS rule. On a
        // mismatch prepare() throws instead of listing an issue, since no edit of the rows could
        // make the fetched data current.
        prepare(edited, input);
        FAIL() << "stale university data was accepted";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.text(), "获取后资料已变化，请返回重新获取并核对。");
    }

    // An exam of a course the import does not have: one issue, the sessions stay computed.
    SchoolImportSupplement otherCourse = *input.supplement;
    otherCourse.exams.first().courseCode = "GONE";
    CourseImportRequest refused = input;
    refused.supplement = std::make_shared<const SchoolImportSupplement>(otherCourse);
    const CourseImportPlan plan = prepare(snapshot, refused);
    ASSERT_EQ(plan.issues.size(), 1);
    // Like the limit on candidates, this problem belongs to no row of the file, so it is reported
    // under the sessions at row 1.
    EXPECT_EQ(plan.issues.first(), ImportIssue("课次", 1, "生成", "考试对应课程已变化，请重新预览。"));
    EXPECT_TRUE(plan.examChanges.isEmpty());
    // One for each of weeks 1 to 4, the cancelled class in week 2 included.
    EXPECT_EQ(plan.addedSessions(), 4);

    // Row problems stop before the exams.
    CourseImportRequest badRow = universityRequest(snapshot, {ruleRow(2, "k", "MATH-L", "9")});
    const CourseImportPlan withIssue = prepare(snapshot, badRow);
    ASSERT_EQ(withIssue.issues.size(), 1);
    EXPECT_TRUE(withIssue.examChanges.isEmpty());
    EXPECT_TRUE(withIssue.sessionChanges.isEmpty());
    EXPECT_TRUE(withIssue.snapshot.exams().isEmpty());
}
