// The two steps of the sync state store that grow with the whole space, on the "×4" data
// (tests/support/student_terms.h: two terms, 8,000 tasks, 16,456 rows): the capture (the local
// tables, the baseline, the state row in one read) and the prepared resolution of a merge with
// 300 conflict groups (its read and merge on a worker, then its one write on a worker), whose
// counter commit_ms is the time of the write alone, from its hand-over to its answer.
#include "data/data_space_store.h"
#include "data/space_database.h"
#include "data/sync/sqlite_cloud_sync_repository.h"
#include "domain/sync/cloud_merge_plan.h"
#include "support/async.h"
#include "support/student_terms.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace velorin;

namespace {

const QString kOwner = QStringLiteral("4f1c2b3a-5d6e-4f70-8a9b-0c1d2e3f4a5b");

// A device that synchronised the terms at version 1 and edited them since, and the cloud's
// terms at version 2; each run gets a copy of the device.
struct Terms {
    Terms()
    {
        const JsonValue terms = test::studentTerms(kOwner, 2);
        const test::TermEdits edits = test::diverging(300);
        {
            Database db = initializeDatabase(device());
            DataSpaceStore::installGuards(db, kOwner);
            SqliteCloudSyncRepository repository(db, kOwner);
            test::await(repository.finish([] {}, test::await(repository.capture()).generation, 1,
                                          normalizeSyncTables(terms, kOwner)));
            test::applyEdits(db, edits.local, 1'750'000'000'000);
        }
        remote = normalizeSyncTables(test::edited(terms, edits.remote, 1'750'000'100'000), kOwner);
    }

    QString device() const { return QDir(dir.path()).filePath(QStringLiteral("device.db")); }
    QString copy()
    {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("run-%1.db").arg(++runs));
        QFile::copy(device(), path);
        return path;
    }

    QTemporaryDir dir;
    SyncTables remote;
    int runs = 0;
};

Terms& terms()
{
    static Terms instance;
    return instance;
}

void BM_CaptureOfTwoTerms(benchmark::State& state)
{
    Database db = initializeDatabase(terms().copy());
    SqliteCloudSyncRepository repository(db, kOwner);
    qsizetype rows = 0;
    for (auto _ : state)
        rows = syncRecordCount(test::await(repository.capture()).local);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_CaptureOfTwoTerms)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PreparedResolutionOfTwoTerms(benchmark::State& state)
{
    Terms& t = terms();
    double commit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Database db = initializeDatabase(t.copy());
        DataSpaceStore::installGuards(db, kOwner);
        SqliteCloudSyncRepository repository(db, kOwner);
        const LocalSyncCapture capture = test::await(repository.capture());
        const CloudSnapshot cloud(2, t.remote);
        CloudMergeChoices choices;
        bool local = true;
        const CloudMergePlan plan = planCloudMerge(capture.baseline, capture.local, t.remote);
        for (const CloudMergeConflict& conflict : plan.conflicts()) {
            choices.insert(conflict.groupId, local ? CloudConflictSide::local : CloudConflictSide::remote);
            local = !local;
        }
        state.ResumeTiming();

        const PreparedSyncWrite write = test::await(repository.planResolution(
            1'760'000'000'000, choices, capture, cloud, QStringLiteral("8b2e1d4f-3c5a-4b6d-9e7f-0a1b2c3d4e5f")));
        QElapsedTimer writing;
        writing.start();
        const std::optional<LocalSyncPending> pending = test::await(repository.commit(write, [] {}));
        commit = std::max(commit, double(writing.nsecsElapsed()) / 1e6);
        if (!pending) {
            state.SkipWithError("nothing to push");
            return;
        }
    }
    state.counters["commit_ms"] = commit;
}
BENCHMARK(BM_PreparedResolutionOfTwoTerms)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
