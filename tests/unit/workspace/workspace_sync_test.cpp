/*
 * Exercises cloud sync in the workspace controller: the watch on local change generations,
 * automatic runs, manual confirmation, recovery and the retry after a failed reload. The
 * controller runs over a real store in a temporary folder, while views, cloud, reminders and
 * automatic sync are fakes held in a shared world object. Tests set flags or hooks on those fakes,
 * drive the controller, then check its messages, the fakes' counters and the order of entries in
 * the world's log. Work the controller queues becomes visible after settle(), so many checks
 * depend on calling it first.
 */
#include "workspace_test_support.h"

using namespace velorin;
using namespace velorin::test;
using namespace std::chrono_literals;

namespace {

// Compared as exact text, after the first failed reload and again after a failed retry.
const QString kReloadFailed =
    QStringLiteral("云端资料已保存到本机，但页面读取未完成。请重试读取；在成功前暂不能编辑，已有资料保持不变。");

class WorkspaceSyncTest : public WorkspaceFixture {
public:
    // The first number is the local change generation, the second the one the cloud has
    // acknowledged; the default {3, 3} means nothing is waiting. Metadata, active space and saved
    // session must all be in place before start(), because that call builds and initializes the
    // controller.
    void startInAccount(LocalSyncMetadata metadata = {3, 3})
    {
        world.syncState(accountSpace().key())->metadata = metadata;
        leaveActive(accountSpace());
        configureAccount = [](FakeAccountGateway& account) { account.savedSession = identity(kUserA); };
        start();
        // A failed ASSERT returns from this helper alone, so the calling test still goes on.
        ASSERT_NE(controller->bundle(), nullptr);
        settle();
        ASSERT_NE(world.autoSync, nullptr);
        autoSync = world.autoSync;
        cloud = world.cloud[accountSpace().key()];
        reminders = world.reminders[accountSpace().key()];
    }

    // The user has shown only the first page for 500 ms and the home screen is not the assistant.
    void makeSafe()
    {
        controller->setAutoSyncHomeSafe(true);
        controller->setAutoSyncNavigationSafe(true);
    }

    // Awaits the fake's run() directly, so a test gets the outcome without waiting for a schedule.
    AutoSyncOutcome runAutomatic() { return test::await(autoSync->run()); }

    std::shared_ptr<SyncState> syncState() { return world.syncState(accountSpace().key()); }
    FakeView* view(const char* which)
    {
        const QString key = accountSpace().key();
        if (qstrcmp(which, "tasks") == 0)
            return world.tasks[key];
        if (qstrcmp(which, "academic") == 0)
            return world.academic[key];
        // Any other name, including a misspelt one, ends up at the personal view.
        return world.personal[key];
    }

    // QPointer turns null when its object is destroyed, which lets a test look at a fake after the
    // controller has dropped it.
    QPointer<FakeAutoSync> autoSync;
    QPointer<FakeCloudSync> cloud;
    QPointer<FakeReminders> reminders;
};

} // namespace

TEST_F(WorkspaceSyncTest, AutomaticSyncStartsForTheAccountSpaceWithItsSettingsFile)
{
    startInAccount();
    EXPECT_EQ(world.autoSyncSettingsFile,
              QDir(QDir(root()).filePath("spaces/" + accountSpace().key())).filePath("auto_sync.json"));
    EXPECT_TRUE(world.log.contains("autoSync.initialize"));
    EXPECT_TRUE(autoSync->foreground);
    // Generation equal to the acknowledged one: no local change reported.
    EXPECT_EQ(syncState()->reads, 1);
    EXPECT_EQ(autoSync->localChanges, 0);
}

TEST_F(WorkspaceSyncTest, OfflineSpaceHasNoAutomaticSync)
{
    // No space was left active and no session saved, so the controller starts offline.
    start();
    settle();
    EXPECT_EQ(world.autoSyncsCreated, 0);
    EXPECT_EQ(controller->autoSync(), nullptr);
    EXPECT_FALSE(test::await(controller->loadCloudSync()));
    EXPECT_EQ(controller->error(), "请先登录并进入账号空间，再使用云同步。");
}

