// The sync history keeps the newest records (one page of the list), every pending one and what a
// kept recovery names; the write that adds a record deletes the older ones, and a space an older
// version left with more is trimmed at its next such write.

#include "sync_space.h"

#include "application/sync/cloud_sync_controller.h"
#include "platform/id_source.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

constexpr qint64 kLongAgo = 1'600'000'000'000;
constexpr qint64 kSyncedAt = 1'750'000'000'000;

// A device that agreed with the cloud on the sample at version 1; every sync takes the cloud's
// next change, records it in the history and, when it has something of its own, pushes it.
class SyncHistoryBoundTest : public ::testing::Test {
protected:
    SyncHistoryBoundTest() { space.seed(storedSample(), version); }

    // The cloud renamed a row once more (exam ex1 by default) and the device synchronised: the
    // id of the record the sync wrote.
    QString syncWithCloud(const char* table = "exams", const char* id = "ex1", const char* column = "title")
    {
        ++version;
        cloud.set(table, id, {{column, QStringLiteral("云端第 %1 次").arg(version)}, {"revision", version}});
        const QString record = QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-%1").arg(version, 12, 10, QLatin1Char('0'));
        const LocalSyncCapture capture = await(space.repository.capture());
        const PreparedSyncWrite write = await(space.repository.planResolution(
            nextInstant(), {}, capture, CloudSnapshot(version, cloud.tables()), record));
        const std::optional<LocalSyncPending> pending = await(space.repository.commit(write, [] {}));
        if (pending) {
            // The push of the merge, as the backend takes it.
            cloud = pushed(pending->tables);
            ++version;
            await(space.repository.acknowledgePending([] {}, record, version));
        }
        return record;
    }

    // Every record is made a second after the one before.
    qint64 nextInstant() { return now += 1'000; }

    // The records in the order of the history list, newest first.
    QStringList listed()
    {
        QStringList ids;
        for (const CloudResolutionSummary& summary : await(space.repository.listResolutions(100)))
            ids.append(summary.id());
        return ids;
    }

    // The cloud's rows after a push of these tables: the sample's, with exam ex1 as pushed.
    Dataset pushed(const SyncTables& tables)
    {
        Dataset next = cloud;
        for (const SyncRow& exam : tables.rows(QStringLiteral("exams")))
            next.set("exams", exam.value(u"id").toText(),
                     {{"title", exam.value(u"title").toText()}, {"revision", exam.value(u"revision").toInteger()}});
        return next;
    }

    SyncSpace space;
    Dataset cloud = storedSample();
    qint64 version = 1;
    qint64 now = kSyncedAt;
};

QStringList newestFirst(QStringList ids)
{
    std::reverse(ids.begin(), ids.end());
    return ids;
}

TEST_F(SyncHistoryBoundTest, TheNewestTwentyStayWithEveryPendingRecordAndWhatAKeptRecoveryNames)
{
    // A record left pending by an older version, older than everything else.
    const QStringList pending = fillHistory(space.db, 1, kLongAgo, CloudResolutionStatus::pending);
    QStringList synced;
    for (int n = 0; n < 25; ++n)
        synced.append(syncWithCloud());
    EXPECT_EQ(listed(), newestFirst(synced.mid(5)) + pending);

    // The oldest kept record restores this device's side of its sync: the exam's title before it.
    const QString oldest = synced.at(5);
    const CloudResolutionRecord source = await(space.repository.readResolution(oldest));
    const LocalSyncCapture capture = await(space.repository.capture());
    CloudMergeChoices choices;
    // The plan outlives the loop: a range over a temporary's member would be freed before it runs.
    const CloudMergePlan plan = planCloudMerge(source.result(), source.local(), capture.local);
    for (const CloudMergeConflict& conflict : plan.conflicts())
        choices.insert(conflict.groupId, CloudConflictSide::local);
    const QString recovery = QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-9f0000000001");
    await(space.repository.prepareRecovery(nextInstant(), [] {}, choices, capture, recovery,
                                           CloudConflictSide::local, oldest));
    EXPECT_EQ(space.local().rows(QStringLiteral("exams")).front().value(u"title").toText(),
              source.local().rows(QStringLiteral("exams")).front().value(u"title").toText());
    // The record it names stays, though twenty newer ones stand before it.
    EXPECT_EQ(listed(), QStringList{recovery} + newestFirst(synced.mid(6)) + QStringList{oldest} + pending);

    // Later syncs (task t1 renamed in the cloud; the restored title is pushed with the first one).
    QStringList later;
    for (int n = 0; n < 10; ++n)
        later.append(syncWithCloud("tasks", "t1"));
    EXPECT_EQ(listed(), newestFirst(later) + QStringList{recovery} + newestFirst(synced.mid(16)) + QStringList{oldest}
                            + pending);
    // Once the recovery has left the page, so has what it named; the pending record stays.
    for (int n = 0; n < 10; ++n)
        later.append(syncWithCloud("tasks", "t1"));
    EXPECT_EQ(listed(), newestFirst(later) + pending);
    EXPECT_TRUE(sameSyncTables(space.local(), cloud.tables()));
}

// A space an older version left with 30 records: it passes the owner check of opening, its
// history lists in pages as before, and the next sync's write trims it to 20 without touching a
// row of the data.
TEST_F(SyncHistoryBoundTest, ASpaceWithThirtyRecordsFromBeforeListsThemAndIsTrimmedAtItsNextWrite)
{
    const QStringList before = fillHistory(space.db, 30, kLongAgo);
    const QString path = space.db.path();
    {
        Database reopened = initializeDatabase(path);
        EXPECT_NO_THROW(DataSpaceStore::validateOwner(reopened, kOwner));
    }

    ApplyRecorder recorder;
    auto fakeCloud = std::make_shared<FakeCloud>();
    FakeClock clock(kSyncedAt);
    CloudSyncController controller(recorder.callbacks(), std::make_unique<FakeCloudGateway>(fakeCloud),
                                   space.repository, clock, RandomIdSource::instance());
    ASSERT_TRUE(await(controller.loadHistory())) << controller.message().value_or(QString()).toStdString();
    EXPECT_EQ(controller.history().size(), 20);
    EXPECT_TRUE(controller.hasMoreHistory());
    ASSERT_TRUE(await(controller.loadMoreHistory()));
    EXPECT_EQ(controller.history().size(), 30);
    EXPECT_FALSE(controller.hasMoreHistory());
    ASSERT_TRUE(await(controller.readResolution(before.front())));
    EXPECT_EQ(controller.openedResolution()->id(), before.front());

    const QString localOnly = tableRows(space.db, {"import_batches", "personal_import_batches", "local_attachments",
                                                   "reminder_settings", "reminder_registrations"});
    const QString written = syncWithCloud();
    EXPECT_EQ(listed(), QStringList{written} + newestFirst(before.mid(11)));
    EXPECT_TRUE(sameSyncTables(space.local(), cloud.tables()));
    EXPECT_EQ(tableRows(space.db, {"import_batches", "personal_import_batches", "local_attachments",
                                   "reminder_settings", "reminder_registrations"}),
              localOnly);
}

} // namespace
