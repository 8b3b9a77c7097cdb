/*
 * Checks how timetable replies from the school become a draft of course and rule rows, and how
 * that draft is matched to courses already stored locally. Rows built by schoolRow are wrapped by
 * reply and parsed against a term of a chosen length. A problem with a single row comes back as an
 * issue inside the draft, while a reply for the wrong term or without a usable row list throws
 * FormatError. The later tests pass a parsed draft to mapCourses together with a local snapshot
 * and a map from school codes to local codes. Expected texts are compared literally, so rewording
 * a message or changing the layout of a rule key breaks these tests.
 */
#include "domain/imports/ovu_course_import.h"

#include "ovu_rows.h"
#include "platform/errors.h"
#include "support/academic/academic_builders.h"

#include <gtest/gtest.h>

namespace velorin::test {
namespace {

// Week 1 starts on Monday 2026-09-14 for each length. Changing the number of weeks leaves the end
// date as it is, so a test can vary the week limit on its own.
Semester weeksTerm(qint64 weeks)
{
    return term(QStringLiteral("sem-1"), 1, QStringLiteral("2026-09-14"), QStringLiteral("2027-01-15"), weeks);
}

// The rows go through the full reply parser, so the term check and the row count check apply here
// too. With the default of 18 weeks, week 17 is still inside the semester.
CourseImportDraft parseRows(const QVariantList& rows, qint64 weeks = 18)
{
    return OvuCourseImport::parse(reply(rows), weeksTerm(weeks));
}

// Returns the text of the FormatError, or a marker text when parsing succeeds, so a missing
// refusal shows up as a readable mismatch. Other exception types are not caught and fail the test
// by themselves.
QString formatError(const QVariant& value, qint64 weeks = 18)
{
    try {
        OvuCourseImport::parse(value, weeksTerm(weeks));
    } catch (const FormatError& error) {
        return error.text();
    }
    return QStringLiteral("(no error)");
}

// Weeks come from the half term unless zcd names them, and dsz then filters them: "0" keeps odd
// weeks, "1" keeps even weeks and "2" keeps both. For example, 1-17周 with "0" gives 1, 3, 5 and so
// on up to 17.
TEST(OvuCourseImportTest, WeeksFollowHalfTermParityAndSemesterLength)
{
    struct Case {
        const char* half;
        const char* parity;
        const char* weekday;
        qint64 semesterWeeks;
        const char* explicitWeeks;
        const char* weeks;
        // The key is built from weekday, first period, number of periods, half terms and parity.
        // So ovu-3-1-2-10-0 is Wednesday from period 1 for two periods, in 秋, with dsz "0". The
        // halves part is 10 for 秋, 01 for 冬 and 11 for 秋冬.
        const char* ruleKey;
    };
    // The 冬 rows pin down the end of the term. In 18 weeks a Monday course runs to week 17 but a
    // Wednesday course stops at 16, and in a 16-week semester the Monday course stops at 16 as
    // well.
    const Case cases[] = {
        {"秋", "0", "3", 18, "", "1,3,5,7", "ovu-3-1-2-10-0"},
        {"秋", "1", "3", 18, "", "2,4,6,8", "ovu-3-1-2-10-1"},
        {"冬", "2", "1", 18, "", "9,10,11,12,13,14,15,16,17", "ovu-1-1-2-01-2"},
        {"冬", "2", "3", 18, "", "9,10,11,12,13,14,15,16", "ovu-3-1-2-01-2"},
        {"冬", "2", "1", 16, "", "9,10,11,12,13,14,15,16", "ovu-1-1-2-01-2"},
        {"冬", "1", "2", 18, "", "10,12,14,16", "ovu-2-1-2-01-1"},
        {"秋冬", "0", "5", 18, "", "1,3,5,7,9,11,13,15", "ovu-5-1-2-11-0"},
        {"秋冬", "0", "1", 18, "1-17周", "1,3,5,7,9,11,13,15,17", "ovu-1-1-2-11-0"},
        {"秋", "2", "4", 18, "1-4周，6周", "1,2,3,4,6", "ovu-4-1-2-10-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.half) + " " + c.parity + " " + c.weekday + " " + c.explicitWeeks);
        const CourseImportDraft draft = parseRows(
            {schoolRow({{"xxq", c.half}, {"dsz", c.parity}, {"xqj", c.weekday}, {"zcd", c.explicitWeeks},
                        {"kcb", "高等数学"}})},
            c.semesterWeeks);
        EXPECT_TRUE(draft.issues().isEmpty());
        // This has to be an ASSERT, because calling first() on an empty list is undefined and
        // would hide the real failure.
        ASSERT_EQ(draft.ruleRows().size(), 1);
        EXPECT_EQ(draft.ruleRows().first()["weeks"], QString::fromUtf8(c.weeks));
        EXPECT_EQ(draft.ruleRows().first()["rule_key"], QString::fromUtf8(c.ruleKey));
    }
}

// Each case is parsed as the sole row of a reply, so it must yield exactly one issue, at row 1,
// and no rule. Where a row could break several rules, the expected sentence also fixes which check
// answers.
TEST(OvuCourseImportTest, BadRowsAreRefusedEachWithItsSentence)
{
    const QString unknown = QStringLiteral("课程格式无法识别。");
    const QString unconfirmed = QStringLiteral("教务尚未确认这条排课，请在学校确认后重新获取或使用手动导入。");
    const QString noName = QStringLiteral("缺少课程名称，未跳过这条数据。");
    const QString slot = QStringLiteral("星期或上课节次无法识别。");
    const QString weeks = QStringLiteral("具体周次无法识别，请使用手动导入。");
    struct Case {
        QVariant row;
        QString message;
    };
    // Some limits need their numbers. Starting at period 12 for three periods would end in period
    // 14. 20周 lies beyond the 18 weeks and 8-3周 runs backwards. 10周 is a valid week but falls
    // outside 秋, which covers weeks 1 to 8, and 3周 with dsz "1" leaves nothing, since 3 is odd.
    // For sfqd, even the boolean true is refused.
    const Case cases[] = {
        {QStringLiteral("高等数学"), unknown},
        {QVariantList{schoolRow()}, unknown},
        {QVariant(), unknown},
        {schoolRow({{"sfqd", "0"}}), unconfirmed},
        {schoolRow({{"sfqd", QVariant()}}), unconfirmed},
        {schoolRow({{"sfqd", QVariantList{"1"}}}), unconfirmed},
        {schoolRow({{"sfqd", true}}), unconfirmed},
        {schoolRow({{"sfyjskc", 1}}), QStringLiteral("含研究生课程，本入口暂不能解析，请用手动导入。")},
        {schoolRow({{"kcmc", ""}, {"kcb", ""}}), noName},
        {schoolRow({{"kcmc", QVariantMap{{"a", "b"}}}, {"kcb", "<b> </b>"}}), noName},
        {schoolRow({{"kch", QString(101, QLatin1Char('A'))}}), QStringLiteral("课程文字长度异常。")},
        {schoolRow({{"cdmc", QString(501, QLatin1Char('r'))}}), QStringLiteral("课程文字长度异常。")},
        {schoolRow({{"xqj", "8"}}), slot},
        {schoolRow({{"xqj", "一"}}), slot},
        {schoolRow({{"xqj", "-1"}}), slot},
        {schoolRow({{"djj", "0"}}), slot},
        {schoolRow({{"djj", "12"}, {"skcd", "3"}}), slot},
        {schoolRow({{"skcd", QVariant()}}), slot},
        {schoolRow({{"skcd", "1.5"}}), slot},
        {schoolRow({{"xxq", "春"}}), QStringLiteral("半学期字段无法识别：春。")},
        {schoolRow({{"dsz", "3"}}), QStringLiteral("单双周字段无法识别。")},
        {schoolRow({{"kcb", "高等数学<br>第1-4周|2节/周"}}),
         QStringLiteral("排课说明包含特殊周次，请用手动导入核对，未按整学期生成。")},
        {schoolRow({{"kcb", "高等数学<br>第1-8周,第10周"}}),
         QStringLiteral("排课说明包含特殊周次，请用手动导入核对，未按整学期生成。")},
        {schoolRow({{"zcd", "1-16周(双)"}}), weeks},
        {schoolRow({{"zcd", "乱码%$#"}}), weeks},
        {schoolRow({{"zcd", "20周"}}), weeks},
        {schoolRow({{"zcd", "8-3周"}}), weeks},
        {schoolRow({{"zcd", "10周"}}), QStringLiteral("具体周次与半学期不一致，请用手动导入核对。")},
        {schoolRow({{"zcd", "3周"}, {"dsz", "1"}}), QStringLiteral("筛选后没有有效上课周次。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const CourseImportDraft draft = parseRows({c.row});
        ASSERT_EQ(draft.issues().size(), 1);
        EXPECT_EQ(draft.issues().first(), ImportIssue("教务课表", 1, "课程", c.message));
        EXPECT_TRUE(draft.ruleRows().isEmpty());
    }
}

// Unlike a bad row, these replies throw, so no draft exists at all. A value that is not a map is
// reported as another term, not as a bad row list.
TEST(OvuCourseImportTest, RepliesOfAnotherTermOrWithoutAUsableRowListAreRefused)
{
    const QString otherTerm = QStringLiteral("返回的学期与当前学期不一致，请重新获取。");
    const QString rowList = QStringLiteral("教务课表格式变化或超过 1,000 条，请使用手动导入。");
    // The year and term may arrive as numbers or as padded text: 2026.0 and " 3 " must be accepted
    // just like the values that reply sets.
    QVariantMap textual = reply({schoolRow()});
    textual.insert("year", 2026.0);
    textual.insert("term", " 3 ");
    EXPECT_EQ(parseRows({schoolRow()}).ruleRows().size(), 1);
    EXPECT_TRUE(OvuCourseImport::parse(textual, weeksTerm(18)).issues().isEmpty());

    QVariantMap wrongYear = reply({});
    wrongYear.insert("year", "2025");
    QVariantMap wrongTerm = reply({});
    wrongTerm.insert("term", 1);
    QVariantMap noRows = reply({});
    noRows.remove("rows");
    QVariantMap mapRows = reply({});
    mapRows.insert("rows", schoolRow());
    // The limit is 1,000 rows. 1,001 is the first refused size, and the 1,000 rows parsed at the
    // end of this test must pass. Being identical, they fold into one course and one rule without
    // an issue.
    const QVariantList many(10'000, schoolRow());
    const QVariantList limit(1'001, schoolRow());
    EXPECT_EQ(formatError(wrongYear), otherTerm);
    EXPECT_EQ(formatError(wrongTerm), otherTerm);
    EXPECT_EQ(formatError(QStringLiteral("不是对象")), otherTerm);
    EXPECT_EQ(formatError(noRows), rowList);
    EXPECT_EQ(formatError(mapRows), rowList);
    EXPECT_EQ(formatError(reply(many)), rowList);
    EXPECT_EQ(formatError(reply(limit)), rowList);

    const CourseImportDraft full = parseRows(QVariantList(1'000, schoolRow()));
    EXPECT_TRUE(full.issues().isEmpty());
    EXPECT_EQ(full.courseRows().size(), 1);
    EXPECT_EQ(full.ruleRows().size(), 1);
}

// An empty row list is a valid reply, so nothing is thrown. The draft carries an issue instead,
// whose message says that the existing timetable will not be cleared.
TEST(OvuCourseImportTest, AnEmptyFetchBlocksInsteadOfEmptyingTheTimetable)
{
    const CourseImportDraft draft = parseRows({});
    EXPECT_TRUE(draft.courseRows().isEmpty());
    ASSERT_EQ(draft.issues().size(), 1);
    EXPECT_EQ(draft.issues().first().message(), QStringLiteral("当前学期没有返回课程，不会清空已有课表。"));
}

// With the separate fields empty, the kcb cell is split at its line breaks, whatever their case or
// spacing: name, weeks, teacher, room. Tags are dropped and entities decoded. From the room line
// just 东1-101 is kept; the text from zwf on is cut off.
TEST(OvuCourseImportTest, NamesTeacherAndRoomComeFromTheCellWhenTheFieldsAreEmpty)
{
    const CourseImportDraft draft = parseRows({schoolRow(
        {{"kcmc", ""}, {"xm", ""}, {"cdmc", ""}, {"kch", ""}, {"kcdm", ""},
         {"kcb", "<span>大学物理(Ⅱ)</span><BR/>第1-8周|4节/周<br >李&amp;王<br>东1-101 zwf12 号"}})});
    ASSERT_TRUE(draft.issues().isEmpty());
    ASSERT_EQ(draft.courseRows().size(), 1);
    const ImportRow& course = draft.courseRows().first();
    EXPECT_EQ(course["course_name"], QStringLiteral("大学物理（II）"));
    // Without kch and kcdm a code is derived: OVU- and 16 hexadecimal digits. The literal value
    // guards its stability, because a different derivation would give the same course a new code
    // on the next import.
    EXPECT_EQ(course["course_code"], QStringLiteral("OVU-3ca8f7706b387d73"));
    EXPECT_EQ(course["teacher"], QStringLiteral("李&王"));
    const ImportRow& rule = draft.ruleRows().first();
    EXPECT_EQ(rule["location"], QStringLiteral("东1-101"));
    EXPECT_EQ(rule["school_detail"], QStringLiteral("第1-8周|4节/周"));
    // The group text replaces the count 4节/周 with a fixed phrase, while school_detail keeps it.
    // Rows of one slot that differ just in that count, such as 4节/周 and 2节/周, therefore get the
    // same group text.
    EXPECT_EQ(rule["school_group"], QStringLiteral("第1-8周|节数见节次"));
    EXPECT_EQ(rule["school_weeks"], QStringLiteral("教务仅提供秋学期与单双周，特殊周次须核对"));
    EXPECT_EQ(rule["session_type"], QStringLiteral("lecture"));

    // Entities are decoded in more than one step: &amp;lt; first becomes &lt; and then the < sign.
    // The non-breaking space turns into a plain space and the outer blanks are trimmed.
    EXPECT_EQ(OvuCourseImport::plain(QStringLiteral(" a&amp;lt;b&nbsp;&#39;c&#39; ")), QStringLiteral("a<b 'c'"));
    EXPECT_EQ(OvuCourseImport::normalizedName(QStringLiteral("线性代数(Ⅻ)")),
              OvuCourseImport::normalizedName(QStringLiteral(" 线性代数（XII） ")));

    QList<QString> columns;
    for (const ImportRow& row : draft.metaRows())
        columns.append(row["key"] + QLatin1Char('=') + row["value"]);
    EXPECT_EQ(columns, (QList<QString>{"template_type=course", "template_version=1", "semester_name=2026 秋",
                                       "week1_monday=2026-09-14", "timezone=Asia/Shanghai"}));
}

// Rows with the same course code become one course. Its teachers are joined in an order that does
// not follow the rows: 李老师 comes first although 王老师 was read first. The third row reuses the code
// with another name, so it gives an issue and no rule, leaving two rules.
TEST(OvuCourseImportTest, CoursesCollectTheirTeachersAndRefuseAnotherName)
{
    const CourseImportDraft draft =
        parseRows({schoolRow({{"xm", "王老师"}}), schoolRow({{"xm", "李老师"}, {"xqj", "3"}}),
                   schoolRow({{"kcmc", "线性代数"}, {"xqj", "5"}})});
    ASSERT_EQ(draft.courseRows().size(), 1);
    EXPECT_EQ(draft.courseRows().first()["teacher"], QStringLiteral("李老师、王老师"));
    // The first draft row has number 2, whereas issues count the school's rows from 1, which is
    // why the third school row is reported as 3 below.
    EXPECT_EQ(draft.courseRows().first().row(), 2);
    ASSERT_EQ(draft.issues().size(), 1);
    EXPECT_EQ(draft.issues().first(), ImportIssue("教务课表", 3, "课程", "同一课程编号对应不同名称，请手动核对。"));
    EXPECT_EQ(draft.ruleRows().size(), 2);
}

// Rows are joined when their periods adjoin and the rest agrees, whatever order they arrive in.
// Periods 3-4 followed by 1-2 become 1-4, so the key holds length 4, and the details are listed by
// period, not by arrival.
TEST(OvuCourseImportTest, ASlotSplitOverTwoRowsIsJoinedIntoOneRule)
{
    const CourseImportDraft joined =
        parseRows({schoolRow({{"djj", "3"}, {"kcb", "高等数学<br>第1-8周|2节/周"}}),
                   schoolRow({{"djj", "1"}, {"kcb", "高等数学<br>第1-8周|4节/周<br>补充说明"}})});
    EXPECT_TRUE(joined.issues().isEmpty());
    ASSERT_EQ(joined.ruleRows().size(), 1);
    const ImportRow& rule = joined.ruleRows().first();
    EXPECT_EQ(rule["start_period"], "1");
    EXPECT_EQ(rule["end_period"], "4");
    EXPECT_EQ(rule["rule_key"], "ovu-1-1-4-10-2");
    EXPECT_EQ(rule["school_detail"], QStringLiteral("第1-8周|4节/周\n第1-8周|2节/周"));
    EXPECT_EQ(rule.row(), 2);

    // Periods 1-2 and 4-5 leave period 3 free, so they stay two rules. The pair after it does
    // adjoin, but the differing rooms keep it apart.
    const CourseImportDraft apart = parseRows({schoolRow({{"djj", "1"}}), schoolRow({{"djj", "4"}})});
    EXPECT_TRUE(apart.issues().isEmpty());
    ASSERT_EQ(apart.ruleRows().size(), 2);
    EXPECT_EQ(apart.ruleRows().at(0)["rule_key"], "ovu-1-1-2-10-2");
    EXPECT_EQ(apart.ruleRows().at(1)["rule_key"], "ovu-1-4-2-10-2");

    const CourseImportDraft otherRoom =
        parseRows({schoolRow({{"djj", "1"}}), schoolRow({{"djj", "3"}, {"cdmc", "西2-202"}})});
    EXPECT_EQ(otherRoom.ruleRows().size(), 2);
}

// An exact repeat is folded silently. The same slot in another room is an issue at row 3, and the
// rule read first is kept unchanged.
TEST(OvuCourseImportTest, SlotsThatContradictOrOverlapAreIssues)
{
    const CourseImportDraft repeated =
        parseRows({schoolRow(), schoolRow(), schoolRow({{"cdmc", "西2-202"}})});
    ASSERT_EQ(repeated.issues().size(), 1);
    EXPECT_EQ(repeated.issues().first(),
              ImportIssue("教务课表", 3, "课程", "同一课程时段有不同周次或教室，请手动核对，未合并丢弃。"));
    EXPECT_EQ(repeated.ruleRows().size(), 1);
    EXPECT_EQ(repeated.ruleRows().first()["location"], QStringLiteral("东1-101"));

    // Periods 1-2 and 2-3 share period 2 without being the same slot. This conflict is reported
    // under the column 排课, not 课程.
    const CourseImportDraft overlapping = parseRows(
        {schoolRow({{"djj", "1"}, {"skcd", "2"}}), schoolRow({{"djj", "2"}, {"skcd", "2"}, {"cdmc", "西2-202"}})});
    ASSERT_EQ(overlapping.issues().size(), 1);
    EXPECT_EQ(overlapping.issues().first().column(), QStringLiteral("排课"));
    EXPECT_EQ(overlapping.issues().first().message(),
              QStringLiteral("同一课程存在重叠但不能确认等价的安排，请用手动导入核对。"));

    // Odd and even weeks of the same slot share no week.
    const CourseImportDraft alternating = parseRows(
        {schoolRow({{"dsz", "0"}}), schoolRow({{"dsz", "1"}, {"cdmc", "西2-202"}})});
    EXPECT_TRUE(alternating.issues().isEmpty());
    EXPECT_EQ(alternating.ruleRows().size(), 2);
}

// The hash depends on content alone: parsing equal rows twice gives the same 64 characters, and
// changing just the room gives others.
TEST(OvuCourseImportTest, TheSameRepliesGiveTheSameFileHash)
{
    const CourseImportDraft first = parseRows({schoolRow()});
    EXPECT_EQ(first.fileHash(), parseRows({schoolRow()}).fileHash());
    EXPECT_NE(first.fileHash(), parseRows({schoolRow({{"cdmc", "西2-202"}})}).fileHash());
    EXPECT_EQ(first.fileHash().size(), 64);
}

// The draft holds two rules of the school course MATH101: Monday periods 3-4 in weeks 1-17, which
// resembles the local rule, and Wednesday periods 1-2, which has no local counterpart.
class OvuMapCoursesTest : public ::testing::Test {
protected:
    // A 16-week semester whose course "LOCAL-MATH" meets on Mondays, periods 3-4, weeks 1-16.
    AcademicSnapshot snapshot = snapshotOf(
        {course("c-1", "LOCAL-MATH", "高等数学")},
        {CourseRule(header("r-1"), "c-1", "user-key", "A101", 1, 3, 4, weeks(1, 16), SessionType::lab, true)});
    CourseImportDraft draft = parseRows(
        {schoolRow({{"djj", "3"}, {"xxq", "秋冬"}, {"zcd", "1-17周"}}), schoolRow({{"xqj", "3"}})}, 18);
    QMap<QString, QString> toLocal{{"MATH101", "LOCAL-MATH"}};
};

// The last argument cuts the school's weeks before comparing: 1-17 limited to 16 equals the local
// 1-16. The school rule then takes over the local key and session type, although the rooms differ
// (A101 and 东1-101). The review set names school codes, not local ones.
TEST_F(OvuMapCoursesTest, AnExtendedSemesterAdoptsTheRuleThatDescribesTheSameSlot)
{
    const CourseImportDraft mapped = OvuCourseImport::mapCourses(draft, snapshot, "sem-1", toLocal, 16);
    EXPECT_TRUE(mapped.issues().isEmpty());
    ASSERT_EQ(mapped.ruleRows().size(), 2);
    EXPECT_EQ(mapped.ruleRows().at(0)["course_code"], "LOCAL-MATH");
    EXPECT_EQ(mapped.ruleRows().at(0)["rule_key"], "user-key");
    EXPECT_EQ(mapped.ruleRows().at(0)["session_type"], "lab");
    EXPECT_EQ(mapped.ruleRows().at(1)["rule_key"], "ovu-3-1-2-10-2");
    EXPECT_EQ(mapped.courseRows().first()["course_code"], "LOCAL-MATH");
    EXPECT_EQ(OvuCourseImport::scheduleReviewCourses(draft, snapshot, "sem-1", toLocal, 16),
              QSet<QString>{"MATH101"});

    // Without the week limit week 17 differs, so the school slot stays a rule of its own.
    const CourseImportDraft unlimited =
        OvuCourseImport::mapCourses(draft, snapshot, "sem-1", toLocal, std::nullopt);
    EXPECT_EQ(unlimited.ruleRows().at(0)["rule_key"], "ovu-1-3-2-11-2");
    EXPECT_EQ(unlimited.ruleRows().at(0)["session_type"], "lecture");
}

// The preserved set also holds school codes. Such a course keeps its course row but contributes no
// rules, so the local schedule is left alone.
TEST_F(OvuMapCoursesTest, PreservedCoursesKeepTheirScheduleAndTwoCodesNeverShareACourse)
{
    const CourseImportDraft kept =
        OvuCourseImport::mapCourses(draft, snapshot, "sem-1", toLocal, 16, QSet<QString>{"MATH101"});
    EXPECT_TRUE(kept.ruleRows().isEmpty());
    EXPECT_EQ(kept.courseRows().size(), 1);

    // PHYS101 does not occur in the draft, so the map alone is enough for the refusal. With the
    // same map scheduleReviewCourses does not throw; it returns an empty set.
    const QMap<QString, QString> twoToOne{{"MATH101", "LOCAL-MATH"}, {"PHYS101", "LOCAL-MATH"}};
    try {
        OvuCourseImport::mapCourses(draft, snapshot, "sem-1", twoToOne, 16);
        FAIL() << "two school codes mapped to one local course";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("多个教务课程不能合并到同一个本机课程。"));
    }
    EXPECT_TRUE(OvuCourseImport::scheduleReviewCourses(draft, snapshot, "sem-1", twoToOne, 16).isEmpty());
}

// Both local rules fit the school slot and differ just in key and room. Neither is picked: an
// issue is raised and the school rule stays under its own derived key.
TEST_F(OvuMapCoursesTest, TwoRulesOfTheSameSlotAreAnIssue)
{
    snapshot = snapshotOf(
        {course("c-1", "LOCAL-MATH", "高等数学")},
        {CourseRule(header("r-1"), "c-1", "a", "A101", 1, 3, 4, weeks(1, 16), SessionType::lab, true),
         CourseRule(header("r-2"), "c-1", "b", "A102", 1, 3, 4, weeks(1, 16), SessionType::lab, true)});
    const CourseImportDraft mapped = OvuCourseImport::mapCourses(draft, snapshot, "sem-1", toLocal, 16);
    ASSERT_EQ(mapped.issues().size(), 1);
    EXPECT_EQ(mapped.issues().first(),
              ImportIssue("课程对应", 1, "规则", "已有多个相同上课时段，请用手动导入明确规则编号。"));
    EXPECT_EQ(mapped.ruleRows().at(0)["rule_key"], "ovu-1-3-2-11-2");
}

} // namespace
} // namespace velorin::test
