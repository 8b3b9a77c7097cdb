// The manual cloud sync controller on a real space database, against an in-memory cloud that keeps
// versions and batches the way the backend does.

#include "sync_space.h"

#include "application/sync/cloud_sync_controller.h"
#include "platform/id_source.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/sync_write_counter.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// Runs a CloudSyncController through its preview-then-confirm protocol and checks what that leaves
// in the local space, the in-memory cloud and the recorded callbacks. A typical test puts data on
// both sides, edits one or both, awaits preview(), chooses a side for any conflict and awaits
// confirm(); a batch left without a valid acknowledgement goes through retryPending() instead. The
// cloud is shared with the gateway, so a test can move it behind the controller's back, while
// faults are switched on through the raw gateway pointer. Most checks read the repository's
// metadata: hasPending for a waiting batch, enabled for a space that counts as synchronised.
class SyncControllerTest : public ::testing::Test {
protected:
    // makeController() runs in the constructor body, not the initialiser list, because it uses the
    // space, recorder and clock, which are constructed after cloud.
    SyncControllerTest() : cloud(std::make_shared<FakeCloud>()) { makeController(); }

    void makeController()
    {
        auto owned = std::make_unique<FakeCloudGateway>(cloud);
        // Taken before the move, which leaves `owned` empty. The pointer owns nothing and must not
        // be used once the controller has gone.
        gateway = owned.get();
        controller = std::make_unique<CloudSyncController>(recorder.callbacks(), std::move(owned), space.repository,
                                                           clock, RandomIdSource::instance());
    }

