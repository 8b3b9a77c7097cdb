/*
 * Checks the value types of the imports: the text of an issue, lookup in a row, what counts as an
 * addition, and the digests of course and personal drafts. A digest is the SHA-256 of compact JSON
 * over the sorted rows, so it follows the content of a file while the file hash follows its bytes.
 * Course rows are written in their own column order and personal rows with sorted keys, and the
 * expected JSON spells that out byte for byte.
 */
#include "domain/imports/course_xlsx.h"
#include "import_fixtures.h"
#include "models/imports/course_import.h"
#include "models/imports/personal_schedule_import.h"

#include <gtest/gtest.h>

using namespace velorin;

TEST(ImportIssue, TextFormJoinsTheFieldsWithoutSpaceAroundTheColon)
{
    // The colon is the full-width one; the middle dots do have a space on both sides.
    EXPECT_EQ(ImportIssue("课程", 1, "teacher", "列名重复。").text(), "课程 · 第 1 行 · teacher：列名重复。");
    EXPECT_EQ(ImportIssue("上课规则", 12, "第 3 列", "此列有数据但没有列名。").text(),
              "上课规则 · 第 12 行 · 第 3 列：此列有数据但没有列名。");
}

TEST(ImportRow, IndexingNeverFailsAndKeepsTheColumnOrder)
{
    const ImportRow row(7, {{"course_code", "MATH"}, {"teacher", ""}, {"备注", "x"}, {"course_code", "PHY"}});
    EXPECT_EQ(row.row(), 7);
    EXPECT_EQ(row.columns(), (QStringList{"course_code", "teacher", "备注"}));
    EXPECT_EQ(row["course_code"], "PHY"); // a repeated key keeps its place and its last value
    EXPECT_EQ(row["teacher"], "");
    EXPECT_TRUE(row.contains("teacher"));
    // An absent column reads as an empty string, just like an empty cell; only contains() tells
    // the two apart.
    EXPECT_EQ(row["location"], "");
    EXPECT_FALSE(row.contains("location"));
}

TEST(ImportChange, OnlyAMissingBeforeIsAnAddition)
{
    const ImportChange<QString> added{std::nullopt, "after"};
    const ImportChange<QString> same{QString("after"), "after"};
    EXPECT_TRUE(added.isAddition());
    EXPECT_FALSE(same.isAddition());
}

namespace {

using velorin::test::sha256Hex;

// The pairs stand in the order of the expected JSON below; swapping them would change the digest.
ImportRow course(int row, const QString& code, const QString& name)
{
    return ImportRow(row, {{"course_code", code}, {"course_name", name}, {"teacher", ""}, {"color", ""}});
}

ImportRow rule(int row, const QString& code, const QString& key, const QString& weeks)
{
    return ImportRow(row, {{"rule_key", key}, {"course_code", code}, {"weekday", "1"}, {"weeks", weeks}});
}

} // namespace

TEST(CourseImportDraftDigest, IsTheDigestOfTheSortedRowMapsInTheirOwnColumnOrder)
{
    // Rules sort by course code before rule key: A/R1, A/R9, B/R2. By key alone, R2 would come
    // before R9.
    const CourseImportDraft draft("hash", {ImportRow(9, {{"key", "template_type"}, {"value", "course"}})},
                                  {course(3, "B", "数"), course(2, "A", "\"引号\"")},
                                  {rule(2, "B", "R2", "1-2"), rule(3, "A", "R9", "3"), rule(4, "A", "R1", "4")}, {});
    // Row numbers and the file hash have no place in this JSON. It has no spaces between tokens,
    // inner quotes are escaped and Chinese text stays as UTF-8; any other spelling would give
    // another hash.
    const QByteArray json =
        R"([[{"key":"template_type","value":"course"}],)"
        R"([{"course_code":"A","course_name":"\"引号\"","teacher":"","color":""},)"
        R"({"course_code":"B","course_name":"数","teacher":"","color":""}],)"
        R"([{"rule_key":"R1","course_code":"A","weekday":"1","weeks":"4"},)"
        R"({"rule_key":"R9","course_code":"A","weekday":"1","weeks":"3"},)"
        R"({"rule_key":"R2","course_code":"B","weekday":"1","weeks":"1-2"}]])";
    EXPECT_EQ(draft.digest(), sha256Hex(json));

    // Even without rows the three arrays for meta, courses and rules are written.
    EXPECT_EQ(CourseImportDraft().digest(), sha256Hex("[[],[],[]]"));
}

