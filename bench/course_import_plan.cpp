// Planning a 2,000-row course template (5 information rows, 1,920 courses and 75 weekly rules) against a semester that
// already holds those 75 rules' 1,200 sessions, beside parsing the same file, in the same run.
// Planning is ready within a frame (a few milliseconds for the 2,000 rows); the earlier goal of
// planning costing no more than the parse was retired.

#include "domain/academic/calendar_engine.h"
#include "domain/imports/course_import_planner.h"
#include "domain/imports/course_xlsx.h"
#include "platform/clock.h"
#include "platform/id_source.h"

#include "../tests/support/xlsx_builder.h"

#include <benchmark/benchmark.h>

using namespace velorin;
using namespace velorin::test;

namespace {

constexpr int kCourses = 1920;
constexpr int kRules = 75;

RecordMeta meta(const QString& id) { return RecordMeta(id, 1'000, 1'000, 1, std::nullopt); }

QString code(int i) { return QStringLiteral("C%1").arg(i, 4, 10, QChar(u'0')); }

// Semester sem-1, 16 weeks from 2026-09-14, twelve periods, the first 75 courses with one rule
// each over all 16 weeks, and their generated sessions.
AcademicSnapshot semester()
{
    const Semester term(meta("sem-1"), QStringLiteral("2026 秋"), QStringLiteral("2026-09-14"),
                        QStringLiteral("2027-01-03"), QStringLiteral("2026-09-14"), QStringLiteral("Asia/Shanghai"), 16);
    QList<SemesterPeriod> periods;
    for (int p = 1; p <= 12; ++p)
        periods.append(SemesterPeriod(meta(QStringLiteral("p%1").arg(p)), "sem-1",
                                      QStringLiteral("%1:00").arg(7 + p, 2, 10, QChar(u'0')),
                                      QStringLiteral("%1:45").arg(7 + p, 2, 10, QChar(u'0')), p));
    QList<Course> courses;
    QList<CourseRule> rules;
    QList<qint64> weeks;
    for (qint64 w = 1; w <= 16; ++w)
        weeks.append(w);
    for (int i = 0; i < kRules; ++i) {
        courses.append(Course(meta(QStringLiteral("c%1").arg(i)), "sem-1", code(i), QStringLiteral("课程名称 %1").arg(i),
                              QStringLiteral("教师 %1").arg(i % 40), QStringLiteral("#5C9273")));
        const qint64 start = 1 + (i % 6) * 2;
        rules.append(CourseRule(meta(QStringLiteral("r%1").arg(i)), QStringLiteral("c%1").arg(i),
                                QStringLiteral("R%1").arg(i), QStringLiteral("教学楼 %1").arg(100 + i), 1 + i % 5,
                                start, start + 1, weeks, SessionType::lecture, true));
    }
    const AcademicSnapshot stored({term}, periods, courses, {}, rules, {}, {}, {}, {}, {}, {});
    const CalendarEngine engine(SystemClock::instance(), RandomIdSource::instance());
    return engine.prepare(stored, "sem-1").snapshot();
}

QByteArray courseTemplate()
{
    XlsxBuilder builder;
    builder.sheet(QStringLiteral("模板信息"))
        .row(1, {"key", "value"})
        .row(2, {"template_type", "course"})
        .row(3, {"template_version", "1"})
        .row(4, {"semester_name", "2026 秋"})
        .row(5, {"week1_monday", "2026-09-14"})
        .row(6, {"timezone", "Asia/Shanghai"});
    XSheet& courses = builder.sheet(QStringLiteral("课程"));
    courses.row(1, {"course_code", "course_name", "teacher", "color"});
    for (int i = 0; i < kCourses; ++i)
        courses.row(2 + i, {code(i), QStringLiteral("课程名称 %1").arg(i), QStringLiteral("教师 %1").arg(i % 40),
                            i < kRules ? XCell("#5C9273") : XCell{}});
    XSheet& rules = builder.sheet(QStringLiteral("上课规则"));
    rules.row(1, {"rule_key", "course_code", "weekday", "start_period", "end_period", "weeks", "session_type",
                  "location"});
    for (int i = 0; i < kRules; ++i) {
        const int start = 1 + (i % 6) * 2;
        // Every third rule moves to another room, so the plan has changes to work out.
        rules.row(2 + i, {QStringLiteral("R%1").arg(i), code(i), QString::number(1 + i % 5), QString::number(start),
                          QString::number(start + 1), "1-16", "lecture",
                          QStringLiteral("教学楼 %1").arg(i % 3 == 0 ? 500 + i : 100 + i)});
    }
    return builder.build();
}

const QByteArray& workbook()
{
    static const QByteArray bytes = courseTemplate();
    return bytes;
}

const AcademicSnapshot& stored()
{
    static const AcademicSnapshot snapshot = semester();
    return snapshot;
}

void BM_ParseCourseTemplate(benchmark::State& state)
{
    // One untimed round first, as the plan below gets: first-use costs belong to neither side.
    benchmark::DoNotOptimize(CourseXlsx::parse(workbook()));
    for (auto _ : state) {
        const CourseImportDraft draft = CourseXlsx::parse(workbook());
        if (!draft.issues().isEmpty())
            state.SkipWithError("the template has issues");
        benchmark::DoNotOptimize(draft);
    }
}

void BM_PlanCourseImport(benchmark::State& state)
{
    CourseImportRequest request;
    request.targetSemesterId = QStringLiteral("sem-1");
    request.draft = CourseXlsx::parse(workbook());
    const CourseImportPlanner planner(SystemClock::instance(), RandomIdSource::instance());
    qsizetype sessions = 0;
    benchmark::DoNotOptimize(planner.prepare(stored(), request));
    for (auto _ : state) {
        const CourseImportPlan plan = planner.prepare(stored(), request);
        if (!plan.issues.isEmpty())
            state.SkipWithError("the plan has issues");
        sessions = plan.sessionChanges.size();
        benchmark::DoNotOptimize(plan);
    }
    state.counters["stored_sessions"] = double(stored().sessions().size());
    state.counters["session_changes"] = double(sessions);
}

} // namespace

BENCHMARK(BM_ParseCourseTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanCourseImport)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The file and the semester are made before anything is timed.
    workbook();
    stored();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
