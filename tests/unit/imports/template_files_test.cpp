// The template workbooks: personalising fixed cells, picking filled files, saving a template.

#include "application/imports/course_import_files.h"
#include "application/imports/personal_schedule_import_files.h"
#include "domain/imports/course_xlsx.h"
#include "domain/imports/personal_schedule_xlsx.h"
#include "import_fixtures.h"
#include "platform/errors.h"
#include "platform/method_channel.h"
#include "platform/picked_file.h"
#include "support/academic/academic_builders.h"
#include "support/async.h"
#include "support/non_regular_files.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// Uses EXPECT because a function that returns a value cannot hold ASSERT: an asset that cannot be
// opened marks the test as failed, and the empty bytes then go on to the caller.
QByteArray asset(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The XML text of one part of a workbook.
QString part(const QByteArray& workbook, const QString& name)
{
    const ZipReader archive = ZipReader::open(workbook);
    const auto index = archive.indexOf(name);
    EXPECT_TRUE(index.has_value()) << name.toStdString();
    return index ? QString::fromUtf8(archive.read(*index)) : QString();
}

// Looks up a key in the key/value rows of the 模板信息 sheet. The first match wins, and the marker
// text keeps an absent key apart from a key whose value is empty.
QString value(const QList<ImportRow>& rows, const QString& key)
{
    for (const ImportRow& row : rows)
        if (row["key"] == key)
            return row["value"];
    return QStringLiteral("<missing>");
}

// Runs the call, drops its result and gives the text of the FormatError it threw, so a refusal can
// be compared in one line. Any other exception passes through and fails the test by itself.
template <typename F>
QString formatErrorOf(F&& call)
{
    try {
        call();
    } catch (const FormatError& error) {
        return error.text();
    }
    // A text that matches no expected message, so a call that wrongly succeeds fails the
    // comparison.
    return QStringLiteral("<no error>");
}

// 2026-09-16 04:00 UTC, a Wednesday in Shanghai.
constexpr qint64 kWednesday = 1789531200000LL;
// One day in milliseconds, the unit of the instants handed to the personal template.
constexpr qint64 kDay = 86'400'000;

} // namespace

// Checks both shipped workbooks, the course one and the personal one, before any personalising.
// The other tests start from these assets, so an issue found here explains failures further down.
TEST(CourseTemplate, TheShippedAssetReadsWithoutIssue)
{
    const CourseImportDraft draft = CourseXlsx::parse(asset(CourseImportFiles::assetPath()));
    EXPECT_TRUE(draft.issues().isEmpty()) << draft.issues().size();
    EXPECT_EQ(value(draft.metaRows(), "template_type"), "course");
    EXPECT_EQ(value(draft.metaRows(), "template_version"), "1");
    EXPECT_EQ(draft.courseRows().size(), 2);
    EXPECT_EQ(draft.ruleRows().size(), 2);

    const PersonalScheduleImportDraft personal =
        PersonalScheduleXlsx::parse(asset(PersonalScheduleImportFiles::assetPath()));
    EXPECT_TRUE(personal.issues().isEmpty()) << personal.issues().size();
    EXPECT_EQ(value(personal.metaRows(), "template_type"), "schedule");
    EXPECT_EQ(personal.ruleRows().size(), 2);
}