TEST_F(WorkspaceSyncTest, ChangeGenerationWatchReportsEachNewUnacknowledgedGenerationOnce)
{
    // Generation 5 against acknowledged 4 is a pending change, so startup itself accounts for the
    // first report.
    startInAccount({5, 4});
    EXPECT_EQ(autoSync->localChanges, 1);

    // A view notification with the generation unchanged reports nothing.
    Q_EMIT view("tasks")->changed();
    EXPECT_EQ(autoSync->localChanges, 1);

    syncState()->metadata.changeGeneration = 6;
    Q_EMIT view("academic")->changed();
    EXPECT_EQ(autoSync->localChanges, 2);
    // Generation 6 was already reported through the academic view; the same number seen through
    // another view must not count twice.
    Q_EMIT view("personal")->changed();
    EXPECT_EQ(autoSync->localChanges, 2);

    // Nothing is read while a view is busy; the change is seen once it is idle again.
    syncState()->metadata.changeGeneration = 7;
    view("tasks")->setBusy(true);
    EXPECT_EQ(autoSync->localChanges, 2);
    view("tasks")->setBusy(false);
    EXPECT_EQ(autoSync->localChanges, 3);

    // A generation the cloud has acknowledged is no local change.
    syncState()->metadata = {8, 8};
    Q_EMIT view("tasks")->changed();
    EXPECT_EQ(autoSync->localChanges, 3);

    // A failing read reports nothing.
    syncState()->failReads = true;
    // 9 against 8 would count as a new change, so the failing read is what keeps the count at 3.
    syncState()->metadata = {9, 8};
    Q_EMIT view("tasks")->changed();
    EXPECT_EQ(autoSync->localChanges, 3);
}

TEST_F(WorkspaceSyncTest, AutomaticApplyWaitsForSafeNavigationAndThenAppliesWithoutNewGeneration)
{
    startInAccount();
    EXPECT_FALSE(controller->navigationSafe());
    EXPECT_EQ(runAutomatic(), AutoSyncOutcome::deferred);
    EXPECT_FALSE(world.log.contains(accountSpace().key().left(6) + ".cloud.write"));

    controller->setAutoSyncNavigationSafe(true);
    // Becoming safe queues the check instead of running it inside the setter, hence 0 before
    // settle() and 1 after.
    EXPECT_EQ(autoSync->checks, 0);
    settle();
    EXPECT_EQ(autoSync->checks, 1);

    // The assistant section of the home screen blocks applies.
    controller->setAutoSyncHomeSafe(false);
    // Navigation is still safe here, so the home flag by itself is enough to defer the run.
    EXPECT_EQ(runAutomatic(), AutoSyncOutcome::deferred);
    controller->setAutoSyncHomeSafe(true);
    settle();
    EXPECT_EQ(autoSync->checks, 2);

    bool busyWhileWriting = false;
    // Runs in the middle of the cloud write, the moment at which the controller has to report
    // itself busy.
    cloud->writeCloudData = [&] { busyWhileWriting = controller->busy(); };
    const int generation = controller->viewGeneration();
    // Drops the startup entries, so the positions compared below belong to this run and not to the
    // first load.
    world.log.clear();
    EXPECT_EQ(runAutomatic(), AutoSyncOutcome::synced);
    EXPECT_TRUE(busyWhileWriting);
    EXPECT_FALSE(controller->busy());
    EXPECT_FALSE(controller->reloadPending());
    // An automatic apply keeps the view generation, whereas a manual confirmation raises it by
    // one.
    EXPECT_EQ(controller->viewGeneration(), generation);
    EXPECT_EQ(controller->autoSyncMessage(), "已同步。");
    const QString prefix = accountSpace().key().left(6);
    // Reminders are suspended before the data is written, views reload after the write, and
    // reminders resume once the reload is done.
    EXPECT_LT(world.log.indexOf(prefix + ".reminders.suspendForCloudApply"), world.log.indexOf(prefix + ".cloud.write"));
    EXPECT_LT(world.log.indexOf(prefix + ".cloud.write"), world.log.indexOf(prefix + ".tasks.load"));
    EXPECT_LT(world.log.indexOf(prefix + ".personal.load"), world.log.indexOf(prefix + ".reminders.resume"));
}

