// Plan and merge of two sides of about 10,000 rows with a few hundred rows changed on both sides,
// beside the canonical encoding of the same three datasets. The "ratio" counter of
// BM_PlanAndMergeOverEncoding is plan-and-merge time over encoding time, measured in one run.

#include "domain/sync/cloud_merge_plan.h"
#include "domain/sync/cloud_sync_plan.h"
#include "models/sync/sync_tables.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <chrono>

using namespace velorin;

namespace {

// Each row's user_id column takes this one value, so all the tables belong to a single account.
const QString kOwner = QStringLiteral("2f1c6f9e-8d5b-4c1e-9a57-3f0b6e2d7c11");

QString uuidLike(const char* kind, int n)
{
    return QStringLiteral("%1-%2-4000-8000-%3").arg(QLatin1String(kind)).arg(n, 8, 10, QChar('0')).arg(n * 7919, 12, 10, QChar('0'));
}

// Collects rows per table as plain JSON objects, so that a side can be copied and edited cheaply
// in code before json() hands it to normalizeSyncTables.
class Rows {
public:
    // Builds a complete row from the table's column list and then lets `cells` overwrite the
    // defaults, so callers name only the ids, links and values that matter to them.
    JsonObject row(int table, std::initializer_list<std::pair<const char*, JsonValue>> cells)
    {
        const CloudTableSpec& spec = cloudSyncTable(table);
        JsonObject row;
        for (int i = 0; i < int(spec.columns.size()); ++i) {
            const QString& column = spec.columns.at(i);
            JsonValue value;
            // The order of these cases matters: the named columns come before the nullable and
            // integer checks, so they get their value whatever their spec says. A nullable integer
            // column becomes null, not 1, because nullable is asked first.
            if (column == u"user_id")
                value = kOwner;
            else if (column == u"revision")
                value = 3;
            else if (column == u"created_at" || column == u"updated_at")
                value = qint64(1'740'000'000'000LL) + i;
            else if (spec.nullable[std::size_t(i)])
                value = nullptr;
            else if (spec.integer[std::size_t(i)])
                value = 1;
            else
                value = QStringLiteral("课程内容 %1").arg(column);
            row.insert(column, value);
        }
        // This runs after the defaults, because insert replaces the value already stored for that
        // column.
        for (const auto& [column, value] : cells)
            row.insert(QString::fromLatin1(column), value);
        return row;
    }

    void add(int table, std::initializer_list<std::pair<const char*, JsonValue>> cells)
    {
        tables[std::size_t(table)].push_back(JsonValue(row(table, cells)));
    }

    JsonValue json() const
    {
        JsonObject object;
        // Every table of the spec gets an entry, including one that received no rows, which
        // becomes an empty array.
        for (const auto& spec : cloudSyncTables())
            object.insert(spec.table, JsonValue(tables[std::size_t(spec.index)]));
        return JsonValue(std::move(object));
    }

