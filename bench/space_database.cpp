// Creating a fresh space database (from the build's model, and by the migration chain) and opening
// an existing one, each beside a raw sqlite3_open plus a SELECT of the same rows, so the cost of the
// copy or the chain, the owner check and the write gate shows against the floor of SQLite itself.
#include "data/data_space_store.h"
#include "data/space_database.h"
#include "data/space_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>

using namespace velorin;

namespace {

const char* kHistorySelect = "SELECT version, description FROM migration_history ORDER BY version";

void rawOpenAndSelect(const QByteArray& path, benchmark::State& state)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        state.SkipWithError("open failed");
        return;
    }
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kHistorySelect, -1, &stmt, nullptr);
    // Each value is read, as the app's query reads it.
    int rows = 0;
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, 1));
        ++rows;
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    benchmark::DoNotOptimize(rows);
}

// A new space as the planner makes it: a copy of the model the build made.
void BM_CreateFreshSpaceDatabase(benchmark::State& state)
{
    if (!QFileInfo(installedSpaceModel()).isFile()) {
        state.SkipWithError("the space model is missing: build the velorin_space_model target");
        return;
    }
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("fresh-%1.db").arg(n++));
        Database db = initializeDatabase(path);
        benchmark::DoNotOptimize(db.query(QString::fromLatin1(kHistorySelect)).size());
    }
}
BENCHMARK(BM_CreateFreshSpaceDatabase)->Unit(benchmark::kMillisecond);

// The same made by running the whole migration chain, as when no model can serve.
void BM_CreateFreshSpaceByTheChain(benchmark::State& state)
{
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("chain-%1.db").arg(n++));
        Database db = initializeDatabase(path, QString(), SystemClock::instance());
        benchmark::DoNotOptimize(db.query(QString::fromLatin1(kHistorySelect)).size());
    }
}
BENCHMARK(BM_CreateFreshSpaceByTheChain)->Unit(benchmark::kMillisecond);

void BM_RawCreateAndSelect(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString source = QDir(dir.path()).filePath(QStringLiteral("source.db"));
    initializeDatabase(source).close();
    int n = 0;
    for (auto _ : state) {
        // The raw side copies a finished file into place, then reads the same rows.
        const QString path = QDir(dir.path()).filePath(QStringLiteral("raw-%1.db").arg(n++));
        QFile::copy(source, path);
        rawOpenAndSelect(QFile::encodeName(path), state);
    }
}
BENCHMARK(BM_RawCreateAndSelect)->Unit(benchmark::kMillisecond);

void BM_OpenExistingOfflineSpace(benchmark::State& state)
{
    QTemporaryDir dir;
    DataSpaceStore store(QDir(dir.path()).filePath(QStringLiteral("support")),
                         QDir(dir.path()).filePath(QStringLiteral("support/velorin_data.db")));
    store.initialize();
    store.open(DataSpace::offline()).close();
    for (auto _ : state) {
        Database db = store.open(DataSpace::offline());
        benchmark::DoNotOptimize(db.query(QString::fromLatin1(kHistorySelect)).size());
    }
}
BENCHMARK(BM_OpenExistingOfflineSpace)->Unit(benchmark::kMillisecond);

void BM_RawOpenExistingAndSelect(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("existing.db"));
    initializeDatabase(path).close();
    const QByteArray native = QFile::encodeName(path);
    for (auto _ : state)
        rawOpenAndSelect(native, state);
}
BENCHMARK(BM_RawOpenExistingAndSelect)->Unit(benchmark::kMillisecond);

// Both sides in turns on the same file within one benchmark, so that a machine busy with other
// work slows both alike; the counter "ratio" is the app's open over the raw one.
void BM_RatioOfOpenToRawOpen(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    QTemporaryDir dir;
    DataSpaceStore store(QDir(dir.path()).filePath(QStringLiteral("support")),
                         QDir(dir.path()).filePath(QStringLiteral("support/velorin_data.db")));
    store.initialize();
    store.open(DataSpace::offline()).close();
    const QByteArray native = QFile::encodeName(store.databasePath(DataSpace::offline()));
    double app = 0;
    double raw = 0;
    for (auto _ : state) {
        {
            const auto start = Clock::now();
            Database db = store.open(DataSpace::offline());
            benchmark::DoNotOptimize(db.query(QString::fromLatin1(kHistorySelect)).size());
            db.close();
            app += std::chrono::duration<double>(Clock::now() - start).count();
        }
        {
            const auto start = Clock::now();
            rawOpenAndSelect(native, state);
            raw += std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    state.counters["ratio"] = app / raw;
    state.counters["app_ms"] = 1000 * app / double(state.iterations());
    state.counters["raw_ms"] = 1000 * raw / double(state.iterations());
}
BENCHMARK(BM_RatioOfOpenToRawOpen)->Unit(benchmark::kMillisecond)->Iterations(400);

} // namespace

// An application object, so that new spaces find the model beside this program as the planner does.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