    bool preview() { return test::await(controller->preparePreview()); }
    bool confirm() { return test::await(controller->confirm()); }
    // An absent message reads as an empty string, so comparing with QString() also covers the case
    // of no message at all.
    QString message() const { return controller->message().value_or(QString()); }
    // The merge of a preview whose conflicts all have a choice is resolved on a worker.
    bool resolved()
    {
        // A preview that has gone ends the wait too, so true means that nothing is being resolved
        // any more, not that there is something to confirm. It gives up with false after ten
        // seconds.
        return QTest::qWaitFor([&] { return !controller->preview() || !controller->preview()->resolving(); }, 10'000);
    }
    QString notice() const { return controller->notice().value_or(QString()); }
    // An unknown id gives an empty title, so a comparison with a real title fails instead of the
    // lookup crashing.
    QString taskTitle(const SyncTables& tables, const QString& id)
    {
        for (const SyncRow& row : tables.rows(QStringLiteral("tasks"))) {
            if (row.value(u"id").toText() == id)
                return row.value(u"title").toText();
        }
        return QString();
    }
    // Both sides agreed on the stored sample at version 1.
    void synchronised()
    {
        // The store has to come first: it produces the version that the next line records as the
        // space's baseline.
        cloud->store(storedSample());
        space.seed(storedSample(), cloud->version);
    }

    std::shared_ptr<FakeCloud> cloud;
    FakeCloudGateway* gateway = nullptr;
    SyncSpace space;
    ApplyRecorder recorder;
    FakeClock clock{1'750'000'000'000};
    // Declared last so that it is destroyed first, while the recorder, space and clock it was
    // built with still exist.
    std::unique_ptr<CloudSyncController> controller;
};

TEST_F(SyncControllerTest, TheFirstSyncOfADeviceWithDataUploadsIt)
{
    space.insertAll(storedSample());
    ASSERT_TRUE(preview()) << message().toStdString();
    EXPECT_EQ(controller->preview()->plan().direction(), CloudSyncDirection::upload);
    // A preview sends nothing; the push belongs to confirm().
    EXPECT_EQ(cloud->pushes, 0);
    ASSERT_TRUE(confirm()) << message().toStdString();
    EXPECT_EQ(notice(), QStringLiteral("本机业务资料已同步到云端。附件文件与提醒设置仍保存在本机。"));
    EXPECT_EQ(cloud->version, 1);
    EXPECT_TRUE(sameSyncTables(cloud->tables, storedSample().tables()));
    const LocalSyncMetadata metadata = space.repository.metadata();
    EXPECT_TRUE(metadata.enabled);
    EXPECT_FALSE(metadata.hasPending);
    // Equal generations mean that the cloud has acknowledged every local change so far.
    EXPECT_EQ(metadata.changeGeneration, metadata.acknowledgedGeneration);
    EXPECT_EQ(controller->preview(), nullptr);
    // An upload changes no local rows, so the callbacks around applying data are not called.
    EXPECT_EQ(recorder.prepares, 0);
}

// Until the first push of a space is acknowledged the space does not count as synchronised; the
// batch the student confirmed is sent again by automatic runs until one is acknowledged, and only
// then do automatic runs go on as for any synchronised space.
TEST_F(SyncControllerTest, AFirstSyncCountsOnlyOnceItsPushIsAcknowledged)
{
    const AutoSyncCallbacks automatic = plainAutomaticRun();
    // Exceptions of the run pass through this lambda, which the unanswered push below relies on.
    auto automaticRun = [&] { return test::await(controller->synchronizeAutomatically(automatic)).status; };

    // A first merge whose result the cloud lacks: ex1 comes from the cloud, t1 goes up.
    cloud->store(storedSample().remove("tasks", "t1"));
    // Each side now has a row the other lacks and there is no baseline yet, so neither a plain
    // upload nor a plain download would do and the plan is a merge.
    space.insertAll(storedSample().remove("exams", "ex1"));
    ASSERT_TRUE(preview()) << message().toStdString();
    ASSERT_TRUE(controller->preview()->merge().has_value());
    // The loop makes no assumption about how many conflicts a first merge reports; with none it
    // does nothing.
    for (const CloudMergeConflict& conflict : controller->preview()->merge()->conflicts())
        controller->chooseConflict(conflict.groupId, CloudConflictSide::local);
    // canConfirm() is read only after the worker has finished, otherwise the result would depend
    // on timing.
    ASSERT_TRUE(resolved());
    ASSERT_TRUE(controller->preview()->canConfirm()) << message().toStdString();
    // The cloud stores nothing from such a push but still counts it, so `pushes` counts attempts:
    // 1 here, 2 after the failed automatic run, 3 after the one that succeeds.
    gateway->failPushBeforeCommit = true;
    EXPECT_FALSE(confirm());
    EXPECT_TRUE(space.repository.metadata().hasPending);
    EXPECT_FALSE(space.repository.metadata().enabled);
    EXPECT_EQ(cloud->pushes, 1);

    // Still no answer: the automatic run fails like any unanswered push and keeps the batch.
    try {
        automaticRun();
        // Reached only if the run returns normally. An exception of another type is not caught
        // here and fails the test as well.
        ADD_FAILURE() << "an unanswered push counted as sent";
    } catch (const CloudSyncException& error) {
        EXPECT_EQ(error.kind(), CloudSyncErrorKind::network);
    }
    EXPECT_EQ(cloud->pushes, 2);
    EXPECT_TRUE(space.repository.metadata().hasPending);
    EXPECT_FALSE(space.repository.metadata().enabled);

    gateway->failPushBeforeCommit = false;
    EXPECT_EQ(automaticRun(), CloudAutoSyncStatus::synced);
    EXPECT_EQ(cloud->pushes, 3);
    EXPECT_FALSE(space.repository.metadata().hasPending);
    EXPECT_TRUE(space.repository.metadata().enabled);
    EXPECT_TRUE(sameSyncTables(cloud->tables, space.local()));
    // With nothing left to send, a run still reports synced, and the push count stays at 3.
    EXPECT_EQ(automaticRun(), CloudAutoSyncStatus::synced);
    EXPECT_EQ(cloud->pushes, 3);
}

TEST_F(SyncControllerTest, ARefusedFirstUploadLeavesTheSpaceUnsynchronised)
{
    space.insertAll(storedSample());
    ASSERT_TRUE(preview());
    ASSERT_EQ(controller->preview()->plan().direction(), CloudSyncDirection::upload);
    gateway->pushRefusal = CloudSyncErrorKind::versionConflict;
    EXPECT_FALSE(confirm());
    // A version conflict drops the batch at once, which is why preview() can be called again below
    // without a retry.
    EXPECT_FALSE(space.repository.metadata().hasPending);
    EXPECT_FALSE(space.repository.metadata().enabled);

    gateway->pushRefusal.reset();
    // This time the push goes unanswered rather than refused, so the batch stays and
    // retryPending() can complete the first sync.
    gateway->failPushBeforeCommit = true;
    ASSERT_TRUE(preview());
    EXPECT_FALSE(confirm());
    EXPECT_FALSE(space.repository.metadata().enabled);
    gateway->failPushBeforeCommit = false;
    ASSERT_TRUE(test::await(controller->retryPending())) << message().toStdString();
    EXPECT_TRUE(space.repository.metadata().enabled);
    EXPECT_TRUE(sameSyncTables(cloud->tables, storedSample().tables()));
}

TEST_F(SyncControllerTest, SameDataOnBothSidesIsRecordedAsTheBaseline)
{
    space.insertAll(storedSample());
    cloud->store(storedSample());
    ASSERT_TRUE(preview());
    EXPECT_EQ(controller->preview()->plan().direction(), CloudSyncDirection::unchanged);
    // Confirming equal data still has an effect: it records cloud version 1 as the baseline and
    // enables the space, without a push.
    ASSERT_TRUE(confirm());
    EXPECT_EQ(notice(), QStringLiteral("本机与云端业务资料一致。"));
    EXPECT_TRUE(space.repository.metadata().enabled);
    EXPECT_EQ(space.repository.metadata().baseVersion, 1);
    EXPECT_EQ(cloud->pushes, 0);
}

TEST_F(SyncControllerTest, ADownloadIsAppliedBetweenPrepareAndFinish)
{
    cloud->store(storedSample());
    ASSERT_TRUE(preview());
    EXPECT_EQ(controller->preview()->plan().direction(), CloudSyncDirection::download);
    ASSERT_TRUE(confirm()) << message().toStdString();
    EXPECT_EQ(notice(), QStringLiteral("云端业务资料已同步到本机。请检查日程，按本机需要设置提醒。"));
    EXPECT_TRUE(sameSyncTables(space.local(), storedSample().tables()));
    // One prepare, one reload and one finish for the whole download. The counts alone say nothing
    // about their order.
    EXPECT_EQ(recorder.prepares, 1);
    EXPECT_EQ(recorder.reloads, 1);
    EXPECT_EQ(recorder.finishes, 1);
    // Rows written by a download must not count as the user's edits, or the next sync would offer
    // them for upload.
    EXPECT_FALSE(controller->hasLocalChanges());
}

TEST_F(SyncControllerTest, AConflictIsResolvedByTheUsersChoiceRecordedAndPushed)
{
    synchronised();
    space.edit("exams", "ex1", "title", QStringLiteral("本机期中"));
    Dataset remote = storedSample();
    // The same title was edited on both sides since version 1, which makes this a conflict rather
    // than a change that can be merged by itself.
    remote.set("exams", "ex1", {{"title", "云端期中"}, {"revision", 2}});
    cloud->store(remote);

    ASSERT_TRUE(preview());
    EXPECT_EQ(notice(), QStringLiteral("本机与云端都有修改。请核对可合并内容，并为冲突逐组选择；确认前双方资料保持不变。"));
    // This local hides the fixture's preview() for the rest of the test, so a further preview here
    // would need another name or this->preview().
    const auto preview = controller->preview();
    ASSERT_TRUE(preview->merge().has_value());
    ASSERT_EQ(preview->merge()->conflicts().size(), 1u);
    EXPECT_EQ(preview->unresolvedCount(), 1);
    // A confirmation with an open group is refused but keeps the preview, so the choice below can
    // still be made on it.
    EXPECT_FALSE(confirm());
    EXPECT_EQ(message(), QStringLiteral("请先完成冲突选择并核对预览。"));

    controller->chooseConflict(preview->merge()->conflicts().front().groupId, CloudConflictSide::local);
    EXPECT_EQ(controller->preview()->unresolvedCount(), 0);
    ASSERT_TRUE(confirm()) << message().toStdString();
    EXPECT_EQ(notice(), QStringLiteral("冲突处理已完成并同步。处理前的双方内容已保存在本机「处理历史」中。"));
    // Version 1 is the agreed sample, 2 the cloud's edit and 3 the pushed merge.
    EXPECT_EQ(cloud->version, 3);
    const SyncRow exam = cloud->tables.rows(QStringLiteral("exams")).front();
    EXPECT_EQ(exam.value(u"title").toText(), QStringLiteral("本机期中"));
    // The local title wins, but its row has to supersede the cloud's revision 2, so it goes up as
    // revision 3 with the time of the merge.
    EXPECT_EQ(exam.value(u"revision").toInteger(), 3);
    EXPECT_EQ(exam.value(u"updated_at").toInteger(), clock.now());
    EXPECT_TRUE(sameSyncTables(space.local(), cloud->tables));

    ASSERT_TRUE(test::await(controller->loadHistory()));
    ASSERT_EQ(controller->history().size(), 1);
    EXPECT_EQ(controller->history().front().status(), CloudResolutionStatus::confirmed);
    EXPECT_EQ(controller->history().front().acknowledgedVersion(), 3);
    ASSERT_TRUE(test::await(controller->readResolution(controller->history().front().id())));
    // The history record keeps the cloud's rows as they were before the merge, including the title
    // that lost.
    EXPECT_TRUE(sameSyncTables(controller->openedResolution()->remote(), remote.tables()));
}

TEST_F(SyncControllerTest, AnythingMovingBetweenPreviewAndConfirmDropsThePreview)
{
    synchronised();
    space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
    ASSERT_TRUE(preview());
    // The preview was made from the first edit. Confirming it now would act on rows the user has
    // not reviewed, so it is refused and dropped.
    space.edit("tasks", "t1", "title", QStringLiteral("又改了"));
    EXPECT_FALSE(confirm());
    EXPECT_EQ(message(), QStringLiteral("本机资料已变化，请重新预览。"));
    EXPECT_EQ(controller->preview(), nullptr);

    // The refused preview is gone, so a new one is needed before the cloud's side can be moved in
    // turn.
    ASSERT_TRUE(preview());
    Dataset remote = storedSample();
    remote.set("exams", "ex1", {{"title", "云端期中"}, {"revision", 2}});
    cloud->store(remote);
    // Taken after the preview, so the comparison below covers exactly what the refused confirm()
    // might have written.
    const QString before = space.dump();
    EXPECT_FALSE(confirm());
    EXPECT_EQ(message(), QStringLiteral("云端资料已变化，请重新预览；本次尚未传输本机资料。"));
    EXPECT_EQ(cloud->pushes, 0);
    EXPECT_EQ(space.dump(), before);
}

TEST_F(SyncControllerTest, ARefusedPushDiscardsTheBatchAndKeepsTheEdits)
{
    synchronised();
    space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
    ASSERT_TRUE(preview());
    gateway->pushRefusal = CloudSyncErrorKind::versionConflict;
    EXPECT_FALSE(confirm());
    EXPECT_EQ(message(), QStringLiteral("云端拒绝。"));
    EXPECT_FALSE(space.repository.metadata().hasPending);
    EXPECT_EQ(taskTitle(space.local(), QStringLiteral("t1")), QStringLiteral("本机改名"));
    // The edit still counts as unsent after its batch is dropped, which lets the next preview pick
    // it up again.
    EXPECT_TRUE(controller->hasLocalChanges());

    gateway->pushRefusal.reset();
    ASSERT_TRUE(preview());
    ASSERT_TRUE(confirm()) << message().toStdString();
    EXPECT_EQ(taskTitle(cloud->tables, QStringLiteral("t1")), QStringLiteral("本机改名"));
}

// A refusal that the same batch can never get past discards it, so the space can synchronise
// again; any other failure keeps the batch for the retry of the same id.
TEST_F(SyncControllerTest, OnlyRefusalsFinalForTheBatchDiscardIt)
{
    struct Case {
        const char* name;
        CloudSyncErrorKind kind;
        // What the gateway reports along with the kind, as opposed to `discarded`, which is the
        // expected outcome. The kind `rejected` is listed with both values because there the flag
        // decides: true discards the batch, false keeps it.
        bool finalForTheBatch;
        bool discarded;
    };
    const Case cases[] = {
        {"version conflict", CloudSyncErrorKind::versionConflict, false, true},
        {"identity conflict", CloudSyncErrorKind::identityConflict, false, true},
        {"payload refused", CloudSyncErrorKind::payloadRejected, false, true},
        {"reused batch id or another owner", CloudSyncErrorKind::rejected, true, true},
        {"other refusal", CloudSyncErrorKind::rejected, false, false},
        {"no answer", CloudSyncErrorKind::network, false, false},
    };
    synchronised();
    // All cases share one space and one cloud, so each must end fully synchronised before the next
    // can preview. Using the case name as the title gives every round a new edit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        space.edit("tasks", "t1", "title", QString::fromUtf8(c.name));
        ASSERT_TRUE(preview()) << message().toStdString();
        gateway->pushRefusal = c.kind;
        gateway->refusalIsFinal = c.finalForTheBatch;
        EXPECT_FALSE(confirm());
        EXPECT_EQ(message(), QStringLiteral("云端拒绝。"));
        EXPECT_EQ(space.repository.metadata().hasPending, !c.discarded);
        EXPECT_EQ(taskTitle(space.local(), QStringLiteral("t1")), QString::fromUtf8(c.name));

        gateway->pushRefusal.reset();
        gateway->refusalIsFinal = false;
        // The way out depends on the outcome: a discarded batch needs a new preview, while a kept
        // one would make preview() refuse and has to be retried.
        if (c.discarded) {
            ASSERT_TRUE(preview()) << message().toStdString();
            ASSERT_TRUE(confirm()) << message().toStdString();
        } else {
            ASSERT_TRUE(test::await(controller->retryPending())) << message().toStdString();
        }
        EXPECT_FALSE(space.repository.metadata().hasPending);
        EXPECT_EQ(taskTitle(cloud->tables, QStringLiteral("t1")), QString::fromUtf8(c.name));
    }
}

