// One semester of 20 courses with 3 weekly rules each over 20 teaching weeks (1,200 sessions):
// generating and applying its schedule plan, and re-planning it unchanged, beside a raw batched
// INSERT of the same session rows into the same kind of database in the same run.
#include "domain/academic/calendar_engine.h"
#include "data/data_space_store.h"
#include "data/space_database.h"
#include "data/academic/sqlite_academic_repository.h"
#include "platform/clock.h"
#include "platform/id_source.h"
#include "platform/sqlite.h"
#include "support/full_term.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace velorin;

namespace {

const QString kOwner = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kSemester = QStringLiteral("sem-1");

// A database file holding the semester, its periods, courses and rules, without sessions.
class Fixture {
public:
    Fixture()
    {
        source_ = QDir(dir_.path()).filePath(QStringLiteral("source.db"));
        Database db = initializeDatabase(source_);
        db.transaction([](Transaction& tx) { bench::writeTermWithoutSessions(tx, QDate(2026, 9, 14), kOwner); });
    }

    // A fresh copy with the write gate of the owner's space, as the app opens it.
    Database copy()
    {
        const QString path = QDir(dir_.path()).filePath(QStringLiteral("copy-%1.db").arg(next_++));
        QFile::copy(source_, path);
        Database db = initializeDatabase(path);
        DataSpaceStore::installGuards(db, kOwner);
        return db;
    }

private:
    QTemporaryDir dir_;
    QString source_;
    int next_ = 0;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_GenerateAndApplySemester(benchmark::State& state)
{
    qsizetype sessions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Database db = fixture().copy();
        SqliteAcademicRepository repository(db);
        const AcademicSnapshot snapshot = repository.load(); // the controller already holds it
        state.ResumeTiming();

        const SchedulePlan plan =
            CalendarEngine(SystemClock::instance(), RandomIdSource::instance()).prepare(snapshot, kSemester);
        repository.applySchedule(plan);
        sessions = plan.changes().size();

        state.PauseTiming();
        db.close();
        state.ResumeTiming();
    }
    state.counters["sessions"] = double(sessions);
}
BENCHMARK(BM_GenerateAndApplySemester)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The generation alone, to show how the total above divides.
void BM_GenerateSemesterPlanOnly(benchmark::State& state)
{
    Database db = fixture().copy();
    const AcademicSnapshot snapshot = SqliteAcademicRepository(db).load();
    CalendarEngine engine(SystemClock::instance(), RandomIdSource::instance());
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.prepare(snapshot, kSemester).changes().size());
}
BENCHMARK(BM_GenerateSemesterPlanOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReplanUnchangedSemester(benchmark::State& state)
{
    Database db = fixture().copy();
    SqliteAcademicRepository repository(db);
    CalendarEngine engine(SystemClock::instance(), RandomIdSource::instance());
    repository.applySchedule(engine.prepare(repository.load(), kSemester));
    const AcademicSnapshot stored = repository.load();
    for (auto _ : state) {
        const SchedulePlan plan = engine.prepare(stored, kSemester);
        if (plan.hasChanges())
            state.SkipWithError("an unchanged semester gave changes");
        benchmark::DoNotOptimize(plan.snapshot().sessions().size());
    }
}
BENCHMARK(BM_ReplanUnchangedSemester)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The session rows of the generated semester, as column values in table order.
QList<QVariantList> sessionRows()
{
    QList<QVariantList> rows;
    Database db = fixture().copy();
    SqliteAcademicRepository repository(db);
    const SchedulePlan plan = CalendarEngine(SystemClock::instance(), RandomIdSource::instance())
                                  .prepare(repository.load(), kSemester);
    for (const SessionChange& change : plan.changes()) {
        QVariantList values;
        for (const auto& [key, value] : change.after().toMap())
            values.append(value);
        rows.append(values);
    }
    return rows;
}

// One transaction, one prepared statement, every row bound and stepped.
void rawInsert(Database& db, const QList<QVariantList>& rows)
{
    static const QString insert = QStringLiteral(
        "INSERT INTO course_sessions (id, created_at, updated_at, revision, user_id, deleted_at, course_id, "
        "rule_id, origin_date, source_week, lesson_index, base_start_at, base_end_at, base_location, "
        "base_type, base_status, base_rule_revision, calendar_fingerprint, override_patch) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    db.transaction([&](Transaction& tx) {
        Statement statement = tx.prepare(insert);
        for (const QVariantList& row : rows) {
            statement.bindAll(row);
            statement.step();
            statement.reset();
        }
    });
}

void BM_RawBatchedInsertOfTheSameSessions(benchmark::State& state)
{
    const QList<QVariantList> rows = sessionRows();
    for (auto _ : state) {
        state.PauseTiming();
        Database db = fixture().copy();
        state.ResumeTiming();

        rawInsert(db, rows);

        state.PauseTiming();
        db.close();
        state.ResumeTiming();
    }
    state.counters["sessions"] = double(rows.size());
}
BENCHMARK(BM_RawBatchedInsertOfTheSameSessions)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Both sides in turns within one benchmark, so that a machine busy with other work slows both
// alike; the counter "ratio" is the planner's total time over the raw insert's.
void BM_RatioOfGenerateAndApplyToRawInsert(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const QList<QVariantList> rows = sessionRows();
    double planner = 0;
    double raw = 0;
    for (auto _ : state) {
        {
            Database db = fixture().copy();
            SqliteAcademicRepository repository(db);
            const AcademicSnapshot snapshot = repository.load();
            const auto start = Clock::now();
            repository.applySchedule(
                CalendarEngine(SystemClock::instance(), RandomIdSource::instance()).prepare(snapshot, kSemester));
            planner += std::chrono::duration<double>(Clock::now() - start).count();
        }
        {
            Database db = fixture().copy();
            const auto start = Clock::now();
            rawInsert(db, rows);
            raw += std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    state.counters["ratio"] = planner / raw;
    state.counters["planner_ms"] = 1000 * planner / double(state.iterations());
    state.counters["raw_ms"] = 1000 * raw / double(state.iterations());
}
BENCHMARK(BM_RatioOfGenerateAndApplyToRawInsert)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

BENCHMARK_MAIN();
