/*
 * Builds small xlsx workbooks in memory, runs them through CourseXlsx::parse and compares the
 * resulting draft with exact rows and issues. A draft holds separate row lists for the template,
 * course and rule sheets, plus one issue list, so a test can check that a problem is reported
 * while the readable values are still kept. Columns are found by their header text in row 1, and
 * data starts in row 2. Each test varies one aspect of a valid workbook: column order, missing
 * columns, cell types, row totals, missing or extra sheets, repeated addresses, or the thread
 * used.
 */
#include "domain/imports/course_xlsx.h"
#include "import_fixtures.h"
#include "support/async.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// The number is the row in the sheet, not an index into the draft. With the header in row 1, the
// first data row is number 2 and sits at index 0.
ImportRow row(int number, QList<ImportRow::Entry> values)
{
    return ImportRow(number, std::move(values));
}

// Fills only row 1, so callers add their data from row 2 and must place cells in the same order as
// the columns given here.
XSheet header(const QString& name, const QList<XCell>& columns)
{
    XSheet sheet{name, {}, {}, {}};
    sheet.row(1, columns);
    return sheet;
}

// Location comes last, so rule rows in these tests can stop after session_type and leave it out
// without shifting any other value.
QList<XCell> ruleColumns()
{
    return {"rule_key", "course_code", "weekday", "start_period", "end_period", "weeks", "session_type", "location"};
}

} // namespace

TEST(CourseXlsx, ReadsEveryColumnOfTheThreeSheetsInSchemaOrder)
{
    const QByteArray bytes = courseWorkbook().build();
    const CourseImportDraft draft = CourseXlsx::parse(bytes);

    EXPECT_TRUE(draft.issues().isEmpty());
    // The hash covers the workbook bytes as passed in, so it identifies the exact file and not its
    // parsed content.
    EXPECT_EQ(draft.fileHash(), sha256Hex(bytes));
    EXPECT_EQ(draft.metaRows(), (QList<ImportRow>{
                                    row(2, {{"key", "template_type"}, {"value", "course"}}),
                                    row(3, {{"key", "template_version"}, {"value", "1"}}),
                                    row(4, {{"key", "semester_name"}, {"value", "2026 秋季学期"}}),
                                    row(5, {{"key", "week1_monday"}, {"value", "2026-09-07"}}),
                                    row(6, {{"key", "timezone"}, {"value", "Asia/Shanghai"}}),
                                }));
    EXPECT_EQ(draft.courseRows(),
              (QList<ImportRow>{
                  row(2, {{"course_code", "MATH101"}, {"course_name", "高等数学"}, {"teacher", "王老师"},
                          {"color", "#3366CC"}}),
                  row(3, {{"course_code", "PHY102"}, {"course_name", "大学物理"}, {"teacher", ""}, {"color", ""}}),
              }));
    EXPECT_EQ(draft.ruleRows(),
              (QList<ImportRow>{
                  row(2, {{"rule_key", "R1"}, {"course_code", "MATH101"}, {"weekday", "1"}, {"start_period", "1"},
                          {"end_period", "2"}, {"weeks", "1-16"}, {"session_type", "lecture"},
                          {"location", "教一 101"}}),
                  row(3, {{"rule_key", "R2"}, {"course_code", "PHY102"}, {"weekday", "3"}, {"start_period", "3"},
                          {"end_period", "4"}, {"weeks", "1-3,5"}, {"session_type", "lab"}, {"location", ""}}),
              }));
}

TEST(CourseXlsx, ColumnsInAnotherOrderStillGiveRowsInSchemaOrder)
{
    // The third header cell is empty and there is no teacher column at all. Values are matched by
    // position to the header, so "LA" in the fourth cell becomes course_code.
    XSheet courses = header(QStringLiteral("课程"), {"color", "course_name", XCell{}, "course_code"});
    courses.row(2, {"#112233", "线性代数", XCell{}, "LA"});
    XlsxBuilder builder;
    builder.add(courseMetaSheet()).add(courses).add(ruleSheet());
    const CourseImportDraft draft = CourseXlsx::parse(builder.build());

    EXPECT_TRUE(draft.issues().isEmpty());
    ASSERT_EQ(draft.courseRows().size(), 1);
    // The row lists all schema columns, including teacher, which the sheet lacks. Later code can
    // therefore look up a column without checking whether the file had it.
    EXPECT_EQ(draft.courseRows().at(0).columns(),
              (QStringList{"course_code", "course_name", "teacher", "color"}));
    EXPECT_EQ(draft.courseRows().at(0)["course_code"], "LA");
    EXPECT_EQ(draft.courseRows().at(0)["teacher"], "");
}