TEST_F(SyncControllerTest, ALostAcknowledgementIsRetriedAsTheSameBatch)
{
    synchronised();
    space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
    ASSERT_TRUE(preview());
    // The cloud commits the push, so its version moves from 1 to 2, but the device gets no answer
    // and has to keep the batch.
    gateway->loseAcknowledgement = true;
    EXPECT_FALSE(confirm());
    EXPECT_TRUE(space.repository.metadata().hasPending);
    EXPECT_EQ(cloud->version, 2);
    const LocalSyncPending pending = *test::await(space.repository.capture()).pending;

    // A new preview is refused while the batch waits.
    EXPECT_FALSE(preview());
    EXPECT_EQ(message(), QStringLiteral("上次同步尚未得到确认，请先重试未完成批次。"));

    // The fault is not switched off here, yet the retry gets its answer, so the flag covers a
    // single push.
    ASSERT_TRUE(test::await(controller->retryPending())) << message().toStdString();
    EXPECT_EQ(notice(), QStringLiteral("上次同步已确认。可再次预览，检查其他设备是否有更新。"));
    // The version stays at 2 because the cloud recognises the batch id. A resend under a new id
    // would have left a second entry in `batches`.
    EXPECT_EQ(cloud->version, 2);
    EXPECT_EQ(cloud->batches.size(), 1);
    EXPECT_TRUE(cloud->batches.contains(pending.requestId));
    EXPECT_EQ(space.repository.metadata().baseVersion, 2);
    EXPECT_FALSE(space.repository.metadata().hasPending);

    // Once acknowledged, the batch is gone, and a further retry fails with a message instead of
    // sending anything.
    EXPECT_FALSE(test::await(controller->retryPending()));
    EXPECT_EQ(message(), QStringLiteral("没有待确认的同步批次，请重新预览。"));
}

