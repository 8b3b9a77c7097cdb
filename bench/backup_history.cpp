// The backup of a synced space whose history is full, at three sizes: 1 a full term
// (bench/support/sync_dataset.h, 5,451 rows), 4 the "×4" data (tests/support/student_terms.h: two
// terms, about 16,500 rows), 8 the "×8" data (four terms). The history holds the 20 records it
// keeps, each a download that renamed one task, so that record n holds the dataset of download
// n-1 as its baseline and local dataset and that of download n as its remote dataset and result:
// 21 distinct datasets in all, as after 20 real downloads.
//
// BM_BackupCheck/<where> times the check of the export's snapshot alone at ×4
// (inspectBackupSnapshot, which decodes every history row through the record's checks): /0 on the
// window's thread, /1 on a worker, as the backup service runs it. BM_ExportBackup/<size> runs
// 导出本机备份 as the window does while a timer on the window's thread ticks every millisecond:
// export_ms is the whole export (its archive written by the host's atomic writer), longest_gap_ms the longest time between two ticks, that is the
// longest the window could not answer (goal: at most 50 ms at ×8). Before the timing it exports
// once and reads the archive back: its tables and their counts must be those of the space, with
// the 20 history records, else the benchmark reports an error and measures nothing.
#include "backup_channel.h"
#include "data/attachments/local_attachment_store.h"
#include "data/backup/backup_schema.h"
#include "data/backup/backup_snapshot.h"
#include "data/backup/local_backup_archive.h"
#include "data/backup/local_backup_service.h"
#include "data/data_space_store.h"
#include "data/sync/sqlite_cloud_sync_repository.h"
#include "models/sync/stored_sync_dataset.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/file_dialogs.h"
#include "platform/id_source.h"
#include "platform/method_channel.h"
#include "platform/private_files.h"
#include "platform/sqlite.h"
#include "platform/worker.h"
#include "support/async.h"
#include "support/gap_watch.h"
#include "support/student_terms.h"
#include "support/sync_dataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace velorin;

namespace {

const QString kOwner = QStringLiteral("4f1c2b3a-5d6e-4f70-8a9b-0c1d2e3f4a5b");
const AccountIdentity kAccount{QStringLiteral("https://project.example"), kOwner, QStringLiteral("li@example.com")};
constexpr qint64 kNow = 1'760'000'000'000;
constexpr int kRecords = SqliteCloudSyncRepository::kKeptHistory;

class SaveTo final : public FileDialogs {
public:
    QString path;
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup>) override { co_return std::optional(path); }
    QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup>, QString) override { co_return std::optional(path); }
};

using velorin::bench::GapWatch;

