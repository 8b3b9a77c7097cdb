/*
 * Feeds generated workbooks to PersonalScheduleXlsx::parse() and compares the full list of issues,
 * so an extra issue fails a test as surely as a missing one. How much of the draft survives
 * depends on the problem: a cell of the wrong type leaves its row in place with the raw value,
 * while too many rows leave no rule rows at all. The last test holds parseOnWorker() to the same
 * result as parse().
 */
#include "domain/imports/personal_schedule_xlsx.h"
#include "import_fixtures.h"
#include "support/async.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

TEST(PersonalScheduleXlsx, ReadsAllNineColumnsAndNormalisesItsNumberColumns)
{
    const QByteArray bytes = personalWorkbook().build();
    const PersonalScheduleImportDraft draft = PersonalScheduleXlsx::parse(bytes);

    EXPECT_EQ(draft.issues(), QList<ImportIssue>{});
    // The hash covers the file's bytes, so parse() and sha256Hex() must get the same array, not
    // two separate builds.
    EXPECT_EQ(draft.fileHash(), sha256Hex(bytes));
    EXPECT_EQ(draft.metaRows(), (QList<ImportRow>{
                                    ImportRow(2, {{"key", "template_type"}, {"value", "schedule"}}),
                                    ImportRow(3, {{"key", "template_version"}, {"value", "1"}}),
                                    ImportRow(4, {{"key", "timezone"}, {"value", "Asia/Shanghai"}}),
                                }));
    // The number cell 1 and the text 5 both arrive as plain digits, and the empty notes cell of
    // the night rule becomes an empty string.
    EXPECT_EQ(draft.ruleRows(),
              (QList<ImportRow>{
                  ImportRow(2, {{"rule_key", "gym"}, {"title", "健身"}, {"weekday", "1"},
                                {"valid_from", "2026-09-21"}, {"valid_until", "2026-10-18"}, {"start_time", "18:00"},
                                {"end_time", "19:30"}, {"end_day_offset", "0"}, {"notes", "带毛巾"}}),
                  ImportRow(3, {{"rule_key", "night"}, {"title", "夜班"}, {"weekday", "5"},
                                {"valid_from", "2026-09-21"}, {"valid_until", "2026-10-18"}, {"start_time", "22:00"},
                                {"end_time", "06:00"}, {"end_day_offset", "1"}, {"notes", ""}}),
              }));
}

TEST(PersonalScheduleXlsx, ExcelDatesAndTimesAreNumberCellsAndGetThePersonalMessage)
{
    // As spreadsheet day counts, 46286 is 2026-09-21 and 0.75 of a day is 18:00. They are the
    // right values in the wrong cell type, and that alone raises the issues.
    XSheet rules{QStringLiteral("个人安排"), {}, {}, {}};
    rules.row(1, personalHeader().mid(0, 8)) // without notes
        .row(2, {"gym", "健身", XCell::number("1.0"), XCell::number("46286"), "2026-10-18", XCell::number("0.75"),
                 "19:30", XCell::number("1")});
    XlsxBuilder builder;
    builder.add(personalMetaSheet()).add(rules);
    const PersonalScheduleImportDraft draft = PersonalScheduleXlsx::parse(builder.build());

    EXPECT_EQ(draft.issues(), (QList<ImportIssue>{
                                  ImportIssue("个人安排", 2, "valid_from", kPersonalTextOnly),
                                  ImportIssue("个人安排", 2, "start_time", kPersonalTextOnly),
                              }));
    const ImportRow& row = draft.ruleRows().at(0);
    // Whole-number columns are normalised, 1.0 becoming 1. The two rejected cells keep their raw
    // text, so the row still shows what the file held.
    EXPECT_EQ(row["weekday"], "1");
    EXPECT_EQ(row["valid_from"], "46286");
    EXPECT_EQ(row["start_time"], "0.75");
    EXPECT_EQ(row["end_day_offset"], "1");
    EXPECT_EQ(row["notes"], ""); // the notes column may be absent
}