TEST_F(SyncControllerTest, AnAcknowledgementOfAnotherVersionKeepsTheBatch)
{
    synchronised();
    space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
    ASSERT_TRUE(preview());
    // The push takes the cloud from version 1 to 2, but the answer names 3. Accepting it would
    // record a baseline that the cloud never reached, so the batch waits.
    gateway->ackVersionOffset = 1;
    EXPECT_FALSE(confirm());
    EXPECT_EQ(message(), QStringLiteral("云端确认与本次同步批次不匹配，保留批次等待重试。"));
    EXPECT_TRUE(space.repository.metadata().hasPending);
}

TEST_F(SyncControllerTest, AFailedReloadIsRepeatedBeforeThePendingBatchIsSent)
{
    synchronised();
    space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
    Dataset remote = storedSample();
    remote.set("exams", "ex1", {{"title", "云端期中"}, {"revision", 2}});
    cloud->store(remote);
    ASSERT_TRUE(preview());
    // The device changed a task and the cloud an exam, so the merge has no conflicts and can be
    // confirmed without any choice.
    ASSERT_TRUE(controller->preview()->canConfirm());
    recorder.failReload = true;
    EXPECT_FALSE(confirm());
    EXPECT_TRUE(controller->reloadPending());
    // Finish is called even though the reload failed, so that what prepare began is also ended.
    EXPECT_EQ(recorder.finishes, 1);
    // The merge is stored locally with its batch, but the cloud is still at version 2: a failed
    // reload holds back the push.
    EXPECT_TRUE(space.repository.metadata().hasPending);
    EXPECT_EQ(cloud->version, 2);

    recorder.failReload = false;
    ASSERT_TRUE(test::await(controller->retryPending())) << message().toStdString();
    EXPECT_FALSE(controller->reloadPending());
    // The retry first repeats the reload, the second in total, and then sends the batch, which
    // takes the cloud to version 3.
    EXPECT_EQ(recorder.reloads, 2);
    EXPECT_EQ(cloud->version, 3);
    EXPECT_TRUE(sameSyncTables(space.local(), cloud->tables));
}