// Each case personalises the shipped asset for one semester and reads the result back with the
// same parser that imports filled files. The example rules must fit the semester: their periods
// must exist and their weeks must not run past its end.
TEST(CourseTemplate, PersonalisesSemesterPeriodsAndWeeks)
{
    // Running from 12 down to 1, the list has period 12 in front. The expected "1" to "2"
    // therefore only comes out if the periods are ordered by number and not taken as they stand.
    QList<SemesterPeriod> twelve;
    for (int number = 12; number >= 1; --number) // unsorted on purpose
        twelve.append(period(number, "08:00", "08:45"));
    // The last three fields are the texts expected in both example rules: first period, last
    // period and weeks.
    struct Case {
        const char* name;
        QList<SemesterPeriod> periods;
        qint64 weeks;
        QString start, end, weekText;
    };
    // The example lesson spans two periods only when the lowest one has a direct successor: 1-12
    // gives 1 to 2, while 3 and 5 give 3 to 3, since period 4 does not exist. The weeks end at 4
    // or at the semester's last week, whichever is smaller: 16 gives 1-4, 3 gives 1-3, 2 gives
    // 1-2.
    const Case cases[] = {
        {"periods 1-12", twelve, 16, "1", "2", "1-4"},
        {"only period 3", {period(3, "10:00", "10:45")}, 16, "3", "3", "1-4"},
        {"periods 3 and 5", {period(5, "13:00", "13:45"), period(3, "10:00", "10:45")}, 16, "3", "3", "1-4"},
        {"two weeks", fourPeriods(), 2, "1", "2", "1-2"},
        {"four weeks", fourPeriods(), 4, "1", "2", "1-4"},
        {"three weeks", fourPeriods(), 3, "1", "2", "1-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ampersand and angle brackets in the name are XML markup characters. They must be
        // escaped when written into the sheet, or the part would no longer parse or would lose
        // text. The Berlin zone shows that the value comes from the semester.
        const Semester semester = term("sem-1", 1, "2026-09-14", "2027-01-10", c.weeks, "Europe/Berlin",
                                       std::nullopt, "2026 秋 & <实验>");
        const QByteArray bytes =
            CourseImportFiles::personalize(asset(CourseImportFiles::assetPath()), semester, c.periods);
        const CourseImportDraft draft = CourseXlsx::parse(bytes);
        EXPECT_TRUE(draft.issues().isEmpty()) << draft.issues().size();
        EXPECT_EQ(value(draft.metaRows(), "semester_name"), "2026 秋 & <实验>");
        EXPECT_EQ(value(draft.metaRows(), "week1_monday"), "2026-09-14");
        EXPECT_EQ(value(draft.metaRows(), "timezone"), "Europe/Berlin");
        EXPECT_EQ(value(draft.metaRows(), "template_type"), "course");
        ASSERT_EQ(draft.ruleRows().size(), 2);
        // Both example rules are rewritten, so both rows are held to the same expected texts.
        for (const ImportRow& rule : draft.ruleRows()) {
            EXPECT_EQ(rule["start_period"], c.start);
            EXPECT_EQ(rule["end_period"], c.end);
            EXPECT_EQ(rule["weeks"], c.weekText);
        }
        // Periods are numbers, the rest inline texts; styles stay.
        const QString rules = part(bytes, "xl/worksheets/sheet3.xml");
        EXPECT_TRUE(rules.contains(QStringLiteral("r=\"D2\"")));
        // The parser returns text for numbers and strings alike, so the stored type is only
        // visible in the raw XML. The expected period is plain digits and can be put into the
        // pattern unescaped; the gaps in the pattern let other attributes stand around the type.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("<c r=\"D2\"[^>]* t=\"n\"[^>]*><v>") + c.start + "</v></c>")
                        .match(rules)
                        .hasMatch());
        // Row 3 is the second rule. The pattern demands a numeric style index on the rewritten
        // cell, so a rewrite that dropped the cell's formatting would not match. It stops after
        // the week text and leaves the closing tags open.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("<c r=\"F3\" s=\"\\d+\" t=\"inlineStr\"><is><t>") + c.weekText)
                        .match(rules)
                        .hasMatch());
    }
}

// Without a single period there is nothing to put into the example rules, so an empty list is
// refused with a message for the user. Bytes that are no archive give the same damage message as a
// broken import file.
TEST(CourseTemplate, RefusesASemesterWithoutPeriodsAndADamagedAsset)
{
    EXPECT_EQ(formatErrorOf([] { CourseImportFiles::personalize(asset(CourseImportFiles::assetPath()), term(), {}); }),
              "请先设置上课节次。");
    EXPECT_EQ(formatErrorOf([] { CourseImportFiles::personalize("not a zip at all", term(), fourPeriods()); }),
              kDamaged);
}

TEST(CourseTemplate, ACellHoldingASharedTextNowHoldsInlineText)
{
    // The builder stores texts as shared strings; the rewritten cells must stop pointing there.
    const QByteArray bytes = CourseImportFiles::personalize(courseWorkbook().build(), term(), fourPeriods());
    // Reading the result back shows whether the cells hold the new texts: one still marked as
    // shared would have its content taken as an index into the shared strings.
    const CourseImportDraft draft = CourseXlsx::parse(bytes);
    EXPECT_TRUE(draft.issues().isEmpty()) << draft.issues().size();
    EXPECT_EQ(value(draft.metaRows(), "semester_name"), "2026 秋");
    EXPECT_EQ(value(draft.metaRows(), "week1_monday"), "2026-09-14");
    // The second rule is checked, as the row further from the header.
    EXPECT_EQ(draft.ruleRows().at(1)["weeks"], "1-4");
    EXPECT_EQ(draft.ruleRows().at(1)["start_period"], "1");
    EXPECT_EQ(draft.ruleRows().at(1)["location"], ""); // untouched
    // The course sheet is not personalised, so its rows must equal those of a freshly built
    // workbook.
    EXPECT_EQ(draft.courseRows(), CourseXlsx::parse(courseWorkbook().build()).courseRows());
}