TEST(CourseImportDraftDigest, DependsOnlyOnTheValues)
{
    const CourseImportDraft base("a", {}, {course(2, "A", "数"), course(3, "B", "理")},
                                 {rule(2, "A", "R1", "1"), rule(3, "A", "R2", "2")}, {});
    // Other order, other row numbers, other hash, issues: same digest.
    const CourseImportDraft reordered("b", {}, {course(7, "B", "理"), course(4, "A", "数")},
                                      {rule(5, "A", "R2", "2"), rule(9, "A", "R1", "1")},
                                      {ImportIssue("课程", 1, "x", "y")});
    EXPECT_EQ(base.digest(), reordered.digest());

    // Only the weeks of R2 differ from base: "2,3" instead of "2".
    const CourseImportDraft changed("a", {}, {course(2, "A", "数"), course(3, "B", "理")},
                                    {rule(2, "A", "R1", "1"), rule(3, "A", "R2", "2,3")}, {});
    EXPECT_NE(base.digest(), changed.digest());
}

TEST(CourseImportDraftDigest, ColumnPositionsInTheSheetDoNotMatter)
{
    using namespace velorin::test;
    XSheet moved{QStringLiteral("课程"), {}, {}, {}};
    moved.row(1, {"color", "teacher", "course_name", "course_code"})
        .row(2, {"#3366CC", "王老师", "高等数学", "MATH101"})
        .row(3, {XCell{}, XCell{}, "大学物理", "PHY102"});
    XlsxBuilder builder;
    builder.add(courseMetaSheet()).add(moved).add(ruleSheet());

    // A digest follows each row's column order, so these two match only because parse() puts the
    // columns in one fixed order, whatever their order in the sheet. The differing file hashes
    // show that the inputs really are different files.
    const CourseImportDraft original = CourseXlsx::parse(courseWorkbook().build());
    const CourseImportDraft reordered = CourseXlsx::parse(builder.build());
    ASSERT_TRUE(reordered.issues().isEmpty());
    EXPECT_NE(original.fileHash(), reordered.fileHash());
    EXPECT_EQ(original.digest(), reordered.digest());
}

TEST(PersonalScheduleImportDraftDigest, SortsKeysAndRows)
{
    // Row a comes out first although its serialised text, which begins with its notes, would sort
    // after that of row b. The rows are therefore not ordered by their JSON.
    const PersonalScheduleImportDraft draft(
        "hash", {ImportRow(3, {{"key", "timezone"}, {"value", "Asia/Shanghai"}}),
                 ImportRow(2, {{"key", "template_type"}, {"value", "schedule"}})},
        {ImportRow(2, {{"rule_key", "b"}, {"title", "跑步"}, {"notes", ""}}),
         ImportRow(3, {{"rule_key", "a"}, {"title", "读书"}, {"notes", "带书"}})},
        {});
    const QByteArray json = R"([[{"key":"template_type","value":"schedule"},{"key":"timezone","value":"Asia/Shanghai"}],)"
                            R"([{"notes":"带书","rule_key":"a","title":"读书"},{"notes":"","rule_key":"b","title":"跑步"}]])";
    EXPECT_EQ(draft.digest(), sha256Hex(json));
    EXPECT_EQ(PersonalScheduleImportDraft().digest(), sha256Hex("[[],[]]"));

    const PersonalScheduleImportDraft swapped("other", {draft.metaRows().at(1), draft.metaRows().at(0)},
                                              {draft.ruleRows().at(1), draft.ruleRows().at(0)}, {});
    EXPECT_EQ(swapped.digest(), draft.digest());
}
