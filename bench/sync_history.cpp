// The sync history over a long time of automatic downloads: each takes one small change of the
// cloud (a task renamed) into a space that agreed with it before, and records it in the history
// with its four datasets, as the automatic run does (its plan and its write on workers).
//
// BM_AutomaticDownloads/0 runs 100 of them on a full term of 5,451 rows (bench/support/
// sync_dataset.h: 27 courses with their sessions and reviews, 2,479 tasks, 2 personal rules),
// BM_AutomaticDownloads/2 100 on the "×4" data (tests/support/student_terms.h: two terms).
// Counters: the space file's size before and after 25 and 100 downloads (after a checkpoint; the
// goal with the 20 kept records: at most 20 MiB at a full term and 50 MiB at ×4), growth_percent
// from 25 to 100, history_mb what the kept records' datasets take as stored (bounded by
// SqliteCloudSyncRepository::kKeptHistoryBytes), write_ms the median time of one download's write
// once the history is full (its insert, the deletion of the oldest record and the pages given
// back), and for the newest record the forms its four datasets could be stored in: row_text_mb as
// canonical texts, row_deflated_mb deflated each (what is stored), row_zlib9_mb deflated each by
// zlib at its best level, and row_delta_mb the baseline deflated plus, for the three others,
// deflated lists of the rows that differ from the baseline's (changes against the baseline).
#include "data/data_space_store.h"
#include "data/space_database.h"
#include "data/sync/sqlite_cloud_sync_repository.h"
#include "models/sync/stored_sync_dataset.h"
#include "platform/sqlite.h"
#include "support/async.h"
#include "support/database_bytes.h"
#include "support/sync_dataset.h"
#include "support/student_terms.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace velorin;

namespace {

const QString kOwner = QStringLiteral("4f1c2b3a-5d6e-4f70-8a9b-0c1d2e3f4a5b");
constexpr qint64 kNow = 1'760'000'000'000;

double megabytes(qint64 bytes) { return double(bytes) / 1e6; }

// The file's size once its log is copied into it; a checkpoint held back (the one in the
// background after a large commit) is waited for, since the file alone would leave the log out.
qint64 fileSize(Database& db)
{
    if (!test::checkpointWhole(db))
        return -1;
    return QFileInfo(db.path()).size();
}

// The newest history record's datasets in the forms they could be stored in.
struct RowSizes {
    qint64 text = 0;
    qint64 deflated = 0;
    qint64 zlib9 = 0;
    qint64 delta = 0;
};

// The rows of `tables` that are not exactly a row of `base`, as one canonical list.
QByteArray changedRows(const SyncTables& base, const SyncTables& tables)
{
    QString out;
    for (int table = 0; table < kCloudSyncTableCount; ++table) {
        QHash<QString, const SyncRow*> known;
        for (const SyncRow& row : base.rows(table))
            known.insert(row.key(), &row);
        for (const SyncRow& row : tables.rows(table)) {
            const SyncRow* same = known.value(row.key());
            if (!same || *same != row)
                row.appendCanonical(out);
        }
    }
    return out.toUtf8();
}

RowSizes rowSizes(Database& db)
{
    RowSizes sizes;
    const std::optional<RowMap> row = db.queryOne(
        QStringLiteral("SELECT * FROM cloud_sync_resolutions ORDER BY created_at DESC, rowid DESC LIMIT 1"));
    if (!row)
        return sizes;
    for (const char* column : {"baseline_json", "local_json", "remote_json", "result_json"}) {
        const QVariant stored = row->value(QString::fromLatin1(column));
        const QByteArray text = storedSyncDatasetText(stored).value_or(QByteArray());
        sizes.text += text.size();
        sizes.deflated += stored.toByteArray().size();
        sizes.zlib9 += qCompress(text, 9).size();
    }
    const CloudResolutionRecord record = CloudResolutionRecord::fromMap(*row);
    sizes.delta = storedSyncDataset(encodeSyncTablesUtf8(record.baseline())).size();
    for (const SyncTables* tables : {&record.local(), &record.remote(), &record.result()})
        sizes.delta += storedSyncDataset(changedRows(record.baseline(), *tables)).size();
    return sizes;
}

void BM_AutomaticDownloads(benchmark::State& state)
{
    const int terms = int(state.range(0));
    const int downloads = 100;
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
        if (before < 0 || after25 < 0 || after < 0) {
            state.SkipWithError("the log was never copied whole into the file");
            return;
        }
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
        state.counters["history_mb"] = megabytes(
            db.scalar(QStringLiteral("SELECT sum(length(baseline_json) + length(local_json) + length(remote_json) + "
                                     "length(result_json)) FROM cloud_sync_resolutions"))
                .toLongLong());
        state.counters["row_text_mb"] = megabytes(sizes.text);
        state.counters["row_deflated_mb"] = megabytes(sizes.deflated);
        state.counters["row_zlib9_mb"] = megabytes(sizes.zlib9);
        state.counters["row_delta_mb"] = megabytes(sizes.delta);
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
