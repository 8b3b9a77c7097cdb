// The sync history over a long time of automatic downloads: each takes one small change of the
// cloud (a task renamed) into a space that agreed with it before, and records it in the history
// with its four whole datasets, as the automatic run does (its plan and its write on workers).
//
// BM_AutomaticDownloads/0 runs 100 of them on a full term of 5,451 rows (bench/support/
// sync_dataset.h: 27 courses with their sessions and reviews, 2,479 tasks, 2 personal rules),
// BM_AutomaticDownloads/2 25 on the "×4" data (tests/support/student_terms.h: two terms).
// Counters: the space file's size before and after 25 and 100 downloads (after a checkpoint),
// growth_percent from 25 to 100, write_ms the median time of one download's write once the
// history is full (its insert and the deletion of the oldest record), row_mb one history row's
// four datasets, row_distinct_mb the same with a dataset equal to another counted once (a download
// has local = baseline and result = remote) and row_deflated_mb the four deflated by zlib.
#include "data/data_space_store.h"
#include "data/space_database.h"
#include "data/sync/sqlite_cloud_sync_repository.h"
#include "platform/sqlite.h"
#include "support/async.h"
#include "support/sync_dataset.h"
#include "support/student_terms.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace velorin;

namespace {

const QString kOwner = QStringLiteral("4f1c2b3a-5d6e-4f70-8a9b-0c1d2e3f4a5b");
constexpr qint64 kNow = 1'760'000'000'000;

double megabytes(qint64 bytes) { return double(bytes) / 1e6; }

// The file's size once its log is copied into it.
qint64 fileSize(Database& db)
{
    db.exec(QStringLiteral("PRAGMA main.wal_checkpoint(TRUNCATE)"));
    return QFileInfo(db.path()).size();
}

// One history row's datasets: as stored, with equal ones counted once, and deflated.
struct RowSizes {
    qint64 stored = 0;
    qint64 distinct = 0;
    qint64 deflated = 0;
};

RowSizes rowSizes(Database& db)
{
    RowSizes sizes;
    QList<QByteArray> seen;
    const std::optional<RowMap> row = db.queryOne(QStringLiteral(
        "SELECT CAST(baseline_json AS BLOB) AS a, CAST(local_json AS BLOB) AS b, CAST(remote_json AS BLOB) AS c, "
        "CAST(result_json AS BLOB) AS d FROM cloud_sync_resolutions ORDER BY created_at DESC LIMIT 1"));
    if (!row)
        return sizes;
    for (const auto& [column, value] : *row) {
        const QByteArray text = value.toByteArray();
        sizes.stored += text.size();
        sizes.deflated += qCompress(text, 6).size();
        if (!seen.contains(text)) {
            sizes.distinct += text.size();
            seen.append(text);
        }
    }
    return sizes;
}

void BM_AutomaticDownloads(benchmark::State& state)
{
    const int terms = int(state.range(0));
    const int downloads = terms == 0 ? 100 : 25;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        const SyncTables term = normalizeSyncTables(
            terms == 0 ? bench::syncTerm(kOwner, bench::syncTermOfRows(5'451, 0)) : test::studentTerms(kOwner, terms),
            kOwner);
        const JsonValue termJson = term.toJson();
        QString renamed;
        for (const SyncRow& task : term.rows(QStringLiteral("tasks")))
            renamed = task.value(u"id").toText();

        Database db = initializeDatabase(QDir(folder.path()).filePath(QStringLiteral("device.db")));
        DataSpaceStore::installGuards(db, kOwner);
        SqliteCloudSyncRepository repository(db, kOwner);
        test::await(repository.finish([] {}, test::await(repository.capture()).generation, 1, term));
        const qint64 before = fileSize(db);
        state.ResumeTiming();

        std::vector<double> writes;
        qint64 after25 = 0;
        for (int n = 1; n <= downloads; ++n) {
            state.PauseTiming();
            const SyncTables cloud = normalizeSyncTables(
                test::edited(termJson, {{QStringLiteral("tasks"), renamed, QStringLiteral("title"),
                                         QStringLiteral("云端改名 %1").arg(n)}},
                             kNow + n),
                kOwner);
            state.ResumeTiming();
            const LocalSyncCapture capture = test::await(repository.capture());
            const PreparedSyncWrite write = test::await(repository.planResolution(
                kNow + n * 1'000, {}, capture, CloudSnapshot(n + 1, cloud),
                QStringLiteral("8b2e1d4f-3c5a-4b6d-9e7f-%1").arg(n, 12, 10, QLatin1Char('0'))));
            QElapsedTimer writing;
            writing.start();
            test::await(repository.commit(write, [] {}));
            if (n > SqliteCloudSyncRepository::kKeptHistory)
                writes.push_back(double(writing.nsecsElapsed()) / 1e6);
            if (n == 25) {
                state.PauseTiming();
                after25 = fileSize(db);
                state.ResumeTiming();
            }
        }
        state.PauseTiming();
        const qint64 after = fileSize(db);
        const RowSizes sizes = rowSizes(db);
        std::sort(writes.begin(), writes.end());
        state.counters["rows"] = double(syncRecordCount(term));
        state.counters["mb_before"] = megabytes(before);
        state.counters["mb_after_25"] = megabytes(after25);
        state.counters["mb_after_" + std::to_string(downloads)] = megabytes(after);
        state.counters["growth_percent"] = after25 > 0 ? 100.0 * double(after - after25) / double(after25) : 0;
        state.counters["history_rows"] =
            double(db.scalar(QStringLiteral("SELECT count(*) FROM cloud_sync_resolutions")).toLongLong());
        state.counters["write_ms"] = writes.empty() ? 0 : writes[writes.size() / 2];
        state.counters["row_mb"] = megabytes(sizes.stored);
        state.counters["row_distinct_mb"] = megabytes(sizes.distinct);
        state.counters["row_deflated_mb"] = megabytes(sizes.deflated);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AutomaticDownloads)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