    // Indexed by the table's number (CloudTableSpec::index). Rows stay in the order they were
    // added, and editRows and Fixture select rows by that position.
    std::array<JsonArray, kCloudSyncTableCount> tables;
};

namespace T = sync_table;

// Brings the total to exactly 10,000 rows: the 40 courses yield 800 tasks, these make 2,408, and
// the other tables hold 7,592. Fixture also uses it to find where these tasks start.
constexpr int kPersonalTasks = 1608;

// About 10,000 rows: 4 semesters of 10 courses with their timetable, learning records, tasks and
// exams, about 1,600 tasks without course and 40 weekly personal rules with their events.
Rows baseRows()
{
    Rows r;
    // One counter runs through study, assignment and personal tasks, so no two of them share a
    // number.
    int taskNumber = 0;
    for (int s = 0; s < 4; ++s) {
        const QString semester = uuidLike("sem", s);
        r.add(T::semesters, {{"id", semester}, {"name", QStringLiteral("学期 %1").arg(s)}, {"week_count", 18}});
        for (int p = 1; p <= 12; ++p)
            r.add(T::semester_periods, {{"id", uuidLike("per", s * 100 + p)}, {"semester_id", semester}, {"period_number", p}});
        for (int e = 0; e < 5; ++e)
            r.add(T::calendar_exceptions, {{"id", uuidLike("cal", s * 100 + e)}, {"semester_id", semester},
                                           {"actual_date", QStringLiteral("2025-05-0%1").arg(e + 1)}});
        for (int c = 0; c < 10; ++c) {
            // Numbers nest so that each child's number contains its parent's: course 3 of semester
            // 2 is 203, its rules are 2030 to 2032, and the sessions of rule 2031 are 203101 to
            // 203116. A loop that outgrows its digits (more than 10 rules per course, for example)
            // would make numbers collide.
            const int cn = s * 100 + c;
            const QString course = uuidLike("crs", cn);
            r.add(T::courses, {{"id", course}, {"semester_id", semester}, {"code", QStringLiteral("C%1").arg(cn)},
                               {"name", QStringLiteral("课程 %1").arg(cn)}});
            r.add(T::course_pages, {{"id", uuidLike("pag", cn)}, {"course_id", course},
                                    {"body_markdown", QStringLiteral("# 课程主页\n\n每周复习，按时提交作业。")}});
            for (int k = 0; k < 3; ++k) {
                const int rn = cn * 10 + k;
                const QString rule = uuidLike("rul", rn);
                r.add(T::course_rules, {{"id", rule}, {"course_id", course}, {"rule_key", QStringLiteral("k%1").arg(k)}});
                for (int w = 1; w <= 16; ++w) {
                    r.add(T::course_rule_weeks, {{"rule_id", rule}, {"week_number", w}});
                    const int sn = rn * 100 + w;
                    const QString session = uuidLike("ses", sn);
                    r.add(T::course_sessions, {{"id", session}, {"course_id", course}, {"rule_id", rule},
                                               {"origin_date", QStringLiteral("2025-W%1-%2").arg(w).arg(k)}});
                    // Even weeks get a content and its review, and every fourth week also a study
                    // task on that review. That is 8 contents and 4 study tasks for each rule, so
                    // 12 study tasks for each course.
                    if (w % 2 == 0) {
                        const QString content = uuidLike("cnt", sn);
                        const QString review = uuidLike("rev", sn);
                        r.add(T::course_contents, {{"id", content}, {"session_id", session}});
                        r.add(T::review_items, {{"id", review}, {"content_id", content}});
                        if (w % 4 == 0)
                            r.add(T::tasks, {{"id", uuidLike("tsk", ++taskNumber)}, {"category", "study"},
                                             {"course_id", course}, {"review_item_id", review}});
                    }
                }
            }
            const QString tpl = uuidLike("tpl", cn);
            r.add(T::assignment_templates, {{"id", tpl}, {"course_id", course}});
            for (int w = 1; w <= 8; ++w) {
                r.add(T::assignment_template_weeks, {{"template_id", tpl}, {"week_number", w}});
                const QString task = uuidLike("tsk", ++taskNumber);
                r.add(T::tasks, {{"id", task}, {"category", "assignment"}, {"course_id", course},
                                 {"title", QStringLiteral("作业 %1").arg(w)}});
                r.add(T::assignment_instances, {{"id", uuidLike("ins", cn * 10 + w)}, {"course_id", course},
                                                {"task_id", task}, {"template_id", tpl}, {"source_week", w}});
            }
            for (int x = 0; x < 3; ++x)
                r.add(T::exams, {{"id", uuidLike("exm", cn * 10 + x)}, {"course_id", course}});
        }
    }
    // These must stay the last tasks added: Fixture takes the final kPersonalTasks rows of the
    // table to be the ones without course.
    for (int t = 0; t < kPersonalTasks; ++t)
        r.add(T::tasks, {{"id", uuidLike("tsk", ++taskNumber)}, {"category", "personal"},
                         {"title", QStringLiteral("个人任务 %1").arg(t)}});
    for (int p = 0; p < 40; ++p) {
        const QString rule = uuidLike("psr", p);
        r.add(T::schedule_rules, {{"id", rule}, {"rule_key", QStringLiteral("p%1").arg(p)}, {"title", QStringLiteral("安排 %1").arg(p)}});
        for (int e = 0; e < 18; ++e)
            r.add(T::schedules, {{"id", uuidLike("sch", p * 100 + e)}, {"rule_id", rule},
                                 {"origin_date", QStringLiteral("2025-03-%1").arg(e + 1)}});
    }
    return r;
}

// Changes one text column of every `step`-th row of a table, from row `first` on.
void editRows(Rows& r, int table, const char* column, int first, int step, int count, const QString& text)
{
    // A reference, so the edits land in `r` itself. The loop ends at `count` edits or at the
    // table's end, whichever comes first.
    JsonArray& rows = r.tables[std::size_t(table)];
    for (int i = first, n = 0; i < int(rows.size()) && n < count; i += step, ++n) {
        JsonObject row = rows[std::size_t(i)].toObject();
        // The row's position is appended, so each edited row gets its own text, while two sides
        // edited with different prefixes differ in the same row.
        row.insert(QString::fromLatin1(column), QString(text + QString::number(i)));
        row.insert("revision", 4);
        row.insert("updated_at", qint64(1'750'000'000'000LL));
        rows[std::size_t(i)] = JsonValue(row);
    }
}

// Holds the three datasets and a choice for each conflict, prepared once so that the benchmarks
// time only planning, merging and encoding.
struct Fixture {
    SyncTables base;
    SyncTables local;
    SyncTables remote;
    CloudMergeChoices choices;

