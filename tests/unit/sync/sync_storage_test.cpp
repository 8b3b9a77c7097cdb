// What the sync stores for itself stays in proportion to the student's data: version 19 keeps the
// change generation in a row of its own and the datasets deflated, carries every older space over
// (whole or not at all), bounds the history in bytes and gives the freed pages back.

#include "sync_space.h"

#include "data/migrations/migrations.h"
#include "models/sync/stored_sync_dataset.h"
#include "models/workspace/space_schema.h"
#include "support/child_signal.h"
#include "support/connection_io.h"
#include "support/database_bytes.h"
#include "support/log_lines.h"
#include "support/student_terms.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace velorin;
using namespace velorin::test;

// Named: the files of a test program are compiled several to a unit.
namespace sync_storage_test {

const QString kSpaceFile = QStringLiteral("velorin_data.db");
const QString kBatch = QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-1b6d8f0e3c66");

QString recordId(int n) { return QStringLiteral("8b2e1d4f-3c5a-4b6d-9e7f-%1").arg(n, 12, 10, QLatin1Char('0')); }

Dataset renamed(const QString& title)
{
    Dataset data = storedSample();
    data.set("tasks", "t1", {{"title", title}, {"revision", 2}});
    return data;
}

// A space as version 18 left it after a month of syncing: the sample synchronised at version 1
// and edited since, a merge whose push is pending (the newest of 29 merges, each with four
// datasets as text) and a recovery that names an older merge.
void writeVersion18Space(const QString& path)
{
    Database db = openSpaceDatabaseAt(path, 18);
    const SyncTables local = renamed(QStringLiteral("本机改名")).tables();
    db.transaction([&](Transaction& tx) {
        for (const CloudTableSpec& spec : cloudSyncTables()) {
            for (const SyncRow& row : local.rows(spec.index))
                insertRow(db, spec.table, rowMapFromJson(row.toJson()));
        }
        tx.execute(QStringLiteral("UPDATE cloud_sync_state SET owner_id = ?, enabled = 1, base_version = 1, "
                                  "base_json = ?, acknowledged_generation = 1, pending_request_id = ?, "
                                  "pending_expected_version = 1, pending_generation = generation, pending_json = ?"),
                   {kOwner, encodeSyncTables(storedSample().tables()), kBatch, encodeSyncTables(local)});
        for (int n = 1; n <= 30; ++n) {
            CloudResolutionSummary::Fields fields;
            fields.id = n == 29 ? kBatch : recordId(n);
            fields.ownerId = kOwner;
            fields.kind = n == 30 ? CloudResolutionKind::recovery : CloudResolutionKind::merge;
            fields.status = n == 30   ? CloudResolutionStatus::localOnly
                            : n == 29 ? CloudResolutionStatus::pending
                                      : CloudResolutionStatus::confirmed;
            fields.createdAt = 1'760'000'000'000 + n * 1'000;
            fields.baseVersion = 1;
            fields.remoteVersion = n == 30 ? 1 : 2;
            fields.localGeneration = n;
            if (n < 29)
                fields.acknowledgedVersion = 2;
            if (n == 30) {
                fields.sourceResolutionId = recordId(3);
                fields.source = CloudConflictSide::local;
            }
            const CloudResolutionRecord record(
                fields, {storedSample().tables(), renamed(QStringLiteral("本机 %1").arg(n)).tables(),
                         renamed(QStringLiteral("云端 %1").arg(n)).tables(), local, CloudAliasMap(),
                         JsonValue(JsonObject{{QStringLiteral("version"), JsonValue(1)}})});
            insertRow(db, QStringLiteral("cloud_sync_resolutions"), record.toMap());
        }
    });
}

// Every history row as the record's checks read it, in file order.
QList<RowMap> records(Database& db)
{
    QList<RowMap> rows;
    for (const RowMap& row : db.query(QStringLiteral("SELECT * FROM cloud_sync_resolutions ORDER BY rowid")))
        rows.append(CloudResolutionRecord::fromMap(row).toMap());
    return rows;
}

// The space's sync state and history as they read, whatever the version stores them as.
struct SyncState {
    int version = 0;
    qint64 generation = 0;
    QByteArray base;
    QByteArray pending;
    QList<RowMap> history;
    bool operator==(const SyncState&) const = default;
};

SyncState readState(const QString& path)
{
    Database db = Database::openQueryOnly(path);
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    SyncState state;
    state.version = db.userVersion();
    state.generation =
        db.scalar(state.version >= 19 ? QStringLiteral("SELECT generation FROM cloud_sync_generation")
                                      : QStringLiteral("SELECT generation FROM cloud_sync_state"))
            .toLongLong();
    state.base = storedSyncDatasetText(db.scalar(QStringLiteral("SELECT base_json FROM cloud_sync_state"))).value();
    state.pending =
        storedSyncDatasetText(db.scalar(QStringLiteral("SELECT pending_json FROM cloud_sync_state"))).value();
    state.history = records(db);
    return state;
}

TEST(SyncStorageV19, TheMigrationKeepsEveryRecordAndTheSpaceSyncsAfter)
{
    TempDir dir;
    const QString path = dir.file(kSpaceFile);
    writeVersion18Space(path);
    const SyncState before = readState(path);
    ASSERT_EQ(before.history.size(), 30);

    {
        Database db = initializeDatabase(path);
        EXPECT_EQ(db.userVersion(), 19);
        // Every stored dataset is deflated now, and the file gives back what is freed.
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT typeof(base_json) || typeof(pending_json) FROM cloud_sync_state"))
                      .toString(),
                  QStringLiteral("blobblob"));
        EXPECT_EQ(db.scalar(QStringLiteral(
                                "SELECT count(*) FROM cloud_sync_resolutions WHERE typeof(baseline_json) = 'blob' AND "
                                "typeof(local_json) = 'blob' AND typeof(remote_json) = 'blob' AND "
                                "typeof(result_json) = 'blob'"))
                      .toLongLong(),
                  30);
        EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA auto_vacuum")).toLongLong(), 2);
    }
    SyncState after = readState(path);
    EXPECT_EQ(after.version, 19);
    after.version = before.version;
    EXPECT_TRUE(after == before) << "a value changed in the migration";