// The examples start on the first Monday after today and last 28 days, ending on a Sunday. Today
// is the calendar day in the chosen zone, not in UTC. For Wednesday 2026-09-16 that gives
// 2026-09-21 to 2026-10-18.
TEST(PersonalTemplate, ExampleDatesAreTheNextFourWeeksInTheChosenZone)
{
    struct Case {
        const char* name;
        qint64 now;
        QString zone, from, until;
    };
    // The start lies strictly after today: on Monday 2026-09-21 the examples begin a week later,
    // on the 28th, while on Sunday the 20th they begin the next day. The last two cases share one
    // instant and differ only in zone, which moves the start by a week.
    const Case cases[] = {
        {"Wednesday", kWednesday, "Asia/Shanghai", "2026-09-21", "2026-10-18"},
        {"Monday", kWednesday + 5 * kDay, "Asia/Shanghai", "2026-09-28", "2026-10-25"},
        {"Sunday", kWednesday + 4 * kDay, "Asia/Shanghai", "2026-09-21", "2026-10-18"},
        // 2026-09-20 16:30 UTC is already Monday 00:30 in Shanghai but still Sunday in UTC.
        {"after midnight in the zone", kWednesday + 4 * kDay + 12 * 3'600'000LL + 30 * 60'000, "Asia/Shanghai",
         "2026-09-28", "2026-10-25"},
        {"same instant in London", kWednesday + 4 * kDay + 12 * 3'600'000LL + 30 * 60'000, "Europe/London", "2026-09-21",
         "2026-10-18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes =
            PersonalScheduleImportFiles::personalize(asset(PersonalScheduleImportFiles::assetPath()), c.zone, c.now);
        const PersonalScheduleImportDraft draft = PersonalScheduleXlsx::parse(bytes);
        EXPECT_TRUE(draft.issues().isEmpty()) << draft.issues().size();
        EXPECT_EQ(value(draft.metaRows(), "timezone"), c.zone);
        ASSERT_EQ(draft.ruleRows().size(), 2);
        // Both example rules carry the same pair of dates.
        for (const ImportRow& rule : draft.ruleRows()) {
            EXPECT_EQ(rule["valid_from"], c.from);
            EXPECT_EQ(rule["valid_until"], c.until);
        }
    }
}

// Personalising overwrites cells that already exist. A zone that cannot be resolved and an asset
// lacking one of those cells are both refused, each with its own message, instead of giving a
// half-filled template.
TEST(PersonalTemplate, RefusesAnUnknownZoneAndAnIncompleteAsset)
{
    EXPECT_EQ(formatErrorOf([] {
                  PersonalScheduleImportFiles::personalize(asset(PersonalScheduleImportFiles::assetPath()),
                                                           "Mars/Olympus", kWednesday);
              }),
              "学校时区无效。");

    // A header and one rule only: the second example row, whose dates would be rewritten, does not
    // exist. The 模板信息 sheet beside it is complete, so the rule sheet alone causes the refusal.
    XSheet oneRule{QStringLiteral("个人安排"), {}, {}, {}};
    oneRule.row(1, personalHeader())
        .row(2, {"gym", "健身", "1", "2026-09-21", "2026-10-18", "18:00", "19:30", "0", "带毛巾"});
    XlsxBuilder missingRow3;
    missingRow3.add(personalMetaSheet()).add(oneRule);
    EXPECT_EQ(formatErrorOf([&] { PersonalScheduleImportFiles::personalize(missingRow3.build(), "Asia/Shanghai", kWednesday); }),
              "模板结构不完整，请更新应用后重试。");

    // The reverse case: this sheet ends at row 2, so there is no cell B4 to write to, while the
    // rule sheet is complete.
    XSheet noZone{QStringLiteral("模板信息"), {}, {}, {}};
    noZone.row(1, {"key", "value"}).row(2, {"template_type", "schedule"});
    XlsxBuilder missingB4;
    missingB4.add(noZone).add(personalRuleSheet());
    EXPECT_EQ(formatErrorOf([&] { PersonalScheduleImportFiles::personalize(missingB4.build(), "Asia/Shanghai", kWednesday); }),
              "模板结构不完整，请更新应用后重试。");
}

namespace {

// Stands in for the system's file dialogs. A test sets the answer beforehand, and an answer left
// empty acts as a cancelled dialog. Each call keeps its latest arguments and raises a counter, so
// tests can check what was asked and whether a dialog was opened at all.
class Dialogs final : public FileDialogs {
public:
    // Keeps the button text and hands on to the overload without one, so an opening is counted
    // once whichever overload is called. The other overload leaves confirmText as it was.
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup> groups, QString confirm) override
    {
        confirmText = confirm;
        return openFile(std::move(groups));
    }
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup> groups) override
    {
        openGroups = groups;
        ++opened;
        // A copy: g++ 12 moves a member named in co_return.
        std::optional<QString> answer = openAnswer;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup> groups, QString suggested) override
    {
        saveGroups = groups;
        suggestedName = suggested;
        ++saved;
        // Copied for the same reason as in openFile: the member must keep its value for the next
        // call.
        std::optional<QString> answer = saveAnswer;
        co_return answer;
    }
    std::optional<QString> openAnswer, saveAnswer;
    QList<FileTypeGroup> openGroups, saveGroups;
    QString suggestedName;
    QString confirmText;
    int opened = 0;
    int saved = 0;
};