TEST(CourseXlsx, OptionalAndRequiredColumns)
{
    // 课程 without teacher and color, 上课规则 without location and weeks.
    XSheet courses = header(QStringLiteral("课程"), {"course_code", "course_name"});
    courses.row(2, {"MATH101", "高等数学"});
    XSheet rules = header(QStringLiteral("上课规则"),
                          {"rule_key", "course_code", "weekday", "start_period", "end_period", "session_type"});
    rules.row(2, {"R1", "MATH101", "1", "1", "2", "lecture"});
    XlsxBuilder builder;
    builder.add(courseMetaSheet()).add(courses).add(rules);
    const CourseImportDraft draft = CourseXlsx::parse(builder.build());

    // Only weeks is reported, at row 1 because the fault lies in the header. The absent teacher,
    // color and location columns are optional and raise nothing.
    EXPECT_EQ(draft.issues(), (QList<ImportIssue>{ImportIssue("上课规则", 1, "weeks", "缺少必需列。")}));
    EXPECT_EQ(draft.courseRows().at(0).values(),
              (QList<ImportRow::Entry>{
                  {"course_code", "MATH101"}, {"course_name", "高等数学"}, {"teacher", ""}, {"color", ""}}));
    // An absent optional column and an absent required column both read as an empty string. The
    // row alone cannot tell them apart; the issue list does.
    EXPECT_EQ(draft.ruleRows().at(0)["location"], "");
    EXPECT_EQ(draft.ruleRows().at(0)["weeks"], "");
}

TEST(CourseXlsx, NumberCellsInNumberColumnsAndElsewhere)
{
    XSheet meta = courseMetaSheet();
    // Row 7 follows the five standard entries in rows 2 to 6, so it appears below at index 7 - 2 =
    // 5.
    meta.row(7, {"note", XCell::number("2")});
    XSheet courses = header(QStringLiteral("课程"), {"course_code", "course_name"});
    courses.row(2, {XCell::number("101"), "数学"});
    XSheet rules = header(QStringLiteral("上课规则"), ruleColumns());
    rules.row(2, {"R1", "MATH101", XCell::number("3"), "1", XCell::number("3.5"), "1-2", "lab"})
        .row(3, {"R2", "MATH101", "3", XCell::number("1.2E3"), "2", XCell::number("1"), "lab"});
    XlsxBuilder builder;
    builder.add(meta).add(courses).add(rules);
    const CourseImportDraft draft = CourseXlsx::parse(builder.build());

    // Issues follow sheet order. A number is accepted for template_version, weekday, start_period
    // and end_period, but is reported for note, course_code and weeks, where text is required. The
    // reported cells still keep their value in the draft.
    EXPECT_EQ(draft.issues(), (QList<ImportIssue>{
                                  ImportIssue("模板信息", 7, "value", kCourseTextOnly),
                                  ImportIssue("课程", 2, "course_code", kCourseTextOnly),
                                  ImportIssue("上课规则", 3, "weeks", kCourseTextOnly),
                              }));
    EXPECT_EQ(draft.metaRows().at(1)["value"], "1"); // template_version typed as a number
    EXPECT_EQ(draft.metaRows().at(5)["value"], "2");
    EXPECT_EQ(draft.courseRows().at(0)["course_code"], "101");
    EXPECT_EQ(draft.ruleRows().at(0)["weekday"], "3");
    // The fraction comes through unchanged and without an issue, so reading a number cell does not
    // check that the period is whole.
    EXPECT_EQ(draft.ruleRows().at(0)["end_period"], "3.5");
    EXPECT_EQ(draft.ruleRows().at(1)["weekday"], "3");
    // Scientific notation is expanded to plain digits: 1.2E3 becomes 1200.
    EXPECT_EQ(draft.ruleRows().at(1)["start_period"], "1200");
    EXPECT_EQ(draft.ruleRows().at(1)["weeks"], "1");
}