    // And it synchronises: the pending batch is acknowledged, the next merge is recorded.
    SyncSpace space;
    space.db.close();
    QFile::remove(space.dir.file(kSpaceFile));
    QFile::copy(path, space.dir.file(kSpaceFile));
    Database db = initializeDatabase(space.dir.file(kSpaceFile));
    DataSpaceStore::installGuards(db, kOwner);
    SqliteCloudSyncRepository repository(db, kOwner);
    EXPECT_EQ(repository.metadata().changeGeneration, before.generation);
    const LocalSyncCapture pending = await(repository.capture());
    ASSERT_TRUE(pending.pending);
    await(repository.acknowledgePending([] {}, kBatch, 2));
    EXPECT_FALSE(repository.metadata().hasPending);
    EXPECT_EQ(await(repository.readResolution(kBatch)).status(), CloudResolutionStatus::confirmed);

    db.execute(QStringLiteral("UPDATE tasks SET title = '再次改名', revision = revision + 1 WHERE id = 't1'"));
    Dataset cloud = renamed(QStringLiteral("本机改名"));
    cloud.set("courses", "c2", {{"name", "大学物理（下）"}, {"revision", 2}});
    const LocalSyncCapture capture = await(repository.capture());
    const PreparedSyncWrite write = await(repository.planResolution(1'770'000'000'000, {}, capture,
                                                                    CloudSnapshot(3, cloud.tables()), recordId(31)));
    ASSERT_TRUE(await(repository.commit(write, [] {})).has_value());
    // The newest twenty and the merge the kept recovery names.
    const QList<CloudResolutionSummary> kept = await(repository.listResolutions(100));
    EXPECT_EQ(kept.size(), 21);
    EXPECT_EQ(kept.front().id(), recordId(31));
    EXPECT_EQ(kept.back().id(), recordId(3));
    EXPECT_TRUE(sameSyncTables(await(repository.readResolution(recordId(31))).remote(), cloud.tables()));
    await(repository.close());
}