    Fixture()
    {
        const Rows start = baseRows();
        Rows local = start;
        Rows remote = start;
        // 300 tasks without course changed on both sides: 300 conflicts.
        const int firstPersonal = int(start.tables[T::tasks].size()) - kPersonalTasks;
        // With 800 course tasks in front, both calls edit rows 800, 803, up to 1697. The title
        // edits below start at 801 with the same step, so they never touch a conflicting row.
        editRows(local, T::tasks, "notes", firstPersonal, 3, 300, "本机备注 ");
        editRows(remote, T::tasks, "notes", firstPersonal, 3, 300, "云端备注 ");
        // Exams of 20 courses on one side, their pages on the other: 20 course conflicts.
        editRows(local, T::exams, "title", 0, 6, 20, "本机考试 ");
        // Both steps reach the same courses: exams come three to a course, so every sixth exam
        // belongs to courses 0, 2, up to 38, and pages come one to a course, so every second page
        // does too.
        editRows(remote, T::course_pages, "body_markdown", 0, 2, 20, "云端主页 ");
        // One-sided edits that merge automatically.
        editRows(local, T::tasks, "title", firstPersonal + 1, 3, 200, "本机标题 ");
        editRows(remote, T::schedules, "base_notes", 0, 4, 150, "云端 ");
        base = normalizeSyncTables(start.json());
        this->local = normalizeSyncTables(local.json());
        this->remote = normalizeSyncTables(remote.json());
        // This plan serves only to learn the group ids. planAndMerge plans again from the same
        // three datasets, so the choices stored here fit its conflicts.
        const CloudMergePlan plan = planCloudMerge(base, this->local, this->remote);
        bool left = true;
        for (const CloudMergeConflict& conflict : plan.conflicts()) {
            // Sides alternate, starting with local, so that resolving takes rows from both.
            choices.insert(conflict.groupId, left ? CloudConflictSide::local : CloudConflictSide::remote);
            left = !left;
        }
    }
};

const Fixture& fixture()
{
    // Built on the first call and shared by the three benchmarks. Each calls it before its timing
    // loop, which keeps the construction out of the measured time.
    static const Fixture instance;
    return instance;
}

qsizetype planAndMerge(const Fixture& f)
{
    const CloudSyncPlan direction = planCloudSync(f.base, f.local, f.remote);
    const CloudMergePlan plan = planCloudMerge(f.base, f.local, f.remote);
    const CloudMergeResult result = plan.resolve(f.choices, 1'760'000'000'000LL);
    // The sum has no meaning of its own. It draws on the direction, the plan and the merged
    // tables, so that DoNotOptimize keeps the results of all three steps in use.
    return syncRecordCount(result.tables) + qsizetype(direction.direction()) + qsizetype(plan.conflicts().size());
}

qsizetype encodeAll(const Fixture& f)
{
    return encodeSyncTables(f.base).size() + encodeSyncTables(f.local).size() + encodeSyncTables(f.remote).size();
}

void BM_PlanAndMerge(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(planAndMerge(f));
    state.counters["rows_per_side"] = double(syncRecordCount(f.local));
    state.counters["conflicts"] = double(f.choices.size());
}
BENCHMARK(BM_PlanAndMerge)->Unit(benchmark::kMillisecond);

void BM_CanonicalEncoding(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeAll(f));
}
BENCHMARK(BM_CanonicalEncoding)->Unit(benchmark::kMillisecond);

// Runs both jobs in turn within each iteration, so that a change in the machine's speed affects
// both sums alike. The time the library reports for this benchmark covers the two together; only
// the counter separates them.
void BM_PlanAndMergeOverEncoding(benchmark::State& state)
{
    const Fixture& f = fixture();
    using Clock = std::chrono::steady_clock;
    Clock::duration merging{};
    Clock::duration encoding{};
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(planAndMerge(f));
        merging += Clock::now() - start;
        start = Clock::now();
        benchmark::DoNotOptimize(encodeAll(f));
        encoding += Clock::now() - start;
    }
    // Both sums are in the same clock unit, so it cancels out: 30 ms of merging over 20 ms of
    // encoding gives 1.5. The casts keep the fraction that integer division would drop.
    state.counters["ratio"] = double(merging.count()) / double(encoding.count());
}
BENCHMARK(BM_PlanAndMergeOverEncoding)->Unit(benchmark::kMillisecond);

} // namespace

// The library's own main is enough here, since nothing in these benchmarks waits on an event loop.
BENCHMARK_MAIN();
