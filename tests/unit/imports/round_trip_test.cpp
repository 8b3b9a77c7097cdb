// Templates saved by the program, filled by another program (openpyxl), read back, planned and
// committed into a real space; the same file again changes nothing, one room changes one rule.

#include "application/imports/course_import_files.h"
#include "application/imports/personal_schedule_import_files.h"
#include "data/personal/personal_schedule_repository.h"
#include "domain/academic/school_time.h"
#include "domain/imports/course_import_planner.h"
#include "domain/imports/course_xlsx.h"
#include "domain/imports/personal_schedule_import_planner.h"
#include "domain/imports/personal_schedule_xlsx.h"
#include "models/imports/personal_schedule_import.h"
#include "support/academic/academic_database.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// Debian's interpreter, which has openpyxl; a Python of its own first on PATH may lack it.
const QString kPython = QStringLiteral("/usr/bin/python3");

// Replaces the data rows of the named sheets by the given rows of text cells and saves the
// workbook; "" on success, else what the program printed.
const char* kFill = R"(
import json, sys
from openpyxl import load_workbook
path, sheets = sys.argv[1], json.loads(sys.argv[2])
book = load_workbook(path)
for name, rows in sheets.items():
    sheet = book[name]
    if sheet.max_row > 1:
        sheet.delete_rows(2, sheet.max_row - 1)
    for r, row in enumerate(rows, start=2):
        for c, value in enumerate(row, start=1):
            cell = sheet.cell(row=r, column=c, value=str(value))
            cell.data_type = 's'
book.save(path)
)";

// QProcess hands the arguments over without a shell, so the JSON needs no quoting. After -c the
// script sees the path as argv[1] and the JSON as argv[2].
QString fill(const QString& path, const QJsonObject& sheets)
{
    QProcess process;
    process.start(kPython, {QStringLiteral("-c"), QString::fromUtf8(kFill), path,
                            QString::fromUtf8(QJsonDocument(sheets).toJson(QJsonDocument::Compact))});
    // waitForFinished() is also false when the program cannot start or runs past 60 seconds. The
    // "<failed>" suffix keeps the result non-empty when nothing was printed, since callers take an
    // empty string for success.
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return QString::fromUtf8(process.readAllStandardError()) + QStringLiteral("<failed>");
    return QString();
}

QByteArray readAsset(const QString& path)
{
    QFile file(path);
    // ASSERT_TRUE needs a function returning void, so a failed open is only recorded here and the
    // caller goes on with empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed assertion leaves only this function; the calling test runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is closed, and so flushed, when it goes out of scope. That must happen before
    // fill() lets the other program open the same path.
    file.write(bytes);
}