// kill -9 anywhere in the migration: the file is the version-18 space as it was, or the whole
// version-19 one, never a mix.
TEST(SyncStorageV19, AKillDuringTheMigrationLeavesVersion18OrVersion19)
{
    TempDir dir;
    const QString original = dir.file(QStringLiteral("original.db"));
    writeVersion18Space(original);
    const SyncState before = readState(original);
    int run = 0;
    const auto copy = [&] {
        const QString folder = dir.file(QStringLiteral("run-%1").arg(++run));
        QDir().mkpath(folder);
        QFile::copy(original, QDir(folder).filePath(kSpaceFile));
        return folder;
    };
    const auto expectWhole = [&](const QString& folder) {
        SyncState state = readState(QDir(folder).filePath(kSpaceFile));
        EXPECT_TRUE(state.version == 18 || state.version == 19) << state.version;
        const bool upgraded = state.version == 19;
        state.version = before.version;
        EXPECT_TRUE(state == before) << "a mixed state at version " << (upgraded ? 19 : 18);
        return upgraded;
    };

    for (const char* stage : {"copied", "finished"}) {
        SCOPED_TRACE(stage);
        const QString folder = copy();
        QProcess driver;
        driver.start(QStringLiteral(VELORIN_SYNC_CRASH_DRIVER),
                     {folder, QStringLiteral("migrate"), QString::fromLatin1(stage)});
        ASSERT_TRUE(driver.waitForFinished(60'000));
        EXPECT_EQ(driver.exitStatus(), QProcess::CrashExit);
        EXPECT_FALSE(expectWhole(folder));
    }
    // Killed at any moment: before, inside or after the migration's transaction.
    int upgraded = 0;
    for (int delay : {0, 5, 20, 60, 200}) {
        SCOPED_TRACE(delay);
        const QString folder = copy();
        QProcess driver;
        driver.start(QStringLiteral(VELORIN_SYNC_CRASH_DRIVER), {folder, QStringLiteral("migrate")});
        ASSERT_TRUE(driver.waitForStarted());
        QThread::msleep(delay);
        signalRunningChild(driver, SIGKILL);
        ASSERT_TRUE(driver.state() == QProcess::NotRunning || driver.waitForFinished(60'000));
        upgraded += expectWhole(folder);
    }
    const QString folder = copy();
    QProcess driver;
    driver.start(QStringLiteral(VELORIN_SYNC_CRASH_DRIVER), {folder, QStringLiteral("migrate")});
    ASSERT_TRUE(driver.waitForFinished(60'000));
    EXPECT_EQ(driver.exitCode(), 0) << driver.readAllStandardError().toStdString();
    EXPECT_TRUE(expectWhole(folder));
}

// An edit of a task in an account space of two terms reads and writes a few pages, not the
// baseline the state row holds.
TEST(SyncStorageV19, AnAccountSpaceEditOfTwoTermsReadsAndWritesLessThanAMebibyte)
{
    TempDir folder;
    const QString path = folder.file(kSpaceFile);
    const ConnectionIo io(path);
    Database db = initializeDatabase(path);
    ASSERT_TRUE(io.found());
    DataSpaceStore::installGuards(db, kOwner);
    SqliteCloudSyncRepository repository(db, kOwner);
    const SyncTables terms = normalizeSyncTables(studentTerms(kOwner, 2), kOwner);
    await(repository.finish([] {}, await(repository.capture()).generation, 1, terms));
    const QString task = terms.rows(QStringLiteral("tasks")).back().value(u"id").toText();
    const qint64 generation = repository.metadata().changeGeneration;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        io.reset();
        // The edit as a controller writes it, then the workspace's look at the sync state.
        db.execute(QStringLiteral("UPDATE tasks SET title = ?, revision = revision + 1, updated_at = updated_at + 1 "
                                  "WHERE id = ?"),
                   {QStringLiteral("改名 %1").arg(n), task});
        EXPECT_EQ(repository.metadata().changeGeneration, generation + n);
        EXPECT_GT(io.written(), 0);
        EXPECT_LT(io.read(), 1 << 20);
        EXPECT_LT(io.written(), 1 << 20);
    }
    await(repository.close());
}

// Random bytes as a stored dataset: what trimming weighs is the stored size.
QVariant incompressible(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return QVariant(bytes);
}

TEST(SyncStorageV19, AHistoryPastItsByteBoundDropsItsOldestRecordsButPendingAndNamedOnesAndGivesThePagesBack)
{
    SyncSpace space;
    space.seed(storedSample());
    EXPECT_EQ(space.db.scalar(QStringLiteral("PRAGMA auto_vacuum")).toLongLong(), 2);
    // Six older records of 7 MiB each (42 MiB): the oldest pending, the third named by the newest.
    struct Old {
        const char* status;
        const char* kind;
        int source;
    };
    const Old old[] = {{"pending", "merge", 0},   {"confirmed", "merge", 0}, {"confirmed", "merge", 0},
                       {"confirmed", "merge", 0}, {"confirmed", "merge", 0}, {"local_only", "recovery", 3}};
    space.db.transaction([&](Transaction& tx) {
        for (int n = 1; n <= 6; ++n) {
            const Old& o = old[n - 1];
            tx.execute(QStringLiteral("INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, "
                                      "base_version, remote_version, local_generation, baseline_json, local_json, "
                                      "remote_json, result_json, aliases_json, decisions_json, source_resolution_id, "
                                      "source_side) VALUES (?, ?, ?, ?, ?, 1, 1, 1, ?, '{}', '{}', '{}', '{}', '{}', ?, ?)"),
                       {recordId(n), kOwner, QString::fromLatin1(o.kind), QString::fromLatin1(o.status), qint64(n),
                        incompressible(7 << 20), o.source ? QVariant(recordId(o.source)) : QVariant(),
                        o.source ? QVariant(QStringLiteral("local")) : QVariant()});
        }
    });
    // Weighed in pages: the file alone lags behind while the log holds the commit (a checkpoint
    // of the large commit may still run in the background).
    const qint64 full = databaseBytes(space.db);
    ASSERT_GT(full, 42 << 20);

    space.edit(QStringLiteral("tasks"), QStringLiteral("t1"), QStringLiteral("title"), QStringLiteral("本机改名"));
    Dataset cloud = storedSample();
    cloud.set("courses", "c2", {{"name", "大学物理（下）"}, {"revision", 2}});
    const LocalSyncCapture capture = await(space.repository.capture());
    const PreparedSyncWrite write = await(
        space.repository.planResolution(1'770'000'000'000, {}, capture, CloudSnapshot(2, cloud.tables()), kBatch));
    await(space.repository.commit(write, [] {}));

    QStringList kept;
    for (const RowMap& row : space.db.query(QStringLiteral("SELECT id FROM cloud_sync_resolutions ORDER BY rowid")))
        kept.append(row.value(QStringLiteral("id")).toString());
    // 2 and 4 went, oldest first, until the rest fits 32 MiB; 1 is pending, 3 named.
    EXPECT_EQ(kept, QStringList({recordId(1), recordId(3), recordId(5), recordId(6), kBatch}));
    EXPECT_LE(space.db
                  .scalar(QStringLiteral("SELECT sum(length(baseline_json) + length(local_json) + length(remote_json) "
                                         "+ length(result_json)) FROM cloud_sync_resolutions"))
                  .toLongLong(),
              SqliteCloudSyncRepository::kKeptHistoryBytes);
    const qint64 trimmed = databaseBytes(space.db);
    EXPECT_LT(trimmed, full - (8 << 20)) << "the freed pages stayed in the database";
    EXPECT_LE(space.db.scalar(QStringLiteral("PRAGMA freelist_count")).toLongLong()
                  * space.db.scalar(QStringLiteral("PRAGMA page_size")).toLongLong(),
              2 << 20);
    // And the file gives them back once the log is copied into it.
    ASSERT_TRUE(checkpointWhole(space.db)) << "the log was never copied whole";
    EXPECT_EQ(QFileInfo(space.dir.file(kSpaceFile)).size(), trimmed);
}

// A stored history dataset that does not inflate is the history's format error, named in the log
// by table, record and column; nothing is rewritten.
TEST(SyncStorageV19, AHistoryDatasetThatDoesNotInflateIsRefusedAndNamed)
{
    SyncSpace space;
    space.seed(storedSample());
    space.edit(QStringLiteral("tasks"), QStringLiteral("t1"), QStringLiteral("title"), QStringLiteral("本机改名"));
    Dataset cloud = storedSample();
    cloud.set("courses", "c2", {{"name", "大学物理（下）"}, {"revision", 2}});
    const LocalSyncCapture capture = await(space.repository.capture());
    await(space.repository.commit(
        await(space.repository.planResolution(1'770'000'000'000, {}, capture, CloudSnapshot(2, cloud.tables()), kBatch)),
        [] {}));
    QByteArray understated = space.db.scalar(QStringLiteral("SELECT local_json FROM cloud_sync_resolutions")).toByteArray();
    understated[1] = 16;
    understated[2] = understated[3] = understated[4] = 0;
    const struct {
        const char* name;
        QVariant stored;
    } cases[] = {
        {"damaged", QVariant(QByteArray("z\x10\0\0\0not a zlib stream", 23))},
        {"inflating past its stated length", QVariant(understated)},
        {"a sound stream and bytes after it",
         QVariant(space.db.scalar(QStringLiteral("SELECT local_json FROM cloud_sync_resolutions")).toByteArray()
                  + QByteArray(1, '\0'))},
        {"past the limit of a dataset", QVariant(storedSyncDataset(QByteArray(qsizetype(kSyncByteLimit) + 1, ' ')))},
        {"not JSON", QVariant(storedSyncDataset("{\"tasks\":"))},
    };
    LogLines log("velorin.sync");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        space.db.execute(QStringLiteral("UPDATE cloud_sync_resolutions SET local_json = ?"), {c.stored});
        try {
            await(space.repository.readResolution(kBatch));
            ADD_FAILURE() << "read";
        } catch (const FormatError& error) {
            EXPECT_EQ(error.text(), QStringLiteral("同步恢复历史格式无效。"));
        }
        ASSERT_FALSE(log.lines().isEmpty());
        EXPECT_TRUE(log.lines().front().contains(QStringLiteral("cloud_sync_resolutions ") + kBatch + QStringLiteral(" local_json")))
            << log.lines().front().toStdString();
        EXPECT_EQ(space.db.scalar(QStringLiteral("SELECT local_json FROM cloud_sync_resolutions")), c.stored);
    }
}

} // namespace sync_storage_test
