/*
 * Checks the small value types that carry course import data: the text form of an issue, the
 * lookup of a cell by column name, and the test for an addition. They need no planner or database.
 */
#include "import_fixtures.h"
#include "models/course_import.h"

#include <gtest/gtest.h>

using namespace velorin;

TEST(ImportIssue, TextFormJoinsTheFieldsWithoutSpaceAroundTheColon)
{
    EXPECT_EQ(ImportIssue("课程", 1, "teacher", "列名重复。").text(), "课程 · 第 1 行 · teacher：列名重复。");
    EXPECT_EQ(ImportIssue("上课规则", 12, "第 3 列", "此列有数据但没有列名。").text(),
              "上课规则 · 第 12 行 · 第 3 列：此列有数据但没有列名。");
}

TEST(ImportRow, IndexingNeverFailsAndKeepsTheColumnOrder)
{
    // The repeated course_code gives three columns, not four, while the empty teacher cell stays
    // present; only contains() tells it from a missing column.
    const ImportRow row(7, {{"course_code", "MATH"}, {"teacher", ""}, {"备注", "x"}, {"course_code", "PHY"}});
    EXPECT_EQ(row.row(), 7);
    EXPECT_EQ(row.columns(), (QStringList{"course_code", "teacher", "备注"}));
    EXPECT_EQ(row["course_code"], "PHY"); // a repeated key keeps its place and its last value
    EXPECT_EQ(row["teacher"], "");
    EXPECT_TRUE(row.contains("teacher"));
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