TEST_F(SyncControllerTest, ASignOutDuringTheNetworkWaitWritesNothing)
{
    synchronised();
    space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
    ASSERT_TRUE(preview());
    const QString before = space.dump();
    // The sign-out falls between the preview and the confirmation, so a preview made while signed
    // in does not entitle confirm() to write or push.
    recorder.signedOut = true;
    EXPECT_FALSE(confirm());
    EXPECT_EQ(message(), QStringLiteral("登录状态已变化，账号空间未打开，请重新登录。"));
    EXPECT_EQ(space.dump(), before);
    EXPECT_EQ(cloud->pushes, 0);
}

TEST_F(SyncControllerTest, AssignmentsWithoutTheirInstanceAreListedAndStopThePreview)
{
    Dataset broken = storedSample();
    broken.remove("assignment_instances", "ai1");
    space.insertAll(broken);
    // load() already fills the list of issues, without a preview.
    ASSERT_TRUE(test::await(controller->load()));
    ASSERT_EQ(controller->assignmentIssues().size(), 1);
    EXPECT_EQ(controller->assignmentIssues().front().taskId, QStringLiteral("t2"));
    // Only the instance was removed. The course is still there, and the issue has to tell the two
    // cases apart.
    EXPECT_FALSE(controller->assignmentIssues().front().courseMissing);
    EXPECT_FALSE(preview());
    EXPECT_EQ(message(), QStringLiteral("这台设备有 1 条作业的关联资料不完整，请查看下方提示。"));
    // The check comes before the network: an incomplete assignment stops the preview without a
    // pull.
    EXPECT_EQ(cloud->pulls, 0);
}

