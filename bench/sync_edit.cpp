// One task edit as the student saves it, in an account space that synchronised its data and in
// the offline space holding the same data: the UPDATE on the window's connection, and in the
// account space the look at the sync state the workspace takes after every save (metadata()).
//
// BM_TaskEdit/<space>/<size>: space 0 the offline one, 1 the account one; size 1 a full term
// (bench/support/sync_dataset.h, 5,451 rows), 4 the "×4" data (tests/support/student_terms.h: two
// terms, 16,456 rows), 8 the "×8" data (four terms). Counters: edit_ms the median of 200 edits,
// read_kib and written_kib what the window's connection read from and wrote to the files for the
// median edit (its cache misses and written pages). Goal: the account space's edit at ×8 takes at
// most 1.5 times the offline one's.
//
// Before the timing, the benchmark checks that it times an edit: the title is changed in the file
// and, in the account space, the change generation moved by one.
#include "data/data_space_store.h"
#include "data/space_database.h"
#include "data/sync/sqlite_cloud_sync_repository.h"
#include "platform/sqlite.h"
#include "support/async.h"
#include "support/connection_io.h"
#include "support/student_terms.h"
#include "support/sync_dataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace velorin;

namespace {

const QString kOwner = QStringLiteral("4f1c2b3a-5d6e-4f70-8a9b-0c1d2e3f4a5b");

SyncTables dataOfSize(int size)
{
    const JsonValue json = size == 1 ? bench::syncTerm(kOwner, bench::syncTermOfRows(5'451, 0))
                                     : test::studentTerms(kOwner, size / 2);
    return normalizeSyncTables(json, kOwner);
}

void BM_TaskEdit(benchmark::State& state)
{
    const bool account = state.range(0) == 1;
    const int size = int(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("velorin_data.db"));
        const test::ConnectionIo io(path);
        Database db = initializeDatabase(path);
        const SyncTables data = dataOfSize(size);
        {
            // The data comes in as a download; the offline space then has no sync state (its rows
            // keep their owner, which an edit of a title does not touch).
            DataSpaceStore::installGuards(db, kOwner);
            SqliteCloudSyncRepository loading(db, kOwner);
            test::await(loading.finish([] {}, test::await(loading.capture()).generation, 1, data));
            test::await(loading.close());
        }
        if (!account)
            db.exec(QStringLiteral("UPDATE cloud_sync_state SET owner_id = NULL, enabled = 0, base_version = 0, "
                                   "acknowledged_generation = 0, base_json = '{}'"));
        std::unique_ptr<SqliteCloudSyncRepository> repository;
        if (account)
            repository = std::make_unique<SqliteCloudSyncRepository>(db, kOwner);
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QString task = data.rows(QStringLiteral("tasks")).back().value(u"id").toText();
        const auto edit = [&](int n) {
            db.execute(QStringLiteral("UPDATE tasks SET title = ?, revision = revision + 1, updated_at = updated_at + 1 "
                                      "WHERE id = ?"),
                       {QStringLiteral("改名 %1").arg(n), task});
            if (repository)
                return repository->metadata().changeGeneration;
            return qint64(0);
        };
        // What is timed is an edit.
        const qint64 before = repository ? repository->metadata().changeGeneration : 0;
        const qint64 after = edit(0);
        if (db.scalar(QStringLiteral("SELECT title FROM tasks WHERE id = ?"), {task}).toString()
                != QStringLiteral("改名 0")
            || (repository && after != before + 1)) {
            state.SkipWithError("the edit was not written");
            break;
        }
        struct Sample {
            double ms;
            qint64 read;
            qint64 written;
        };
        std::vector<Sample> samples;
        state.ResumeTiming();
        for (int n = 1; n <= 200; ++n) {
            io.reset();
            QElapsedTimer timer;
            timer.start();
            edit(n);
            samples.push_back({double(timer.nsecsElapsed()) / 1e6, io.read(), io.written()});
        }
        state.PauseTiming();
        std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.ms < b.ms; });
        const Sample& median = samples[samples.size() / 2];
        state.counters["edit_ms"] = median.ms;
        state.counters["read_kib"] = double(median.read) / 1024;
        state.counters["written_kib"] = double(median.written) / 1024;
        state.counters["rows"] = double(syncRecordCount(data));
        if (repository)
            test::await(repository->close());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TaskEdit)
    ->ArgsProduct({{0, 1}, {1, 4, 8}})
    ->ArgNames({"account", "size"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