// Runs the template classes against fakes: Dialogs answers in place of the user, and a handler on
// the backup channel records each write instead of touching the disk. Tests set an answer, call
// pick or saveTemplate, then look at the recorded arguments.
class TemplateFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileDialogs::install(dialogs);
        // Parameters are taken by value because a coroutine keeps its own copies of those, while
        // references could outlive what they point to. The empty result is all the caller gets
        // back for a write.
        MethodChannelRegistry::instance().install(
            channels::localBackup, [this](QString method, QVariant arguments) -> QCoro::Task<QVariant> {
                writes.append({method, arguments.toMap()});
                co_return QVariant();
            });
    }
    // The handler captures this fixture and the registry outlives it, so it must be removed before
    // the fixture is destroyed. Clearing the dialogs keeps them from leaking into later tests.
    void TearDown() override
    {
        FileDialogs::install(nullptr);
        MethodChannelRegistry::instance().remove(channels::localBackup);
    }

    // Makes a file of an exact length without composing any content; the added bytes are zeros.
    // That is enough for pick, which checks name and size but does not parse the workbook. Returns
    // the full path, as a dialog would.
    QString fileOfSize(const QString& name, qint64 size)
    {
        QFile file(dir.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return file.fileName();
    }

    // The content of the latest write, or empty bytes when nothing was written. After two saves it
    // is the second template.
    QByteArray written() const
    {
        return writes.isEmpty() ? QByteArray() : writes.last().second.value("bytes").toByteArray();
    }

    TempDir dir;
    // Shared with the installed dialogs, so a test can change answers and read records while the
    // code under test uses the same object.
    std::shared_ptr<Dialogs> dialogs = std::make_shared<Dialogs>();
    // Method name and arguments of each channel call, in call order.
    QList<std::pair<QString, QVariantMap>> writes;
    CourseImportFiles courseFiles;
    PersonalScheduleImportFiles personalFiles;
};

} // namespace