TEST_F(WorkspaceSyncTest, AutomaticRunIsDeferredWhileAnythingIsBusyOrNotForeground)
{
    startInAccount();
    makeSafe();
    view("personal")->setBusy(true);
    EXPECT_EQ(runAutomatic(), AutoSyncOutcome::deferred);
    view("personal")->setBusy(false);

    controller->setForeground(false);
    EXPECT_EQ(runAutomatic(), AutoSyncOutcome::deferred);
    controller->setForeground(true);
    // The same setup now syncs, which shows that the busy view and the background state caused the
    // two deferrals.
    EXPECT_EQ(runAutomatic(), AutoSyncOutcome::synced);
}

TEST_F(WorkspaceSyncTest, FailedReloadAfterAutomaticApplyBlocksUntilARetrySucceeds)
{
    startInAccount();
    makeSafe();
    // Loads start failing during the write, so the cloud data is already stored when the reload
    // breaks.
    cloud->writeCloudData = [&] { view("tasks")->failLoads = true; };
    EXPECT_EQ(runAutomatic(), AutoSyncOutcome::deferred);
    EXPECT_TRUE(controller->reloadPending());
    EXPECT_EQ(controller->reloadMessage(), kReloadFailed);
    EXPECT_FALSE(controller->busy());
    // Reminders stay suspended until a reload succeeds.
    EXPECT_TRUE(reminders->suspended);
    // Further automatic runs are invalid meanwhile.
    EXPECT_EQ(runAutomatic(), AutoSyncOutcome::deferred);

    // A retry that fails again keeps the message.
    test::await(controller->retryAutoSyncReload());
    EXPECT_TRUE(controller->reloadPending());
    EXPECT_EQ(controller->reloadMessage(), kReloadFailed);

    view("tasks")->failLoads = false;
    test::await(controller->retryAutoSyncReload());
    EXPECT_FALSE(controller->reloadPending());
    EXPECT_EQ(controller->reloadMessage(), std::nullopt);
    EXPECT_FALSE(reminders->suspended);
    // The successful retry asks for one sync; the failed retry before it added none.
    EXPECT_EQ(autoSync->syncNows, 1);
}

TEST_F(WorkspaceSyncTest, OutcomesOfAutomaticRunsFollowTheResultOrTheErrorKind)
{
    startInAccount();
    makeSafe();
    const std::vector<std::pair<CloudSyncErrorKind, AutoSyncOutcome>> kinds = {
        {CloudSyncErrorKind::network, AutoSyncOutcome::failed},
        {CloudSyncErrorKind::versionConflict, AutoSyncOutcome::localPending},
        {CloudSyncErrorKind::authentication, AutoSyncOutcome::authentication},
        {CloudSyncErrorKind::configuration, AutoSyncOutcome::unavailable},
        {CloudSyncErrorKind::schemaMissing, AutoSyncOutcome::unavailable},
        {CloudSyncErrorKind::rejected, AutoSyncOutcome::conflict},
        {CloudSyncErrorKind::invalidResponse, AutoSyncOutcome::conflict},
        {CloudSyncErrorKind::identityConflict, AutoSyncOutcome::conflict},
        {CloudSyncErrorKind::payloadRejected, AutoSyncOutcome::conflict},
    };
    for (const auto& [kind, outcome] : kinds) {
        SCOPED_TRACE(int(kind));
        // The kind's number is part of the message, so a message left over from the previous round
        // would not match.
        cloud->automaticFailure = CloudSyncException(kind, QStringLiteral("云同步失败：%1").arg(int(kind)));
        EXPECT_EQ(runAutomatic(), outcome);
        EXPECT_EQ(controller->autoSyncMessage(), QStringLiteral("云同步失败：%1").arg(int(kind)));
    }
    cloud->automaticFailure.reset();
    cloud->automaticOtherFailure = std::make_exception_ptr(std::runtime_error("broken"));
    // An exception that is not a CloudSyncException counts as a conflict and shows a fixed text
    // instead of its own "broken".
    EXPECT_EQ(runAutomatic(), AutoSyncOutcome::conflict);
    EXPECT_EQ(controller->autoSyncMessage(), "自动同步暂停，请进入云同步核对；本机资料和未确认批次已保留。");
}