// The limit applies to the total over the sheets, with header rows left out. The template sheet
// gives 5 rows and the rules 1000, so 995 courses make exactly 2000 and 996 make 2001.
TEST(CourseXlsx, CountsTheDataRowsOfAllThreeSheets)
{
    const auto build = [](int courseCount) {
        XSheet courses = header(QStringLiteral("课程"), {"course_code", "course_name"});
        for (int i = 0; i < courseCount; ++i)
            courses.row(2 + i, {QStringLiteral("C%1").arg(i), "课"});
        XSheet rules = header(QStringLiteral("上课规则"), ruleColumns());
        for (int i = 0; i < 1000; ++i)
            rules.row(2 + i, {QStringLiteral("R%1").arg(i), "C0", "1", "1", "2", "1-16", "lecture"});
        XlsxBuilder builder;
        builder.add(courseMetaSheet()).add(courses).add(rules);
        return CourseXlsx::parse(builder.build());
    };

    const CourseImportDraft full = build(995);
    EXPECT_TRUE(full.issues().isEmpty());
    EXPECT_EQ(full.metaRows().size(), 5);
    EXPECT_EQ(full.courseRows().size(), 995);
    EXPECT_EQ(full.ruleRows().size(), 1000);

    const CourseImportDraft over = build(996);
    // After the template and course sheets the count is 5 + 996 = 1001, so the limit is passed
    // only while the rule sheet is read. Exceeding it is an issue for the whole file, not for a
    // row.
    EXPECT_EQ(over.issues(), (QList<ImportIssue>{fileIssue("超过 2,000 条数据行，请拆分文件。")}));
    EXPECT_EQ(over.metaRows().size(), 5);   // read before the failure
    EXPECT_EQ(over.courseRows().size(), 996);
    EXPECT_TRUE(over.ruleRows().isEmpty()); // the failing sheet keeps nothing
}

TEST(CourseXlsx, MissingRuleSheetIsReportedAndTheOthersAreRead)
{
    XlsxBuilder builder;
    builder.add(courseMetaSheet()).add(courseSheet());
    const CourseImportDraft draft = CourseXlsx::parse(builder.build());

    // No real cell exists to point at, so the issue uses row 1 and the word for worksheet in place
    // of a column key.
    EXPECT_EQ(draft.issues(), (QList<ImportIssue>{ImportIssue("上课规则", 1, "工作表", "缺少必需工作表。")}));
    EXPECT_EQ(draft.courseRows().size(), 2);
    EXPECT_TRUE(draft.ruleRows().isEmpty());
}

TEST(CourseXlsx, RepeatedAddressesAreRefusedOnlyWhenBothHoldText)
{
    // Writes two cells with the same address into one sheet. Row 4 lies below the two course rows,
    // so neither cell collides with existing data.
    const auto parseWith = [](const XCell& first, const XCell& second) {
        XSheet courses = courseSheet();
        courses.cell("B4", first).cell("B4", second);
        XlsxBuilder builder;
        builder.add(courseMetaSheet()).add(courses).add(ruleSheet());
        return CourseXlsx::parse(builder.build());
    };

    EXPECT_TRUE(parseWith(XCell::blank(), XCell::blank()).issues().isEmpty());
    EXPECT_TRUE(parseWith(XCell::blank(), "x").issues().isEmpty());
    // Text made only of spaces counts as blank, so it does not clash with the "x" that follows.
    EXPECT_TRUE(parseWith(XCell::inlineText("  "), "x").issues().isEmpty());
    EXPECT_EQ(parseWith("x", "y").issues(), (QList<ImportIssue>{fileIssue("课程!B4 重复。")}));
}

TEST(CourseXlsx, InstructionsSheetIsCheckedButYieldsNoRows)
{
    XSheet help{QStringLiteral("说明"), {}, {}, {}};
    // The formula cell also carries a stored result, which shows that a cached value does not make
    // a formula acceptable.
    help.row(1, {"如何填写", XCell::withFormula(XCell{XCell::Kind::Str, "2"}, "1+1")})
        .row(2, {"随便写", XCell::number("5")});
    help.tail = QStringLiteral("<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>");
    XlsxBuilder builder = courseWorkbook();
    builder.add(help);
    const CourseImportDraft draft = CourseXlsx::parse(builder.build());

    // The merged range and the formula are reported, but the number cell in row 2 is not: the
    // text-only rule from the course sheets does not apply here. The merge issue comes before the
    // cell issue.
    EXPECT_EQ(draft.issues(), (QList<ImportIssue>{
                                  ImportIssue("说明", 1, "单元格", "不支持合并单元格，请取消合并。"),
                                  ImportIssue("说明", 1, "2", "不支持公式，即使已有计算结果；请粘贴为文本或值。"),
                              }));
    EXPECT_EQ(draft.courseRows().size(), 2);
}

TEST(CourseXlsx, ParsesOnTheBackgroundWorkerToTheSameDraft)
{
    const QByteArray bytes = courseWorkbook().build();
    const CourseImportDraft draft = test::await(CourseXlsx::parseOnWorker(bytes));
    EXPECT_EQ(draft, CourseXlsx::parse(bytes));
    // Guards the comparison above, which would also hold if both calls returned the same empty
    // draft.
    EXPECT_EQ(draft.ruleRows().size(), 2);
}