bool havePython()
{
    // The existence check comes first, so nothing is started on a machine without this
    // interpreter. A failing import ends the program with a non-zero code, and the tests then skip
    // instead of failing.
    return QFileInfo::exists(kPython)
           && QProcess::execute(kPython, {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) == 0;
}

// Supplies the workbook rows and the whole parse, plan and apply sequence for courses. The
// personal test shares the fixture but brings its own rows and import function.
class CourseRoundTrip : public AcademicDatabaseTest {
protected:
    // 20 courses with one or two weekly rules each, the n-th rule in room "R<n>".
    QJsonObject sheets(const QString& changedRoom = QString()) const
    {
        QJsonArray courses;
        QJsonArray rules;
        int n = 0;
        // The ten odd courses get one rule and the ten even ones two, which makes 30 rules.
        for (int i = 1; i <= 20; ++i) {
            // The number is padded to two digits, so course 2 is C02.
            const QString code = QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0'));
            courses.append(QJsonArray{code, QStringLiteral("课程 %1").arg(i), QStringLiteral("老师 %1").arg(i), ""});
            for (int k = 0; k < (i % 2 == 0 ? 2 : 1); ++k) {
                ++n;
                // n counts rules across all courses, so a changed room touches only the very first
                // rule, k1 of C01, and all other rows stay identical.
                const QString room = n == 1 && !changedRoom.isEmpty() ? changedRoom : QStringLiteral("R%1").arg(n);
                // Rule keys restart at k1 for each course and identify a rule only together with
                // the course code. Weekdays stay within 1 to 5, and periods are 1-2 for k1 and 3-4
                // for k2. For i = 2 and k = 1 this gives k2 of C02 on weekday 4, periods 3-4.
                rules.append(QJsonArray{QStringLiteral("k%1").arg(k + 1), code, QString::number((i + k) % 5 + 1),
                                        QString::number(k * 2 + 1), QString::number(k * 2 + 2), "1-8", "lecture", room});
            }
        }
        return QJsonObject{{QStringLiteral("课程"), courses}, {QStringLiteral("上课规则"), rules}};
    }

    CourseImportPlan importFile(const QString& path)
    {
        const CourseImportDraft draft = CourseXlsx::parse(readFile(path));
        // GoogleTest evaluates the streamed message only when the check fails, so first() is never
        // called on an empty list.
        EXPECT_TRUE(draft.issues().isEmpty()) << draft.issues().first().text().toStdString();
        CourseImportRequest request;
        request.targetSemesterId = QStringLiteral("sem-1");
        request.draft = draft;
        // The plan is made against a fresh load of the repository, so a second import is compared
        // with what the first one stored.
        const CourseImportPlan plan = CourseImportPlanner(clock, ids).prepare(repository.load(), request);
        EXPECT_TRUE(plan.issues.isEmpty()) << plan.issues.first().text().toStdString();
        // A plan without changes is applied too; the test relies on that adding no import batch.
        repository.applyImport(plan, QStringLiteral("课表.xlsx"));
        return plan;
    }
};

} // namespace

TEST_F(CourseRoundTrip, ATemplateFilledElsewhereImportsExactlyItsRows)
{
    if (!havePython())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    putTerm();
    const QString path = dir.file(QStringLiteral("课表.xlsx"));
    // The template is personalised before it is filled. fill() rewrites only the sheets it is
    // given, so whatever else personalize() put into the file is still there when it is parsed.
    writeFile(path, CourseImportFiles::personalize(readAsset(CourseImportFiles::assetPath()), term(), fourPeriods()));
    // Comparing with an empty string, instead of testing a flag, makes a failure print the error
    // output of the script.
    ASSERT_EQ(fill(path, sheets()), QString());

    const CourseImportPlan first = importFile(path);
    EXPECT_EQ(first.addedCourses(), 20);
    EXPECT_EQ(first.addedRules(), 30);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM courses")), 20);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM course_pages")), 20);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM course_rules")), 30);
    // Each of the 30 rules runs in weeks 1-8, so it has eight week rows and eight sessions, 240 of
    // each.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM course_rule_weeks")), 30 * 8);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM course_sessions WHERE deleted_at IS NULL")), 30 * 8);
    // The third rule overall is the second one of C02, since C01 has only one; hence room R3. This
    // catches rows or columns mixed up in a way the totals would not show.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM course_rules r JOIN courses c ON c.id = r.course_id "
                                   "WHERE c.code = 'C02' AND r.rule_key = 'k2' AND r.location = 'R3'")),
              1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM import_batches")), 1);

    // The file has not been touched since the first import, so every course and rule must be
    // recognised as unchanged and no second batch recorded.
    const CourseImportPlan again = importFile(path);
    EXPECT_FALSE(again.hasChanges());
    EXPECT_EQ(again.unchangedCourses, 20);
    EXPECT_EQ(again.unchangedRules, 30);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM import_batches")), 1);

    // All data rows are deleted and written again, yet the plan must hold just the one rule whose
    // room differs.
    ASSERT_EQ(fill(path, sheets(QStringLiteral("新教室"))), QString());
    const CourseImportPlan moved = importFile(path);
    EXPECT_TRUE(moved.courseChanges.isEmpty());
    ASSERT_EQ(moved.ruleChanges.size(), 1);
    EXPECT_EQ(moved.ruleChanges[0].before->location(), "R1");
    EXPECT_EQ(moved.ruleChanges[0].after.location(), "新教室");
    // The new room reaches all eight sessions of that rule.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM course_sessions WHERE base_location = '新教室'")), 8);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM import_batches")), 2);
}

