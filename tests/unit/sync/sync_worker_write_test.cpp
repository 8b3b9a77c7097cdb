// The sync's writes run on a worker over a writing connection of their own: an edit the student
// saves on the window while such a write holds the lock waits for it and is kept, and the writes
// after it see it or defer; that connection refuses what the window's refuses; closing waits for
// a running write; after a sync the views read off the window's thread.

#include "sync_space.h"
#include "write_hold.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "application/workspace/stand_in_services.h"
#include "support/connection_hook.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;
using namespace std::chrono_literals;

namespace {

const QString kMergeWrite = QStringLiteral("cloud_sync_resolutions");

class SyncWorkerWriteTest : public ::testing::Test, protected MergingSpaces {
protected:
    // The prepared merge of the current capture with the cloud.
    PreparedSyncWrite planMerge()
    {
        const LocalSyncCapture capture = await(space.repository.capture());
        return await(space.repository.planResolution(1'000, {}, capture, CloudSnapshot(cloud->version, cloud->tables),
                                                     QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-1b6d8f0e3c57")));
    }
};

// An automatic run that ends with local changes still to send.
QCoro::Task<bool> runLeavingLocalChanges(CloudSyncController& sync)
{
    auto running = sync.synchronizeAutomatically(plainAutomaticRun());
    const CloudAutoSyncResult result = co_await running;
    co_return result.status == CloudAutoSyncStatus::localPending;
}

// The edit waits on the busy timeout of the window's connection until the merge's write has
// committed, and commits after it: the push carries the merge, the edit stays a local change and
// goes with the next sync, manual or automatic.
TEST_F(SyncWorkerWriteTest, AnEditSavedWhileTheMergesWriteHoldsTheLockIsKeptAndGoesWithTheNextSync)
{
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic" : "manual");
        SyncSpace fresh;
        fresh.seed(storedSample(), 1);
        fresh.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
        auto device = std::make_shared<FakeCloud>(*cloud);
        CloudSyncController sync(recorder.callbacks(), std::make_unique<FakeCloudGateway>(device), fresh.repository,
                                 clock, RandomIdSource::instance());
        if (!automatic) {
            ASSERT_TRUE(await(sync.preparePreview())) << sync.message().value_or(QString()).toStdString();
        }

        WriteHold hold(kMergeWrite);
        auto confirming = automatic ? runLeavingLocalChanges(sync) : sync.confirm();
        ASSERT_TRUE(hold.waitUntilHeld());
        hold.releaseAfter(100ms);
        fresh.edit("tasks", "t2", "title", QStringLiteral("同步时的修改"));
        EXPECT_TRUE(await(std::move(confirming))) << sync.message().value_or(QString()).toStdString();

        EXPECT_EQ(taskTitle(fresh.local(), QStringLiteral("t2")), QStringLiteral("同步时的修改"));
        EXPECT_EQ(taskTitle(device->tables, QStringLiteral("t1")), QStringLiteral("本机改名"));
        EXPECT_EQ(taskTitle(device->tables, QStringLiteral("t2")), QStringLiteral("作业一"));
        const LocalSyncMetadata metadata = fresh.repository.metadata();
        EXPECT_FALSE(metadata.hasPending);
        EXPECT_EQ(metadata.baseVersion, device->version);
        EXPECT_NE(metadata.changeGeneration, metadata.acknowledgedGeneration);
        if (!automatic) {
            EXPECT_EQ(sync.notice().value_or(QString()), QStringLiteral("本次批次已确认；本机还有新的修改，请再次预览同步。"));
        }

        if (automatic) {
            EXPECT_EQ(await(sync.synchronizeAutomatically(plainAutomaticRun())).status, CloudAutoSyncStatus::synced);
        } else {
            ASSERT_TRUE(await(sync.preparePreview())) << sync.message().value_or(QString()).toStdString();
            ASSERT_TRUE(await(sync.confirm())) << sync.message().value_or(QString()).toStdString();
        }
        EXPECT_EQ(taskTitle(device->tables, QStringLiteral("t2")), QStringLiteral("同步时的修改"));
        EXPECT_TRUE(sameSyncTables(fresh.local(), device->tables));
    }
}

// The worker's connection carries the space's owner guards and the window's write gate: a row of
// another owner written inside the merge's write, or a write while the gate is closed, is refused
// by SQLite and nothing of the write stays; the same write goes through once nothing refuses it.
TEST_F(SyncWorkerWriteTest, TheWorkersConnectionRefusesWhatTheWindowsConnectionRefuses)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ConnectionHook>(SyncSpace&)> refuse;
        std::function<void(SyncSpace&)> allow;
    };
    const Case cases[] = {
        {"a row of another owner",
         [](SyncSpace&) {
             return std::make_unique<ConnectionHook>([](sqlite3* db) {
                 ConnectionHook::run(db, "CREATE TEMP TRIGGER intruder AFTER INSERT ON cloud_sync_resolutions BEGIN "
                                         "UPDATE tasks SET user_id = 'user-2' WHERE id = 't3'; END;");
             });
         },
         [](SyncSpace&) {}},
        {"the gate closed",
         [](SyncSpace& s) {
             DataSpaceStore::pauseWrites(s.db);
             return std::unique_ptr<ConnectionHook>();
         },
         [](SyncSpace& s) { DataSpaceStore::resumeWrites(s.db); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncSpace fresh;
        fresh.seed(storedSample(), 1);
        fresh.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
        const LocalSyncCapture capture = await(fresh.repository.capture());
        const PreparedSyncWrite write = await(fresh.repository.planResolution(
            1'000, {}, capture, CloudSnapshot(cloud->version, cloud->tables),
            QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-1b6d8f0e3c58")));
        const QString before = fresh.dump();
        {
            const std::unique_ptr<ConnectionHook> refusing = c.refuse(fresh);
            try {
                await(fresh.repository.commit(write, [] {}));
                ADD_FAILURE() << "the write went through";
            } catch (const SqliteError& error) {
                EXPECT_TRUE(error.message().contains(QStringLiteral("Data space is inactive or owner mismatch")))
                    << error.message().toStdString();
            }
        }
        EXPECT_EQ(fresh.dump(), before);
        c.allow(fresh);
        EXPECT_TRUE(await(fresh.repository.commit(write, [] {})).has_value());
        EXPECT_TRUE(fresh.repository.metadata().hasPending);
    }
}

// A store that closes while its write holds the lock lets the write end whole before it completes,
// and writes nothing it is asked for afterwards.
TEST_F(SyncWorkerWriteTest, ClosingWaitsForARunningWriteWhichEndsWhole)
{
    const PreparedSyncWrite write = planMerge();
    WriteHold hold(kMergeWrite);
    auto committing = space.repository.commit(write, [] {});
    ASSERT_TRUE(hold.waitUntilHeld());
    auto closing = space.repository.close();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(closing.isReady()) << "closed while its write still ran";
    hold.release();
    await(std::move(closing));
    EXPECT_TRUE(committing.isReady());
    EXPECT_TRUE(await(std::move(committing)).has_value());
    EXPECT_EQ(space.db.scalar(QStringLiteral("SELECT count(*) FROM cloud_sync_resolutions")).toLongLong(), 1);
    EXPECT_TRUE(space.repository.metadata().hasPending);
    try {
        await(space.repository.acknowledgePending([] {}, QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-1b6d8f0e3c57"), 3));
        ADD_FAILURE() << "a closed store wrote";
    } catch (const StateError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("数据空间已关闭，请重新打开。"));
    }
    EXPECT_TRUE(space.repository.metadata().hasPending);
}

// After a sync's write the three views read what it wrote on a worker's connection of their own
// (the window's connection runs no statement for them) and swap it in; without WAL they read on
// the window's connection, with the same result.
TEST_F(SyncWorkerWriteTest, AfterASyncTheViewsReadOffTheWindowsThread)
{
    for (const bool wal : {true, false}) {
        SCOPED_TRACE(wal ? "WAL" : "rollback journal");
        SyncSpace fresh;
        if (!wal)
            fresh.db.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        DataSpaceStore store(fresh.dir.file(QStringLiteral("support")), fresh.dir.file(QStringLiteral("offline.db")));
        StandInWorkspaceParts parts;
        SpaceViews views = parts.createViews(fresh.db, DataSpace(AccountIdentity{QString(), kOwner, QString()}), store);
        for (SpaceViewController* view : {views.academic.get(), views.tasks.get(), views.personal.get()})
            await(view->load());
        ASSERT_TRUE(views.taskController->tasks().isEmpty());
        // A store made after the journal changed, as one opened on such a file is.
        SqliteCloudSyncRepository sync(fresh.db, kOwner);
        await(sync.finish([] {}, await(sync.capture()).generation, 1, storedSample().tables()));

        // Reads of the window's connection (a view's workers ask it for its journal mode first).
        int statements = 0;
        sqlite3_trace_v2(
            fresh.db.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* count, void* statement, void*) {
                if (!QByteArray(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))).startsWith("PRAGMA"))
                    ++*static_cast<int*>(count);
                return 0;
            },
            &statements);
        auto tasks = views.tasks->reload();
        auto academic = views.academic->reload();
        auto personal = views.personal->reload();
        await(std::move(tasks));
        await(std::move(academic));
        await(std::move(personal));
        sqlite3_trace_v2(fresh.db.handle(), 0, nullptr, nullptr);

        if (wal)
            EXPECT_EQ(statements, 0);
        else
            EXPECT_GT(statements, 0);
        EXPECT_EQ(views.taskController->tasks().size(), 3);
        EXPECT_EQ(views.academicController->snapshot().courses().size(), 2);
        EXPECT_EQ(views.personalSchedules->schedules().size(), 2);
        for (SpaceViewController* view : {views.academic.get(), views.tasks.get(), views.personal.get()}) {
            EXPECT_TRUE(view->loaded());
            EXPECT_FALSE(view->message().has_value());
            await(view->settle());
        }
    }
}

// A write that fails on the worker (here the disk is full for the writing connection) reports what
// a failed sync reports, leaves the space as it was and can be tried again: the preview is worked
// out anew and its write goes through once there is room.
TEST_F(SyncWorkerWriteTest, AWriteThatFailsOnTheWorkerWritesNothingAndCanBeTriedAgain)
{
    SyncSpace fresh;
    fresh.seed(storedSample(), 1);
    fresh.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
    auto device = std::make_shared<FakeCloud>(*cloud);
    CloudSyncController sync(recorder.callbacks(), std::make_unique<FakeCloudGateway>(device), fresh.repository, clock,
                             RandomIdSource::instance());
    ASSERT_TRUE(await(sync.preparePreview())) << sync.message().value_or(QString()).toStdString();
    const QString before = fresh.dump();
    {
        // The file may not grow on the connections opened meanwhile: the worker's write meets a
        // full disk, as SQLite reports it.
        const ConnectionHook full([](sqlite3* db) { ConnectionHook::run(db, "PRAGMA max_page_count = 1"); });
        EXPECT_FALSE(await(sync.confirm()));
    }
    EXPECT_EQ(sync.message().value_or(QString()), QStringLiteral("同步未完成，本机资料已保留，请重试。"));
    EXPECT_FALSE(sync.busy());
    EXPECT_EQ(fresh.dump(), before);
    EXPECT_EQ(device->version, cloud->version);

    ASSERT_TRUE(await(sync.preparePreview())) << sync.message().value_or(QString()).toStdString();
    ASSERT_TRUE(await(sync.confirm())) << sync.message().value_or(QString()).toStdString();
    EXPECT_EQ(taskTitle(device->tables, QStringLiteral("t1")), QStringLiteral("本机改名"));
    EXPECT_TRUE(sameSyncTables(fresh.local(), device->tables));
}

} // namespace