// Every case goes through both pickers, since the course and the personal import must apply the
// same rules and messages.
TEST_F(TemplateFilesTest, PickChecksTheNameAndTheSizeBeforeReading)
{
    const QString tooLarge = QStringLiteral("文件超过 10 MB，请拆分后导入。");
    const QString notXlsx = QStringLiteral("请选择 .xlsx 文件。");
    struct Case {
        QString name;
        qint64 size;
        QString error; // empty: accepted
    };
    // The suffix counts in any letter case, and only the last one: "timetable.xlsx.csv" is
    // refused. The limit is inclusive: 10 x 1024 x 1024 = 10,485,760 bytes pass and one more is
    // too large.
    const Case cases[] = {
        {"TIMETABLE.XLSX", 20, {}},
        {"课表.xlsx", 10'485'760, {}},
        {"big.xlsx", 10'485'761, tooLarge},
        {"timetable.xls", 20, notXlsx},
        {"timetable", 20, notXlsx},
        {"timetable.xlsx.csv", 20, notXlsx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        dialogs->openAnswer = fileOfSize(c.name, c.size);
        // Either outcome is checked: a pick that succeeds must belong to a case without an error,
        // and a refusal must carry exactly the case's text. A refusal in an accepted case fails
        // too, because its text is not empty.
        try {
            const auto picked = await(courseFiles.pick());
            EXPECT_TRUE(c.error.isEmpty());
            ASSERT_TRUE(picked.has_value());
            EXPECT_EQ(picked->name, c.name);
            EXPECT_EQ(picked->bytes.size(), c.size);
        } catch (const FormatError& error) {
            EXPECT_EQ(error.text(), c.error);
        }
        try {
            const auto picked = await(personalFiles.pick());
            EXPECT_TRUE(c.error.isEmpty());
            ASSERT_TRUE(picked.has_value());
            EXPECT_EQ(picked->name, c.name);
        } catch (const FormatError& error) {
            EXPECT_EQ(error.text(), c.error);
        }
    }
    // The recorder keeps the latest call only, and the personal picker ran last in the loop, so
    // these are its filter and button text.
    ASSERT_EQ(dialogs->openGroups.size(), 1);
    EXPECT_EQ(dialogs->openGroups[0].label, "Excel 个人安排");
    EXPECT_EQ(dialogs->openGroups[0].extensions, QStringList{"xlsx"});
    EXPECT_EQ(dialogs->confirmText, "预览个人安排");

    // Without an answer the dialog counts as cancelled, which gives an empty result and not an
    // error. The button text is compared between the two calls because the second one replaces it.
    dialogs->openAnswer.reset();
    EXPECT_FALSE(await(courseFiles.pick()).has_value());
    EXPECT_EQ(dialogs->confirmText, "预览课表");
    EXPECT_FALSE(await(personalFiles.pick()).has_value());
}

// A path from the dialog may name something other than a regular file, and reading a pipe, for
// example, could block for good. Both pickers must refuse such a path.
TEST_F(TemplateFilesTest, PickRefusesAPipeFolderOrDeviceBeforeReading)
{
    // Awaits one pick and returns the refusal text. The task type differs between the two pickers,
    // hence the generic parameter; the task is moved because await takes it over.
    const auto refusal = [](auto&& task) {
        try {
            await(std::move(task));
        } catch (const FormatError& error) {
            return error.text();
        }
        return QStringLiteral("<picked>");
    };
    for (const NonRegularFile& special : makeNonRegularFiles(dir.file("picks"), "xlsx")) {
        SCOPED_TRACE(special.what);
        dialogs->openAnswer = special.path;
        // The text is compared, not just the fact of an error, so a refusal over the name or the
        // size would not pass.
        EXPECT_EQ(refusal(courseFiles.pick()), PickedFile::notRegularText());
        EXPECT_EQ(refusal(personalFiles.pick()), PickedFile::notRegularText());
    }
    EXPECT_TRUE(writes.isEmpty());
}

TEST_F(TemplateFilesTest, SavesPersonalisedTemplatesThroughTheAtomicWriter)
{
    // No save path is set yet, so the dialog is cancelled: the result is false and nothing is
    // written. The suggested name and the filter were still handed to the dialog and can be
    // checked.
    EXPECT_FALSE(await(courseFiles.saveTemplate(term(), fourPeriods())));
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_EQ(dialogs->suggestedName, "Velorin-课表导入模板.xlsx");
    ASSERT_EQ(dialogs->saveGroups.size(), 1);
    EXPECT_EQ(dialogs->saveGroups[0].label, "Excel 课表");
    EXPECT_EQ(dialogs->saveGroups[0].typeIdentifiers, QStringList{"org.openxmlformats.spreadsheetml.sheet"});

    dialogs->saveAnswer = dir.file("课表模板.xlsx");
    EXPECT_TRUE(await(courseFiles.saveTemplate(term(), fourPeriods())));
    // The cancelled attempt left no entry, so this is the first and only write.
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].second.value("path").toString(), dir.file("课表模板.xlsx"));
    const CourseImportDraft course = CourseXlsx::parse(written());
    EXPECT_TRUE(course.issues().isEmpty());
    EXPECT_EQ(value(course.metaRows(), "semester_name"), "2026 秋");

    // The second save is appended to the same list, and written() then returns the personal
    // template.
    dialogs->saveAnswer = dir.file("个人.xlsx");
    EXPECT_TRUE(await(personalFiles.saveTemplate("Asia/Shanghai", kWednesday)));
    EXPECT_EQ(dialogs->suggestedName, "Velorin-个人安排导入模板.xlsx");
    const PersonalScheduleImportDraft personal = PersonalScheduleXlsx::parse(written());
    EXPECT_TRUE(personal.issues().isEmpty());
    EXPECT_EQ(personal.ruleRows().at(0)["valid_from"], "2026-09-21");
}