TEST_F(CourseRoundTrip, PersonalTemplateFilledElsewhereImportsItsRules)
{
    if (!havePython())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    // Three weekly rules of ten weeks each: thirty events.
    const auto rows = [](const QString& room) {
        // Only rule 1 carries the given text, in its notes; the other two rows are the same on
        // every call. The range runs from a Monday to a Sunday, 70 days, so weekdays 1 to 3 occur
        // ten times each.
        QJsonArray rules;
        for (int i = 1; i <= 3; ++i)
            rules.append(QJsonArray{QStringLiteral("r%1").arg(i), QStringLiteral("安排 %1").arg(i), QString::number(i),
                                    "2026-09-07", "2026-11-15", "19:00", "20:00", "0",
                                    i == 1 ? room : QStringLiteral("备注 %1").arg(i)});
        return QJsonObject{{QStringLiteral("个人安排"), rules}};
    };
    const QString path = dir.file(QStringLiteral("个人安排.xlsx"));
    writeFile(path, PersonalScheduleImportFiles::personalize(readAsset(PersonalScheduleImportFiles::assetPath()),
                                                             QStringLiteral("Asia/Shanghai"), kNow));
    ASSERT_EQ(fill(path, rows(QStringLiteral("一号楼"))), QString());

    SqlitePersonalScheduleRepository personal(db, kUser, clock, PersonalScheduleImportPlanner::factory());
    // This local function hides the fixture's importFile(), which handles courses. Each call reads
    // the file again and plans against a new snapshot, so it sees what earlier calls stored.
    const auto importFile = [&] {
        const auto draft = std::make_shared<const PersonalScheduleImportDraft>(PersonalScheduleXlsx::parse(readFile(path)));
        EXPECT_TRUE(draft->issues().isEmpty()) << draft->issues().first().text().toStdString();
        PersonalScheduleImportPlanner planner([this] { return clock.now(); }, [this] { return ids.newId(); }, kUser);
        const PersonalScheduleImportPlan plan =
            planner.prepare(personal.loadSnapshot(), draft, QStringLiteral("个人安排.xlsx"), {});
        // The plan must be valid before it is applied, but the check does not stop the run; the
        // issues are printed on failure.
        EXPECT_TRUE(plan.valid()) << plan.issues.join('\n').toStdString();
        personal.applyImportPlan(plan);
        return plan;
    };
    const PersonalScheduleImportPlan first = importFile();
    EXPECT_EQ(first.summary(), "规则：新增 3，更新 0，不变 0，已删除跳过 0\n安排：新增 30，更新 0，取消 0，已删除保留 0");
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM schedule_rules")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM schedules")), 30);
    // 2026-09-09 is the first Wednesday in the range, so the one match is the first event of rule
    // 3. The wall time is resolved in Asia/Shanghai to the value stored in the column.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM schedules WHERE base_start_at = ?"),
                    {SchoolTime::resolve("2026-09-09", "19:00", "Asia/Shanghai")}),
              1);

    // The same file again: the plan is empty, and applying it leaves the batch count at 1.
    EXPECT_FALSE(importFile().hasChanges());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM personal_import_batches")), 1);

    ASSERT_EQ(fill(path, rows(QStringLiteral("二号楼"))), QString());
    const PersonalScheduleImportPlan changed = importFile();
    // New notes on rule 1 are the only difference, so the other two rules must not show up as
    // changes.
    ASSERT_EQ(changed.ruleChanges.size(), 1);
    EXPECT_EQ(changed.ruleChanges[0].after.notes(), "二号楼");
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM personal_import_batches")), 2);
}
