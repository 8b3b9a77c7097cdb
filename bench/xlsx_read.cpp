// Reading a 2,000-row course template, beside openpyxl reading the same file in the same run
// (bench/xlsx_read_openpyxl.py), the two taking turns. The goal is at least 20 times faster.

#include "domain/imports/course_xlsx.h"

#include "../tests/support/xlsx_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>
#include <cstdio>
#include <cstring>

using namespace velorin;
using namespace velorin::test;

namespace {

// 5 information rows, 995 courses and 1,000 rules: the most a course template may hold.
QByteArray courseTemplate()
{
    XlsxBuilder builder;
    XSheet& meta = builder.sheet(QStringLiteral("模板信息"));
    // Row 1 of each sheet holds the column names, so data starts at row 2.
    meta.row(1, {"key", "value"})
        .row(2, {"template_type", "course"})
        .row(3, {"template_version", XCell::number("1")})
        .row(4, {"semester_name", "2026 秋季学期"})
        .row(5, {"week1_monday", "2026-09-07"})
        .row(6, {"timezone", "Asia/Shanghai"});
    XSheet& courses = builder.sheet(QStringLiteral("课程"));
    courses.row(1, {"course_code", "course_name", "teacher", "color"});
    for (int i = 0; i < 995; ++i) {
        // Codes run from C0000 to C0994. The colour is six hex digits padded with zeros: i = 1
        // gives 2731, written #000aab. The largest product stays below the modulus, so no colour
        // repeats.
        courses.row(2 + i,
                    {QStringLiteral("C%1").arg(i, 4, 10, QChar(u'0')),
                     QStringLiteral("课程名称 %1").arg(i), QStringLiteral("教师 %1").arg(i % 40),
                     QStringLiteral("#%1").arg(i * 2731 % 0xFFFFFF, 6, 16, QChar(u'0'))});
    }
    XSheet& rules = builder.sheet(QStringLiteral("上课规则"));
    rules.row(1, {"rule_key", "course_code", "weekday", "start_period", "end_period", "weeks",
                  "session_type", "location"});
    for (int i = 0; i < 1000; ++i) {
        // Lessons take two periods starting at 1, 3, 5, 7 or 9. For i = 7 that is periods 5 to 6
        // on weekday 1.
        const int start = 1 + (i % 5) * 2;
        // The code wraps at 995, so each rule names an existing course, and the last five rules
        // give C0000 to C0004 a second one. Those fall one weekday later than the first, so they
        // do not collide.
        rules.row(2 + i,
                  {QStringLiteral("R%1").arg(i),
                   QStringLiteral("C%1").arg(i % 995, 4, 10, QChar(u'0')),
                   XCell::number(QString::number(1 + i % 7)), XCell::number(QString::number(start)),
                   XCell::number(QString::number(start + 1)), "1-8,10-16", "lecture",
                   QStringLiteral("教学楼 %1").arg(100 + i % 300)});
    }
    return builder.build();
}

// Set by main() before anything is timed; both parse loops and the script read this file.
QString g_path;

void BM_CourseXlsxParse(benchmark::State& state)
{
    qsizetype rows = 0;
    for (auto _ : state) {
        QFile file(g_path);
        file.open(QIODevice::ReadOnly);
        const CourseImportDraft draft = CourseXlsx::parse(file.readAll());
        // The three row lists should add up to 5 + 995 + 1,000 = 2,000, reported as data_rows.
        rows = draft.metaRows().size() + draft.courseRows().size() + draft.ruleRows().size();
        benchmark::DoNotOptimize(rows);
        // A template with issues marks the run as failed, so its time is not taken for that of a
        // clean import.
        if (!draft.issues().isEmpty())
            state.SkipWithError("the template has issues");
    }
    state.counters["data_rows"] = double(rows);
}

// Both values are in seconds.
struct Times {
    double fastest = 0;
    double mean = 0;
};

// Times n parses of the file, read from disk each time, as the benchmark does.
Times timeParses(int n)
{
    // n must be at least 1, because the mean divides by it.
    Times times;
    double total = 0;
    for (int i = 0; i < n; ++i) {
        const auto start = std::chrono::steady_clock::now();
        QFile file(g_path);
        file.open(QIODevice::ReadOnly);
        const CourseImportDraft draft = CourseXlsx::parse(file.readAll());
        benchmark::DoNotOptimize(draft.ruleRows().size());
        // The clock stops while the draft still exists, so freeing it is not counted.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The first sample replaces the initial 0, which would otherwise win every comparison.
        times.fastest = i == 0 ? seconds : std::min(times.fastest, seconds);
        total += seconds;
    }
    times.mean = total / n;
    return times;
}

// One run of the openpyxl script over the same file; none when it cannot run.
std::optional<Times> timeOpenpyxl(const QString& python, const QString& script, int n,
                                  QJsonObject* result)
{
    QProcess process;
    process.start(python, {script, g_path, QString::number(n)});
    // The limit is ten minutes. A Python that cannot start also ends up here, as does a script
    // that exits with an error.
    if (!process.waitForFinished(600'000) || process.exitCode() != 0) {
        std::printf("openpyxl comparison skipped: %s\n",
                    QByteArray(process.readAllStandardOutput() + process.readAllStandardError())
                        .trimmed()
                        .constData());
        return std::nullopt;
    }
    *result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    // The script's output has to be one JSON object with times in seconds. The caller keeps the
    // whole object for its version and row count.
    return Times{result->value(QStringLiteral("min_seconds")).toDouble(),
                 result->value(QStringLiteral("mean_seconds")).toDouble()};
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. Five
// values give the one at index 2; four would give the average of indexes 1 and 2.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The library takes its own flags out of argv first; --save is then looked for in what
    // remains.
    benchmark::Initialize(&argc, argv);
    // --save=FILE keeps the workbook for reading it elsewhere.
    QString saveAs;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--save=", 7) == 0)
            saveAs = QString::fromLocal8Bit(argv[i] + 7);
    }
    // Lives until main() returns, since every later read needs the file; the folder is then
    // deleted with it. A path given by --save is not in this folder and stays.
    QTemporaryDir dir;
    g_path =
        saveAs.isEmpty() ? QDir(dir.path()).filePath(QStringLiteral("course-2000.xlsx")) : saveAs;
    {
        // The inner scope closes the file, so all bytes are written out before the first read.
        QFile file(g_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(courseTemplate()) < 0)
            return 1;
    }
    benchmark::RegisterBenchmark("CourseXlsx::parse/2000 rows", BM_CourseXlsxParse)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The script is found beside this source file through its path at compile time, so the
    // comparison needs the source tree in place.
    const QString script =
        QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("xlsx_read_openpyxl.py"));
    QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python))
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));

    // The two sides take turns, round after round, so that a busy moment of the machine falls on
    // both; the ratio of each round compares the fastest reads of that round.
    constexpr int kRounds = 5;
    std::vector<double> ratios;
    QJsonObject result;
    for (int round = 0; round < kRounds; ++round) {
        // Six reads by openpyxl against forty parses, as each side is judged by its fastest read.
        // A skipped comparison still exits with 0.
        const std::optional<Times> openpyxl = timeOpenpyxl(python, script, 6, &result);
        if (!openpyxl)
            return 0;
        const Times parse = timeParses(40);
        // Above 1 means the parser is faster: 120 ms against 4 ms gives 30.
        ratios.push_back(openpyxl->fastest / parse.fastest);
        std::printf(
            "round %d: openpyxl %s fastest %.2f ms, mean %.2f ms; CourseXlsx::parse fastest "
            "%.3f ms, mean %.3f ms; ratio %.1fx\n",
            round + 1, qPrintable(result.value(QStringLiteral("openpyxl")).toString()),
            openpyxl->fastest * 1000, openpyxl->mean * 1000, parse.fastest * 1000,
            parse.mean * 1000, ratios.back());
    }
    // The goal is only printed; missing it does not change the exit code. The row count comes from
    // the last round's result.
    std::printf("ratio over %d rounds (%d data rows): median %.1fx, lowest %.1fx, highest %.1fx "
                "(goal: at least 20x)\n",
                kRounds, result.value(QStringLiteral("data_rows")).toInt(), median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
