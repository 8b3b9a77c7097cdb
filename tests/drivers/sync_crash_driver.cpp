// The sync tests' crash driver: one manual sync of a space (preview, every conflict on this
// device's side, confirm) against an in-memory cloud, in a process of its own that the test can
// kill -9 wherever it wants, or that kills itself so on a chosen write.
//
//   velorin_sync_crash_driver <folder> run                 runs to the end, prints "writes=<n>"
//   velorin_sync_crash_driver <folder> kill-at-write <n>   SIGKILL as the n-th row write begins
//   velorin_sync_crash_driver <folder> kill-after-commit   SIGKILL once the local write committed
//   velorin_sync_crash_driver <folder> migrate [<stage>]   opens the space, bringing it to the newest
//                                                          version; with "copied" or "finished",
//                                                          SIGKILL as that stage of its last
//                                                          migration is reported
//
// <folder> holds the space's "velorin_data.db" and "cloud.json" ({"version": n, "tables": {…}}).
// The clock and the ids are fixed, so that every run writes the same.

#include "application/sync/cloud_sync_controller.h"
#include "data/data_space_store.h"
#include "data/migrations/migrations.h"
#include "data/space_database.h"
#include "data/sync/sqlite_cloud_sync_repository.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"
#include "support/sync_write_counter.h"
#include "unit/sync/sync_space.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>

using namespace velorin;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return 2;
    const QDir folder(args.at(1));
    const QString mode = args.at(2);

    if (mode == QLatin1String("migrate")) {
        const QString stage = args.size() > 3 ? args.at(3) : QString();
        const MigrationHook hook = [stage](Transaction&, int version, MigrationStage reached) {
            if (version != kSpaceSchemaVersion)
                return;
            if ((stage == QLatin1String("copied") && reached == MigrationStage::copied)
                || (stage == QLatin1String("finished") && reached == MigrationStage::finished))
                ::raise(SIGKILL);
        };
        Database db = openSpaceDatabaseAt(folder.filePath(QStringLiteral("velorin_data.db")), kSpaceSchemaVersion, hook);
        std::printf("version=%d\n", db.userVersion());
        std::fflush(stdout);
        return 0;
    }

    QFile file(folder.filePath(QStringLiteral("cloud.json")));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const JsonValue cloudJson = JsonValue::parseUtf8(file.readAll());
    auto cloud = std::make_shared<test::FakeCloud>();
    cloud->version = cloudJson.toObject().value(QStringLiteral("version")).toInteger();
    cloud->tables = normalizeSyncTables(cloudJson.toObject().value(QStringLiteral("tables")));

    // Every row write on the synchronised tables, the state row and the history, on the window's
    // connection and on the workers' own.
    test::SyncWriteCounter writes;
    if (mode == QLatin1String("kill-at-write") && args.size() > 3)
        writes.choose(args.at(3).toLongLong(), test::SyncWriteCounter::Outcome::kill);
    Database db = initializeDatabase(folder.filePath(QStringLiteral("velorin_data.db")));
    DataSpaceStore::installGuards(db, test::kOwner);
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
    std::printf("writes=%lld\n", writes.writes());
    std::fflush(stdout);
    return 0;
}
