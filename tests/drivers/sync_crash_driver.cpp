// The sync tests' crash driver: one manual sync of a space (preview, every conflict on this
// device's side, confirm) against an in-memory cloud, in a process of its own that the test can
// kill -9 wherever it wants, or that kills itself so on a chosen write.
//
//   velorin_sync_crash_driver <folder> run                 runs to the end, prints "writes=<n>"
//   velorin_sync_crash_driver <folder> kill-at-write <n>   SIGKILL as the n-th row write begins
//   velorin_sync_crash_driver <folder> kill-after-commit   SIGKILL once the local write committed
//
// <folder> holds the space's "velorin_data.db" and "cloud.json" ({"version": n, "tables": {…}}).
// The clock and the ids are fixed, so that every run writes the same.

#include "application/sync/cloud_sync_controller.h"
#include "data/data_space_store.h"
#include "data/space_database.h"
#include "data/sync/sqlite_cloud_sync_repository.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"
#include "unit/sync/sync_space.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>

using namespace velorin;

namespace {

qint64 killAt = -1;

void countWrite(sqlite3_context* context, int, sqlite3_value** values)
{
    if (sqlite3_value_int64(values[0]) == killAt)
        ::raise(SIGKILL);
    sqlite3_result_null(context);
}

// Every row write on the synchronised tables, the state row and the history passes one counter.
void countWrites(Database& db)
{
    sqlite3_create_function(db.handle(), "crash_count", 1, SQLITE_UTF8, nullptr, &countWrite, nullptr, nullptr);
    db.exec(QStringLiteral("CREATE TEMP TABLE crash_writes (n INTEGER); INSERT INTO crash_writes VALUES (0);"));
    QStringList tables{QStringLiteral("cloud_sync_state"), QStringLiteral("cloud_sync_resolutions")};
    for (const CloudTableSpec& spec : cloudSyncTables())
        tables.append(spec.table);
    for (const QString& table : tables) {
        for (const char* operation : {"INSERT", "UPDATE", "DELETE"})
            db.exec(QStringLiteral("CREATE TEMP TRIGGER crash_%1_%2 BEFORE %2 ON %1 BEGIN "
                                   "UPDATE crash_writes SET n = n + 1; SELECT crash_count(n) FROM crash_writes; END;")
                        .arg(table, QLatin1String(operation)));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return 2;
    const QDir folder(args.at(1));
    const QString mode = args.at(2);
    if (mode == QLatin1String("kill-at-write") && args.size() > 3)
        killAt = args.at(3).toLongLong();

    QFile file(folder.filePath(QStringLiteral("cloud.json")));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const JsonValue cloudJson = JsonValue::parseUtf8(file.readAll());
    auto cloud = std::make_shared<test::FakeCloud>();
    cloud->version = cloudJson.toObject().value(QStringLiteral("version")).toInteger();
    cloud->tables = normalizeSyncTables(cloudJson.toObject().value(QStringLiteral("tables")));

    Database db = initializeDatabase(folder.filePath(QStringLiteral("velorin_data.db")));
    DataSpaceStore::installGuards(db, test::kOwner);
    countWrites(db);
    SqliteCloudSyncRepository repository(db, test::kOwner);
    test::FakeClock clock(1'760'000'000'000);
    test::FakeIdSource ids(QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-00000000000"));
    CloudApplyCallbacks callbacks;
    callbacks.checkIdentity = [] {};
    callbacks.prepare = []() -> QCoro::Task<> { co_return; };
    callbacks.reload = [mode]() -> QCoro::Task<> {
        if (mode == QLatin1String("kill-after-commit"))
            ::raise(SIGKILL);
        co_return;
    };
    callbacks.finish = [] {};
    CloudSyncController controller(std::move(callbacks), std::make_unique<test::FakeCloudGateway>(cloud), repository,
                                   clock, ids);

    if (!test::await(controller.preparePreview()))
        return 3;
    if (controller.preview()->merge()) {
        for (const CloudMergeConflict& conflict : controller.preview()->merge()->conflicts())
            controller.chooseConflict(conflict.groupId, CloudConflictSide::local);
    }
    if (!test::await(controller.confirm())) {
        std::fprintf(stderr, "%s\n", controller.message().value_or(QString()).toUtf8().constData());
        return 4;
    }
    std::printf("writes=%lld\n", db.scalar(QStringLiteral("SELECT n FROM crash_writes")).toLongLong());
    std::fflush(stdout);
    return 0;
}