TEST_F(WorkspaceSyncTest, ManualConfirmationAppliesWithANewViewGenerationAndTellsAutomaticSync)
{
    startInAccount();
    cloud->successNotice = QStringLiteral("已确认同步。");
    const int generation = controller->viewGeneration();
    EXPECT_TRUE(test::await(controller->confirmCloudSync()));
    EXPECT_EQ(controller->viewGeneration(), generation + 1);
    EXPECT_EQ(controller->notice(), "已确认同步。");
    EXPECT_EQ(autoSync->manualCompletions, 1);
    EXPECT_FALSE(controller->reloadPending());
    const QString prefix = accountSpace().key().left(6);
    // Takes the latest frame, since earlier ones may be in the log: reminders must be cleared
    // before it is drawn.
    EXPECT_LT(world.log.indexOf(prefix + ".reminders.suspendAndClear"), world.log.entries.lastIndexOf("frame"));
    EXPECT_FALSE(reminders->suspended);
}

TEST_F(WorkspaceSyncTest, RecoveryConfirmationSwitchesAutomaticSyncOffFirst)
{
    startInAccount();
    cloud->recovery = true;
    // With the switch-off setting unsaved, confirmation must stop before it reaches the cloud.
    autoSync->enabledSaves = false;
    EXPECT_FALSE(test::await(controller->confirmCloudSync()));
    EXPECT_EQ(controller->error(), "未能保存自动同步关闭设置，尚未恢复历史资料，请重试。");
    EXPECT_FALSE(world.log.contains(accountSpace().key().left(6) + ".cloud.confirm"));

    autoSync->enabledSaves = true;
    EXPECT_TRUE(test::await(controller->confirmCloudSync()));
    EXPECT_LT(world.log.indexOf("autoSync.setEnabled false"), world.log.indexOf(accountSpace().key().left(6) + ".cloud.confirm"));
    // Unlike an ordinary confirmation, a recovery does not report a manual completion to automatic
    // sync.
    EXPECT_EQ(autoSync->manualCompletions, 0);
}

TEST_F(WorkspaceSyncTest, CloudOperationsWaitForIdleViewsAndReportTheControllersMessage)
{
    startInAccount();
    view("academic")->setBusy(true);
    // Kept as a pending task, because awaiting it here would block while the academic view is
    // busy.
    auto loading = controller->loadSyncHistory();
    settle();
    EXPECT_FALSE(world.log.contains(accountSpace().key().left(6) + ".cloud.history"));
    view("academic")->setBusy(false);
    EXPECT_TRUE(test::await(std::move(loading)));

    cloud->succeed = false;
    cloud->failureMessage = QStringLiteral("云端暂时不可用。");
    EXPECT_FALSE(test::await(controller->previewCloudSync()));
    EXPECT_EQ(controller->error(), "云端暂时不可用。");
    // Without a message from the cloud controller, the workspace falls back to its own general
    // text.
    cloud->failureMessage.reset();
    EXPECT_FALSE(test::await(controller->readSyncResolution(QStringLiteral("r1"))));
    EXPECT_EQ(controller->error(), "同步尚未完成。");
    EXPECT_TRUE(world.log.contains(accountSpace().key().left(6) + ".cloud.read r1"));
}

TEST_F(WorkspaceSyncTest, SwitchingAwayDisposesAutomaticSyncAndResetsTheSafetyFlags)
{
    startInAccount();
    makeSafe();
    settle();
    // Both flags now hold the opposite of their reset values (home unsafe, navigation safe), so
    // the checks below can tell a reset from no change.
    controller->setAutoSyncHomeSafe(false);
    EXPECT_TRUE(test::await(controller->useOffline()));
    // The null test comes first because the object may already be destroyed, and reading its flag
    // would then be invalid.
    EXPECT_TRUE(autoSync.isNull() || autoSync->disposed);
    EXPECT_EQ(controller->autoSync(), nullptr);
    EXPECT_TRUE(controller->homeSafe());
    EXPECT_FALSE(controller->navigationSafe());
    EXPECT_TRUE(world.log.contains("autoSync.dispose"));
}