TEST_F(SyncControllerTest, HistoryComesInPagesOfTwenty)
{
    const QString empty = encodeSyncTables(SyncTables());
    // Adds records for the half-open range [from, to), so the calls (0, 20) and (20, 21) do not
    // overlap.
    auto addRecords = [&](int from, int to) {
        // The index is both the creation time and the id, padded to two digits (9 gives r09), so a
        // higher id is a newer record and r19 leads the first page.
        for (int i = from; i < to; ++i)
            space.db.execute(QStringLiteral(
                                 "INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, base_version, "
                                 "remote_version, local_generation, baseline_json, local_json, remote_json, result_json, "
                                 "aliases_json, decisions_json) VALUES (?, ?, 'merge', 'confirmed', ?, 0, 0, 1, ?, ?, ?, ?, "
                                 "'{}', '{}')"),
                             {QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')), kOwner, i, empty, empty, empty, empty});
    };
    addRecords(0, 20);
    ASSERT_TRUE(test::await(controller->loadHistory()));
    EXPECT_EQ(controller->history().size(), 20);
    // The boundary case: exactly twenty records fill a page, and a full page alone must not be
    // taken to mean that more follow.
    EXPECT_FALSE(controller->hasMoreHistory());
    EXPECT_EQ(controller->history().front().id(), QStringLiteral("r19"));
    // Asking for more when there is none succeeds and leaves the list as it is.
    ASSERT_TRUE(test::await(controller->loadMoreHistory()));
    EXPECT_EQ(controller->history().size(), 20);

    addRecords(20, 21);
    // loadHistory() starts again from the newest record: 20 of the 21 are shown, and the oldest,
    // r00, arrives with loadMoreHistory().
    ASSERT_TRUE(test::await(controller->loadHistory()));
    EXPECT_TRUE(controller->hasMoreHistory());
    ASSERT_TRUE(test::await(controller->loadMoreHistory()));
    EXPECT_EQ(controller->history().size(), 21);
    EXPECT_EQ(controller->history().last().id(), QStringLiteral("r00"));
    EXPECT_FALSE(controller->hasMoreHistory());
}

TEST_F(SyncControllerTest, ASideOfAnEarlierMergeIsRestoredLocallyOnly)
{
    synchronised();
    space.edit("exams", "ex1", "title", QStringLiteral("本机期中"));
    Dataset remote = storedSample();
    remote.set("exams", "ex1", {{"title", "云端期中"}, {"revision", 2}});
    cloud->store(remote);
    ASSERT_TRUE(preview());
    // The cloud's side wins here, so the local title survives only in the history record, from
    // which it is restored below.
    controller->chooseConflict(controller->preview()->merge()->conflicts().front().groupId, CloudConflictSide::remote);
    ASSERT_TRUE(confirm()) << message().toStdString();
    ASSERT_TRUE(test::await(controller->loadHistory()));
    const QString record = controller->history().front().id();
    // The sync above may have pushed already, so the recovery is checked against this count rather
    // than against zero.
    const int pushes = cloud->pushes;

    ASSERT_TRUE(test::await(controller->previewRecovery(record, CloudConflictSide::local)));
    EXPECT_TRUE(controller->previewIsRecovery());
    EXPECT_EQ(notice(), QStringLiteral("这是恢复到本机的预览，不会连接或改写云端。确认后可再手动预览云同步。"));
    // A recovery is presented as a merge of its own, so its conflicts need choices before
    // confirm() accepts it.
    for (const CloudMergeConflict& conflict : controller->preview()->merge()->conflicts())
        controller->chooseConflict(conflict.groupId, CloudConflictSide::local);
    ASSERT_TRUE(confirm()) << message().toStdString();
    EXPECT_EQ(notice(), QStringLiteral("历史内容已作为本机修改恢复，云端未改动。可进入云同步重新预览。"));
    EXPECT_EQ(space.local().rows(QStringLiteral("exams")).front().value(u"title").toText(), QStringLiteral("本机期中"));
    EXPECT_EQ(cloud->pushes, pushes);
    // The restored title is an ordinary local edit, left for the next sync to send.
    EXPECT_TRUE(controller->hasLocalChanges());
}

TEST_F(SyncControllerTest, OperationsAreRefusedWhileAnotherRuns)
{
    synchronised();
    // The pull waits until the event is set, which keeps the first operation running for as long
    // as the test needs.
    gateway->holdPull = std::make_shared<AsyncEvent>();
    // The task is kept rather than awaited, since awaiting it here would block on the held pull.
    // It has already started, as busy() shows on the next line.
    auto first = controller->preparePreview();
    EXPECT_TRUE(controller->busy());
    EXPECT_FALSE(test::await(controller->load()));
    // A call refused because another is running leaves no message, so it does not disturb what the
    // user sees of the first.
    EXPECT_EQ(message(), QString());
    gateway->holdPull->set();
    EXPECT_TRUE(test::await(std::move(first)));
    // After dispose() operations are refused even though none is running.
    controller->dispose();
    EXPECT_FALSE(test::await(controller->load()));
}

// The i-th write of applying a download fails: nothing is half-applied, and the next sync
// converges.
TEST_F(SyncControllerTest, AFailingWriteLeavesNothingHalfAppliedAndTheNextSyncConverges)
{
    Dataset older = storedSample();
    older.remove("schedules", "sc2");
    older.set("tasks", "t1", {{"title", "旧书名"}});
    // The cloud changed every row it owns.
    Dataset newer = storedSample();
    for (const CloudTableSpec& spec : cloudSyncTables()) {
        for (JsonObject& row : newer.rows(spec.table)) {
            // Rows of tables without an owner column are left alone. On the others the raised
            // revision makes each row differ from the device's, so the download has many writes to
            // fail.
            if (spec.hasOwner())
                row.insert(QStringLiteral("revision"), 2);
        }
    }
    newer.set("courses", "c2", {{"name", "大学物理（下）"}});

    // Every row write, on the window's connection and the workers' own, passes one counter; the
    // chosen one fails.
    SyncWriteCounter injected;
    // A device that has the older data while the newer waits in the cloud.
    struct Device {
        Device(const Dataset& older, const Dataset& newer, std::shared_ptr<FakeCloud>& cloud, ApplyRecorder& recorder,
               Clock& clock)
        {
            // Replaces the fixture's cloud through the reference, so each device starts from a
            // cloud of its own and `cloud` in the test body means that of the latest device.
            cloud = std::make_shared<FakeCloud>();
            cloud->store(older);
            space.seed(older, cloud->version);
            // Stored after the seed: the device stays at version 1 with the older data while the
            // cloud is at 2, which makes the plan a pure download.
            cloud->store(newer);
            controller = std::make_unique<CloudSyncController>(recorder.callbacks(), std::make_unique<FakeCloudGateway>(cloud),
                                                               space.repository, clock, RandomIdSource::instance());
        }
        bool sync()
        {
            return test::await(controller->preparePreview()) && test::await(controller->confirm());
        }
        // Declared before the controller so that it outlives the controller, which was built with
        // its repository.
        SyncSpace space;
        std::unique_ptr<CloudSyncController> controller;
    };

    int writes = 0;
    {
        Device counting(older, newer, cloud, recorder, clock);
        ASSERT_TRUE(test::await(counting.controller->preparePreview()));
        // Reset after the preview, so only the writes of confirm() are counted. The failing runs
        // arm the counter at the same point, which keeps the numbering the same.
        injected.reset();
        ASSERT_TRUE(test::await(counting.controller->confirm()));
        writes = int(injected.writes());
    }
    // Keeps the loop below from passing with little or nothing to test, should the counter miss
    // the writes.
    ASSERT_GT(writes, 20);
    // Writes are numbered from 1, so the last round fails the final write of the sync.
    for (int failing = 1; failing <= writes; ++failing) {
        SCOPED_TRACE(failing);
        Device device(older, newer, cloud, recorder, clock);
        ASSERT_TRUE(test::await(device.controller->preparePreview()));
        ASSERT_EQ(device.controller->preview()->plan().direction(), CloudSyncDirection::download);
        // A failed confirm() has to bring the space back to this dump whichever write failed, so
        // the writes before the failing one must be rolled back too.
        const QString before = device.space.dump();
        injected.choose(failing, SyncWriteCounter::Outcome::fail);
        EXPECT_FALSE(test::await(device.controller->confirm()));
        EXPECT_EQ(device.space.dump(), before);
        // Disarms the failure. The sync that follows makes a new preview and has to succeed
        // without any repair in between.
        injected.reset();
        ASSERT_TRUE(device.sync()) << device.controller->message().value_or(QString()).toStdString();
        EXPECT_TRUE(sameSyncTables(device.space.local(), newer.tables()));
        EXPECT_EQ(device.space.repository.metadata().baseVersion, cloud->version);
    }
}

} // namespace
