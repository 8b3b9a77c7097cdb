// The student keeps editing while a sync is worked out on a worker: a write whose read became
// stale before its commit writes nothing and says so, the edit is kept and goes with the next
// sync; a store or controller that closes while a worker reads lets it end and writes nothing.

#include "sync_space.h"

#include "application/sync/cloud_sync_controller.h"
#include "platform/id_source.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/student_terms.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

const QString kStaleText = QStringLiteral("本机资料已变化，请重新核对后同步。");

qint64 historyRows(SyncSpace& space)
{
    return space.db.scalar(QStringLiteral("SELECT count(*) FROM cloud_sync_resolutions")).toLongLong();
}

class StaleSyncTest : public ::testing::Test, protected MergingSpaces {
protected:
    // What the student does in the meantime.
    void editMeanwhile() { space.edit("tasks", "t2", "title", QStringLiteral("同步时的修改")); }
    void expectTheSecondSyncTakesBothEdits()
    {
        ASSERT_TRUE(await(controller->preparePreview())) << message().toStdString();
        ASSERT_TRUE(await(controller->confirm())) << message().toStdString();
        EXPECT_EQ(taskTitle(cloud->tables, QStringLiteral("t1")), QStringLiteral("本机改名"));
        EXPECT_EQ(taskTitle(cloud->tables, QStringLiteral("t2")), QStringLiteral("同步时的修改"));
        EXPECT_EQ(cloud->tables.rows(QStringLiteral("exams")).front().value(u"title").toText(), QStringLiteral("云端期中"));
        EXPECT_TRUE(sameSyncTables(space.local(), cloud->tables));
        EXPECT_FALSE(controller->hasLocalChanges());
    }
};

TEST_F(StaleSyncTest, AnEditWhileAConfirmedMergeIsAboutToCommitIsKeptAndGoesWithTheNextSync)
{
    ASSERT_TRUE(await(controller->preparePreview())) << message().toStdString();
    ASSERT_TRUE(controller->preview()->canConfirm());
    QString afterEdit;
    recorder.duringPrepare = [&] {
        editMeanwhile();
        afterEdit = space.dump();
    };
    EXPECT_FALSE(await(controller->confirm()));
    EXPECT_EQ(message(), QStringLiteral("本机资料已变化，请重新预览。"));
    EXPECT_EQ(controller->preview(), nullptr);
    EXPECT_EQ(space.dump(), afterEdit);
    EXPECT_EQ(historyRows(space), 0);
    EXPECT_EQ(cloud->pushes, 0);
    EXPECT_EQ(recorder.reloads, 0);
    EXPECT_EQ(recorder.finishes, 1);
    expectTheSecondSyncTakesBothEdits();
}

TEST_F(StaleSyncTest, AnEditWhileAnAutomaticMergeIsAboutToCommitDefersTheRun)
{
    AutoSyncCallbacks automatic;
    bool applying = false;
    int finishes = 0;
    automatic.reload = []() -> QCoro::Task<> { co_return; };
    automatic.prepare = [&]() -> QCoro::Task<> {
        applying = true;
        editMeanwhile();
        co_return;
    };
    automatic.finish = [&] {
        finishes += applying ? 1 : 0;
        applying = false;
    };
    automatic.mayApply = [] { return true; };
    automatic.stillValid = [] { return true; };
    const QString before = space.dump();
    EXPECT_EQ(await(controller->synchronizeAutomatically(automatic)).status, CloudAutoSyncStatus::deferred);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(historyRows(space), 0);
    EXPECT_EQ(cloud->pushes, 0);
    EXPECT_EQ(space.repository.metadata().baseVersion, 1);
    EXPECT_NE(space.dump(), before);

    // The next runs take the cloud's exam and push both local edits.
    automatic.prepare = [&]() -> QCoro::Task<> {
        applying = true;
        co_return;
    };
    EXPECT_EQ(await(controller->synchronizeAutomatically(automatic)).status, CloudAutoSyncStatus::synced);
    EXPECT_EQ(taskTitle(cloud->tables, QStringLiteral("t2")), QStringLiteral("同步时的修改"));
    EXPECT_EQ(taskTitle(cloud->tables, QStringLiteral("t1")), QStringLiteral("本机改名"));
    EXPECT_TRUE(sameSyncTables(space.local(), cloud->tables));
}