// The data of a size: a full term, or two or four of the students' terms.
JsonValue termsOfSize(int size)
{
    return size == 1 ? bench::syncTerm(kOwner, bench::syncTermOfRows(5'451, 0)) : test::studentTerms(kOwner, size / 2);
}

// The account space with its baseline and the full history of distinct downloads.
struct Space {
    QTemporaryDir dir;
    DataSpaceStore store{QDir(dir.path()).filePath("root"), QDir(dir.path()).filePath("db/velorin_data.db")};
    Database db;

    explicit Space(int size)
    {
        store.initialize();
        db = store.open(DataSpace(kAccount));
        DataSpaceStore::installGuards(db, kOwner);
        const JsonValue terms = termsOfSize(size);
        const SyncTables base = normalizeSyncTables(terms, kOwner);
        QString renamed;
        for (const SyncRow& task : base.rows(QStringLiteral("tasks")))
            renamed = task.value(u"id").toText();
        {
            SqliteCloudSyncRepository repository(db, kOwner);
            test::await(repository.finish([] {}, test::await(repository.capture()).generation, 1, base));
            test::await(repository.close());
        }
        std::vector<QVariant> downloads{QVariant(storedSyncDataset(encodeSyncTablesUtf8(base)))};
        for (int n = 1; n <= kRecords; ++n) {
            const SyncTables cloud = normalizeSyncTables(
                test::edited(terms, {{QStringLiteral("tasks"), renamed, QStringLiteral("title"),
                                      QStringLiteral("云端改名 %1").arg(n)}},
                             kNow + n),
                kOwner);
            downloads.emplace_back(storedSyncDataset(encodeSyncTablesUtf8(cloud)));
        }
        db.transaction([&](Transaction& tx) {
            for (int n = 1; n <= kRecords; ++n)
                tx.execute("INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, base_version, "
                           "remote_version, local_generation, baseline_json, local_json, remote_json, result_json, "
                           "aliases_json, decisions_json) VALUES (?, ?, 'merge', 'confirmed', ?, ?, ?, 1, ?, ?, ?, ?, "
                           "'{}', '{}')",
                           {QStringLiteral("r%1").arg(n), kOwner, kNow + n, n, n + 1, downloads[n - 1],
                            downloads[n - 1], downloads[n], downloads[n]});
        });
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    // How many different datasets the history holds.
    qint64 distinctDatasets()
    {
        return db.scalar(QStringLiteral(
                             "SELECT count(DISTINCT d) FROM (SELECT baseline_json AS d FROM cloud_sync_resolutions "
                             "UNION ALL SELECT local_json FROM cloud_sync_resolutions UNION ALL SELECT remote_json "
                             "FROM cloud_sync_resolutions UNION ALL SELECT result_json FROM cloud_sync_resolutions)"))
            .toLongLong();
    }
};

Space& space(int size)
{
    static std::map<int, std::unique_ptr<Space>> spaces;
    std::unique_ptr<Space>& made = spaces[size];
    if (!made)
        made = std::make_unique<Space>(size);
    return *made;
}

bool checkSetup(benchmark::State& state, Space& s)
{
    const qint64 records = s.db.scalar(QStringLiteral("SELECT count(*) FROM cloud_sync_resolutions")).toLongLong();
    const qint64 distinct = s.distinctDatasets();
    state.counters["records"] = double(records);
    state.counters["distinct_datasets"] = double(distinct);
    if (records != kRecords || distinct != kRecords + 1) {
        state.SkipWithError("the history is not 20 records of 21 distinct datasets");
        return false;
    }
    return true;
}

void BM_BackupCheck(benchmark::State& state)
{
    Space& s = space(4);
    if (!checkSetup(state, s))
        return;
    const QString snapshot = QDir(s.dir.path()).filePath("snapshot.sqlite");
    QFile::remove(snapshot);
    preparePrivateDatabase(snapshot);
    s.db.execute(QStringLiteral("VACUUM INTO ?"), {snapshot});
    const QString signature = backupSchemaSignature(s.db);
    const bool onWorker = state.range(0) == 1;
    for (auto _ : state) {
        try {
            if (onWorker)
                test::await(runOffUiThread([&] { inspectBackupSnapshot(snapshot, signature); }));
            else
                inspectBackupSnapshot(snapshot, signature);
        } catch (const VelorinError& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    state.counters["snapshot_mb"] = double(QFileInfo(snapshot).size()) / 1e6;
}
BENCHMARK(BM_BackupCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The archive at the path holds the space: the same tables with the same counts, among them the
// history's records. Empty when it does, else what differs.
QString archiveHoldsTheSpace(const QString& path, Space& s)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("no archive was written");
    const LocalBackupArchive archive = LocalBackupArchive::decode(file.readAll());
    if (archive.tables().empty())
        return QStringLiteral("the archive lists no table");
    for (const auto& [table, count] : archive.tables()) {
        const qint64 live =
            s.db.scalar(QStringLiteral("SELECT count(*) FROM \"") + table + QStringLiteral("\"")).toLongLong();
        if (live != count)
            return QStringLiteral("%1: %2 rows in the archive, %3 in the space").arg(table).arg(count).arg(live);
        if (table == QLatin1String("cloud_sync_resolutions") && count != kRecords)
            return QStringLiteral("the archive holds %1 history records").arg(count);
    }
    return {};
}

void BM_ExportBackup(benchmark::State& state)
{
    Space& s = space(int(state.range(0)));
    if (!checkSetup(state, s))
        return;
    auto dialogs = std::make_shared<SaveTo>();
    dialogs->path = QDir(s.dir.path()).filePath("backup.zip");
    FileDialogs::install(dialogs);
    MethodChannelRegistry::instance().install(channels::localBackup, [](QString method, QVariant arguments) {
        return host::handleBackupCall(std::move(method), std::move(arguments));
    });
    LocalAttachmentStore files([&s] { return s.store.filesRoot(DataSpace(kAccount)); }, SystemClock::instance(),
                               RandomIdSource::instance());
    LocalBackupService service(s.db, files, LocalBackupFiles(), [&s] { return QDir(s.dir.path()).filePath("tmp"); },
                               SystemClock::instance());
    const auto done = [] {
        FileDialogs::install(nullptr);
        MethodChannelRegistry::instance().remove(channels::localBackup);
    };
    try {
        QFile::remove(dialogs->path);
        if (!test::await(service.exportBackup())) {
            state.SkipWithError("export cancelled");
            done();
            return;
        }
        const QString differs = archiveHoldsTheSpace(dialogs->path, s);
        if (!differs.isEmpty()) {
            state.SkipWithError(qPrintable(differs));
            done();
            return;
        }
    } catch (const VelorinError& error) {
        state.SkipWithError(error.what());
        done();
        return;
    }
    GapWatch watch;
    double longest = 0;
    std::vector<double> exports;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        watch.start();
        try {
            const auto result = test::await(service.exportBackup());
            if (!result)
                state.SkipWithError("export cancelled");
        } catch (const VelorinError& error) {
            state.SkipWithError(error.what());
            break;
        }
        longest = std::max(longest, watch.stop());
        exports.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(exports.begin(), exports.end());
    state.counters["export_ms"] = exports.empty() ? 0 : exports[exports.size() / 2];
    state.counters["longest_gap_ms"] = longest;
    state.counters["database_mb"] = double(QFileInfo(s.db.path()).size()) / 1e6;
    state.counters["archive_mb"] = double(QFileInfo(dialogs->path).size()) / 1e6;
    done();
}
BENCHMARK(BM_ExportBackup)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