// The template is built before the user is asked for a path. An answer is ready here, so a dialog
// opened too early would succeed and raise the counter; zero shows that the refusal came first.
TEST_F(TemplateFilesTest, NothingOpensWhenTheTemplateCannotBeMade)
{
    dialogs->saveAnswer = dir.file("x.xlsx");
    EXPECT_EQ(formatErrorOf([&] { await(courseFiles.saveTemplate(term(), {})); }), "请先设置上课节次。");
    EXPECT_EQ(formatErrorOf([&] { await(personalFiles.saveTemplate("Nowhere/Else", kWednesday)); }), "学校时区无效。");
    EXPECT_EQ(dialogs->saved, 0);
    EXPECT_TRUE(writes.isEmpty());
}

// Round trip through a real spreadsheet program: personalise both assets, let Calc load and save
// them, then read its output with the import parsers. It catches XML that our own reader accepts
// but Calc does not.
TEST(TemplateInSpreadsheetProgram, SavedTemplatesOpenInLibreOffice)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed; install libreoffice-calc-nogui to run this test";
    TempDir dir;
    const QByteArray course = CourseImportFiles::personalize(asset(CourseImportFiles::assetPath()), term(), fourPeriods());
    const QByteArray personal = PersonalScheduleImportFiles::personalize(
        asset(PersonalScheduleImportFiles::assetPath()), "Asia/Shanghai", kWednesday);
    // Each file is closed at the end of its pass, so both are complete on disk before soffice
    // starts.
    for (const auto& [name, bytes] : {std::pair{QStringLiteral("course.xlsx"), course},
                                      std::pair{QStringLiteral("personal.xlsx"), personal}}) {
        QFile file(dir.file(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Calc opens each file and saves it again; a file it could not open gives no output.
    QProcess process;
    process.setProgram(soffice);
    // One run converts both files. The output goes to its own folder because the results keep the
    // input names and would otherwise land on the inputs.
    process.setArguments({
        QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir.file(QStringLiteral("profile"))).toString(),
        QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("xlsx:Calc MS Excel 2007 XML"),
        QStringLiteral("--outdir"), dir.file(QStringLiteral("out")), dir.file("course.xlsx"), dir.file("personal.xlsx"),
    });
    process.start();
    ASSERT_TRUE(process.waitForFinished(180'000)) << "soffice did not finish";

    QFile courseOut(dir.file("out/course.xlsx"));
    ASSERT_TRUE(courseOut.open(QIODevice::ReadOnly)) << process.readAllStandardError().toStdString();
    const CourseImportDraft reread = CourseXlsx::parse(courseOut.readAll());
    EXPECT_EQ(value(reread.metaRows(), "semester_name"), "2026 秋");
    EXPECT_EQ(reread.ruleRows().size(), 2);
    // The size check above does not stop the test, so this guard keeps at(0) from being called on
    // an empty list.
    if (!reread.ruleRows().isEmpty()) {
        EXPECT_EQ(reread.ruleRows().at(0)["weeks"], "1-4");
    }

    QFile personalOut(dir.file("out/personal.xlsx"));
    ASSERT_TRUE(personalOut.open(QIODevice::ReadOnly));
    const PersonalScheduleImportDraft rereadPersonal = PersonalScheduleXlsx::parse(personalOut.readAll());
    ASSERT_EQ(rereadPersonal.ruleRows().size(), 2);
    // The date is still text after Calc has saved it. As a number cell it would hold a day serial
    // and not read as "2026-09-21".
    EXPECT_EQ(rereadPersonal.ruleRows().at(0)["valid_from"], "2026-09-21");
}