// An edit made at any moment of an automatic upload is in the cloud once the runs have settled.
TEST_F(StaleSyncTest, AnEditDuringAnAutomaticUploadGoesWithTheNextRun)
{
    cloud->store(storedSample());
    cloud->version = 1;
    const AutoSyncCallbacks automatic = plainAutomaticRun();
    auto running = controller->synchronizeAutomatically(automatic);
    editMeanwhile();
    const CloudAutoSyncStatus first = await(std::move(running)).status;
    EXPECT_TRUE(first == CloudAutoSyncStatus::deferred || first == CloudAutoSyncStatus::localPending
                || first == CloudAutoSyncStatus::synced)
        << int(first);
    for (int run = 0; run < 3 && space.repository.metadata().changeGeneration
                                     != space.repository.metadata().acknowledgedGeneration;
         ++run)
        await(controller->synchronizeAutomatically(automatic));
    EXPECT_EQ(taskTitle(cloud->tables, QStringLiteral("t2")), QStringLiteral("同步时的修改"));
    EXPECT_EQ(taskTitle(cloud->tables, QStringLiteral("t1")), QStringLiteral("本机改名"));
    EXPECT_TRUE(sameSyncTables(space.local(), cloud->tables));
}

// Each write of the store overtaken by an edit, after its read on the worker or before it, or by
// a batch staged after its read (which leaves the generation as it is): nothing of it is written,
// and the data moved, StaleSyncStateError, whichever check found it.
TEST_F(StaleSyncTest, AWriteOvertakenByAnEditOrABatchWritesNothing)
{
    using Plan = std::function<QCoro::Task<PreparedSyncWrite>(SyncSpace&, const LocalSyncCapture&, const CloudSnapshot&)>;
    struct Case {
        const char* name;
        bool localEdit;
        Plan plan;
        QString batchText;
    };
    const QString retryBatch = QStringLiteral("还有待确认的同步批次，请先重试该批次。");
    const Case cases[] = {
        {"batch", true,
         [](SyncSpace& s, const LocalSyncCapture& c, const CloudSnapshot& cloud) {
             return s.repository.planPending(c.generation, cloud.serverVersion() - 1,
                                             QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-1b6d8f0e3c55"), c.local);
         },
         retryBatch},
        {"unchanged", false,
         [](SyncSpace& s, const LocalSyncCapture& c, const CloudSnapshot&) {
             return s.repository.planUnchanged(c.generation, c.baseVersion, c.baseline);
         },
         retryBatch},
        {"download", true,
         [](SyncSpace& s, const LocalSyncCapture& c, const CloudSnapshot& cloud) {
             return s.repository.planFinish(c.generation, cloud.serverVersion(), cloud.tables());
         },
         QStringLiteral("还有待确认的同步批次，不能覆盖本机资料。")},
        {"merge", true,
         [](SyncSpace& s, const LocalSyncCapture& c, const CloudSnapshot& cloud) {
             return s.repository.planResolution(1'000, {}, c, cloud,
                                                QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-1b6d8f0e3c56"));
         },
         QStringLiteral("同步预览已变化或仍有未确认批次，请重新核对。")},
    };
    enum class Move { editBeforeTheRead, editAfterIt, batchAfterIt };
    for (const Case& c : cases) {
        for (const Move move : {Move::editBeforeTheRead, Move::editAfterIt, Move::batchAfterIt}) {
            SCOPED_TRACE(std::string(c.name) + ", move " + std::to_string(int(move)));
            SyncSpace fresh;
            fresh.seed(storedSample(), 1);
            if (c.localEdit)
                fresh.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
            const LocalSyncCapture capture = await(fresh.repository.capture());
            const CloudSnapshot snapshot(2, cloud->tables);
            try {
                if (move == Move::editBeforeTheRead)
                    fresh.edit("tasks", "t2", "title", QStringLiteral("同步时的修改"));
                const PreparedSyncWrite write = await(c.plan(fresh, capture, snapshot));
                if (move == Move::editAfterIt)
                    fresh.edit("tasks", "t2", "title", QStringLiteral("同步时的修改"));
                if (move == Move::batchAfterIt)
                    await(fresh.repository.preparePending([] {}, capture.generation, 1,
                                                          QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-1b6d8f0e3c59"),
                                                          capture.local));
                const QString moved = fresh.dump();
                try {
                    await(fresh.repository.commit(write, [] {}));
                    ADD_FAILURE() << "the write went through";
                } catch (const StaleSyncStateError& error) {
                    EXPECT_EQ(error.text(), move == Move::batchAfterIt ? c.batchText : kStaleText);
                }
                EXPECT_EQ(fresh.dump(), moved);
                EXPECT_NE(move, Move::editBeforeTheRead) << "the worker's read missed the edit";
            } catch (const StaleSyncStateError& error) {
                EXPECT_EQ(error.text(), kStaleText);
                EXPECT_EQ(move, Move::editBeforeTheRead);
            }
        }
    }
}

// Whether the store's capture ends before the store goes or after it, nothing is written and a
// gone store's answer is the closed sentence; a term of data keeps its worker reading a while.
TEST_F(StaleSyncTest, AStoreThatGoesWhileItsWorkerReadsAnswersNothing)
{
    SyncSpace term;
    await(term.repository.finish([] {}, await(term.repository.capture()).generation, 2,
                                 normalizeSyncTables(studentTerms(kOwner, 1), kOwner)));
    const QString before = term.dump();
    auto store = std::make_unique<SqliteCloudSyncRepository>(term.db, kOwner);
    auto reading = store->capture();
    const bool answeredAtOnce = reading.isReady();
    store.reset();
    try {
        const LocalSyncCapture capture = await(std::move(reading));
        EXPECT_TRUE(answeredAtOnce) << "a gone store answered";
        EXPECT_EQ(capture.baseVersion, 2);
    } catch (const StateError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("数据空间已关闭，请重新打开。"));
    }
    EXPECT_EQ(term.dump(), before);
}

// A controller closed while its preview reads a term on a worker waits for that read, starts no
// other, and the database then closes with nothing written.
TEST_F(StaleSyncTest, ClosingTheControllerDuringASyncLetsItsWorkersEndBeforeTheDatabaseCloses)
{
    SyncSpace term;
    await(term.repository.finish([] {}, await(term.repository.capture()).generation, 2,
                                 normalizeSyncTables(studentTerms(kOwner, 1), kOwner)));
    const QString before = term.dump();
    CloudSyncController closing(recorder.callbacks(), std::make_unique<FakeCloudGateway>(cloud), term.repository, clock,
                                RandomIdSource::instance());
    auto previewing = closing.preparePreview();
    const bool reading = !previewing.isReady();
    EXPECT_TRUE(closing.busy() || !reading);
    closing.dispose();
    await(closing.close());
    term.db.close();
    const bool previewed = await(std::move(previewing));
    if (reading) {
        EXPECT_FALSE(previewed);
    }
    Database reopened = Database::openQueryOnly(term.dir.file(QStringLiteral("velorin_data.db")));
    EXPECT_EQ(tableRows(reopened, {"cloud_sync_state", "cloud_sync_generation", "cloud_sync_resolutions", "semesters", "courses", "course_pages",
                                   "course_rules", "course_rule_weeks", "course_sessions", "tasks", "exams",
                                   "schedule_rules", "schedules"}),
              before);
}

} // namespace