TEST(PersonalScheduleXlsx, CountsOnlyTheRuleSheet)
{
    const auto build = [](int ruleCount) {
        XSheet meta = personalMetaSheet();
        // Rows 5 to 54 add 50 entries to the three that the meta sheet already has. With 2,000
        // rules that makes 2,053 data rows, so a limit counting both sheets would refuse the full
        // file.
        for (int i = 0; i < 50; ++i)
            meta.row(5 + i, {QStringLiteral("extra%1").arg(i), "x"});
        XSheet rules{QStringLiteral("个人安排"), {}, {}, {}};
        rules.row(1, personalHeader());
        for (int i = 0; i < ruleCount; ++i)
            rules.row(2 + i, {QStringLiteral("r%1").arg(i), "事", "1", "2026-09-21", "2026-10-18", "08:00", "09:00", "0"});
        XlsxBuilder builder;
        builder.add(meta).add(rules);
        return PersonalScheduleXlsx::parse(builder.build());
    };

    const PersonalScheduleImportDraft full = build(2000);
    EXPECT_EQ(full.issues(), QList<ImportIssue>{});
    EXPECT_EQ(full.metaRows().size(), 53);
    EXPECT_EQ(full.ruleRows().size(), 2000);

    // One row past the limit gives a single file issue and an empty rule list, not the first 2,000
    // rows.
    const PersonalScheduleImportDraft over = build(2001);
    EXPECT_EQ(over.issues(), (QList<ImportIssue>{fileIssue("超过 2,000 条数据行，请拆分文件。")}));
    EXPECT_TRUE(over.ruleRows().isEmpty());
}

TEST(PersonalScheduleXlsx, EveryRepeatedAddressStopsTheReading)
{
    const struct {
        XCell first;
        XCell second;
        const char* address;
    } cases[] = {
        {XCell::blank(), XCell::blank(), "B4"},
        {XCell::blank(), "x", "B4"},
        {"x", "y", "B4"},
        {XCell::blank(), XCell::blank(), "ZZ20000"}, // even outside the template area
    };
    for (const auto& c : cases) {
        XSheet rules = personalRuleSheet();
        // The sheet's own data ends at row 3, so B4 is free and the clash comes from these two
        // cells alone. Blank cells clash as well, which a check on values only would miss.
        rules.cell(c.address, c.first).cell(c.address, c.second);
        XlsxBuilder builder;
        builder.add(personalMetaSheet()).add(rules);
        EXPECT_EQ(PersonalScheduleXlsx::parse(builder.build()).issues(),
                  (QList<ImportIssue>{fileIssue(QStringLiteral("个人安排!%1 重复。").arg(c.address))}));
    }
}

TEST(PersonalScheduleXlsx, OnlyTheMetaSheet)
{
    XlsxBuilder builder;
    builder.add(personalMetaSheet());
    const PersonalScheduleImportDraft draft = PersonalScheduleXlsx::parse(builder.build());
    // The absent sheet is reported under its own name at row 1, and the three meta rows are still
    // read.
    EXPECT_EQ(draft.issues(), (QList<ImportIssue>{ImportIssue("个人安排", 1, "工作表", "缺少必需工作表。")}));
    EXPECT_EQ(draft.metaRows().size(), 3);
    EXPECT_TRUE(draft.ruleRows().isEmpty());
}

TEST(PersonalScheduleXlsx, CourseSheetsAreUnknownHere)
{
    XlsxBuilder builder = personalWorkbook();
    builder.add(courseSheet());
    // The extra sheet gives one issue under its own name; its cells add no further ones.
    EXPECT_EQ(PersonalScheduleXlsx::parse(builder.build()).issues(),
              (QList<ImportIssue>{ImportIssue("课程", 1, "工作表", "未知工作表，请只保留模板中的工作表。")}));
}

TEST(PersonalScheduleXlsx, ParsesOnTheBackgroundWorkerToTheSameDraft)
{
    const QByteArray bytes = personalWorkbook().build();
    EXPECT_EQ(test::await(PersonalScheduleXlsx::parseOnWorker(bytes)), PersonalScheduleXlsx::parse(bytes));
}
