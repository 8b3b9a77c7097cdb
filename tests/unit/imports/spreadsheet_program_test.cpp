// A workbook saved by a real spreadsheet program, made at test time from a CSV file.

#include "domain/imports/personal_schedule_xlsx.h"
#include "import_fixtures.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

// One CSV, converted by soffice into xlsx and read back by PersonalScheduleXlsx, shows how typed
// cells arrive: plain numbers are accepted, a real date cell is reported, and quoted fields come
// through as text.
TEST(SpreadsheetProgram, ReadsAWorkbookSavedByLibreOffice)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // A machine without the program skips the test instead of failing it.
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed; install libreoffice-calc-nogui to run this test";

    TempDir dir;
    // The sheet takes the file's name. Unquoted fields are typed by the program: numbers and a
    // date become number cells; quoted fields stay text.
    const QString csvPath = dir.file(QStringLiteral("个人安排.csv"));
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("rule_key,title,weekday,valid_from,valid_until,start_time,end_time,end_day_offset,notes\n"
              "gym,健身,1,2026-09-21,\"2026-10-18\",\"18:00\",\"19:30\",0,带毛巾 \n"
              "\"night\",\"夜班, 值守\",5,\"2026-09-21\",\"2026-10-18\",\"22:00\",\"06:00\",1.0,\n");
    // Closing flushes the rows to disk before soffice, a separate process, opens the file.
    csv.close();

    QProcess process;
    process.setProgram(soffice);
    // The private profile directory keeps this run apart from the user's own LibreOffice settings
    // and from an instance that is already open.
    process.setArguments({
        QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir.file(QStringLiteral("profile"))).toString(),
        QStringLiteral("--headless"),
        QStringLiteral("--convert-to"),
        QStringLiteral("xlsx"),
        // comma, double quote, UTF-8, from line 1, quoted fields as text, detect dates
        QStringLiteral("--infilter=CSV:44,34,76,1,,0,true,true"),
        QStringLiteral("--outdir"),
        dir.path(),
        csvPath,
    });
    process.start();
    ASSERT_TRUE(process.waitForFinished(120'000)) << "soffice did not finish";
    QFile xlsx(dir.file(QStringLiteral("个人安排.xlsx")));
    // soffice can finish without having written a workbook, so its error output is shown when the
    // result cannot be opened.
    ASSERT_TRUE(xlsx.open(QIODevice::ReadOnly)) << process.readAllStandardError().toStdString();
    const QByteArray bytes = xlsx.readAll();

    const PersonalScheduleImportDraft draft = PersonalScheduleXlsx::parse(bytes);
    // The CSV yields a single sheet, so the second required one is reported at row 1. The date
    // cell costs one issue but no row: both rules are still read below.
    EXPECT_EQ(draft.issues(), (QList<ImportIssue>{
                                  ImportIssue("个人安排", 2, "valid_from", kPersonalTextOnly),
                                  ImportIssue("模板信息", 1, "工作表", "缺少必需工作表。"),
                              }));
    ASSERT_EQ(draft.ruleRows().size(), 2);
    const ImportRow& gym = draft.ruleRows().at(0);
    // Row numbers are those of the sheet: the header is row 1, so the first rule is row 2.
    EXPECT_EQ(gym.row(), 2);
    EXPECT_EQ(gym["title"], "健身");
    EXPECT_EQ(gym["weekday"], "1");
    EXPECT_NE(gym["valid_from"], "2026-09-21"); // the program stored a date serial
    EXPECT_EQ(gym["valid_until"], "2026-10-18");
    EXPECT_EQ(gym["start_time"], "18:00");
    EXPECT_EQ(gym["end_day_offset"], "0");
    // The CSV field ends in a space, which is gone from the value.
    EXPECT_EQ(gym["notes"], "带毛巾");
    // The quoted comma stays inside the title, 1.0 is a number cell that reads as "1", and the
    // empty last field is still listed, with an empty value.
    EXPECT_EQ(draft.ruleRows().at(1).values(),
              (QList<ImportRow::Entry>{{"rule_key", "night"}, {"title", "夜班, 值守"}, {"weekday", "5"},
                                       {"valid_from", "2026-09-21"}, {"valid_until", "2026-10-18"},
                                       {"start_time", "22:00"}, {"end_time", "06:00"}, {"end_day_offset", "1"},
                                       {"notes", ""}}));
    EXPECT_EQ(draft.fileHash(), sha256Hex(bytes));
}
