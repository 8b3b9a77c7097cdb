// Devices of one account synchronising through the local front and a real PostgreSQL: the real
// account gateway, cloud sync gateway, state store and controller on each device.

#include "backend_calls.h"
#include "sync_space.h"

#include "application/account/supabase_account_auth_gateway.h"
#include "application/sync/cloud_sync_controller.h"
#include "application/sync/supabase_cloud_sync_gateway.h"
#include "platform/clock.h"
#include "platform/id_source.h"
#include "support/async.h"
#include "support/backend_protocol.h"
#include "support/fake_secure_store.h"
#include "support/manual_timer_source.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// Drives simulated devices of one account through preview, confirm, retry and automatic runs, then
// compares their local tables, sync metadata and the server's rows. A Device signs up or in first,
// because the resulting identity names its local space and authorises its cloud calls. A manual
// sync is a preview followed by a confirm, while an automatic run needs neither. The fixture holds
// the backend that the devices of a test share, so a version pushed by one is what the next one
// sees. Faults are set on that backend just before the step that should meet them.
const QString kPassword = QStringLiteral("password-1");

// One installation of the planner: its keychain, its account gateway and its account space.
struct Device {
    // Order matters here: the gateway is initialised before it is used, the identity it returns
    // keys the SyncSpace, and the controller comes last because it needs the gateway, the identity
    // and the space's repository. Pass signUp as true for the first device of an account and false
    // for later ones, which sign in to the existing account.
    Device(const SupabaseAccountConfig& config, const QString& email, bool signUp) : config(config)
    {
        auth = std::make_unique<SupabaseAccountAuthGateway>(
            config, std::make_unique<SecureAccountSessionStore>(keychain, config.sessionStorageKey()),
            SystemClock::instance(), timers);
        test::await(auth->initialize());
        identity = signUp ? test::await(auth->signUp(email, kPassword)).identity.value()
                          : test::await(auth->signIn(email, kPassword));
        space = std::make_unique<SyncSpace>(identity.userId);
        // The cloud gateway asks for an access token through this raw pointer instead of being
        // given a fixed token. The pointer stays valid because Device owns the gateway and
        // destroys the controller before it.
        SupabaseAccountAuthGateway* gateway = auth.get();
        controller = std::make_unique<CloudSyncController>(
            recorder.callbacks(),
            std::make_unique<SupabaseCloudSyncGateway>(
                config, identity, [gateway](AccountIdentity who) { return gateway->accessTokenFor(who); },
                SystemClock::instance()),
            space->repository, SystemClock::instance(), RandomIdSource::instance());
    }

    bool preview() { return test::await(controller->preparePreview()); }
    bool confirm() { return test::await(controller->confirm()); }
    // Stops at a failed preview, so confirm() never runs without one and message() still describes
    // the step that failed.
    bool sync() { return preview() && confirm(); }
    QString message() const { return controller->message().value_or(QString()); }
    // The user id is known only after signing up, so the sample's rows are rewritten to belong to
    // this account before they are inserted.
    Dataset sample() const { return storedSample().setOwner(identity.userId); }

    // Declaration order is part of the design: members are destroyed in reverse, so the controller
    // goes first, while the recorder, space, account gateway, timers and keychain it was built on
    // still exist. Keep controller last when adding members.
    SupabaseAccountConfig config;
    FakeSecureStore keychain;
    ManualTimerSource timers;
    std::unique_ptr<SupabaseAccountAuthGateway> auth;
    AccountIdentity identity;
    std::unique_ptr<SyncSpace> space;
    ApplyRecorder recorder;
    std::unique_ptr<CloudSyncController> controller;
};

class SyncBackendTest : public ::testing::Test {
protected:
    // A missing backend skips the test, but a backend speaking another protocol fails it. In both
    // cases googletest does not run the test body, so the bodies can dereference config without
    // checking it.
    void SetUp() override
    {
        if (!backend.ready())
            GTEST_SKIP() << "no local backend: " << backend.why().toStdString();
        const QString mismatch = test::protocolMismatch(backend);
        ASSERT_TRUE(mismatch.isEmpty()) << mismatch.toStdString();
        // The third setting is the relay URL. Left empty here, it is filled in by the relay test,
        // which builds its own config.
        config = std::make_unique<SupabaseAccountConfig>(
            SupabaseAccountSettings{backend.projectUrl(), backend.publishableKey(), {}, {}, {}});
    }

    // Reads the version straight from the database, independently of what a device believes. An
    // account that has never pushed has no head row, and coalesce turns that into 0, so the first
    // accepted push shows as 1.
    qint64 serverVersion(const Device& device)
    {
        return backend
            .sql(QStringLiteral("SELECT coalesce((SELECT version FROM velorin.sync_heads WHERE user_id = '%1'), 0)")
                     .arg(device.identity.userId))
            .toLongLong();
    }

    LocalBackend backend;
    std::unique_ptr<SupabaseAccountConfig> config;
};

TEST_F(SyncBackendTest, OneDeviceUploadsAndAnotherDownloads)
{
    Device laptop(*config, QStringLiteral("ada@example.com"), true);
    laptop.space->insertAll(laptop.sample());
    ASSERT_TRUE(laptop.preview()) << laptop.message().toStdString();
    EXPECT_EQ(laptop.controller->preview()->plan().direction(), CloudSyncDirection::upload);
    ASSERT_TRUE(laptop.confirm()) << laptop.message().toStdString();
    EXPECT_EQ(serverVersion(laptop), 1);

    // Signs in to the same account with an empty local space, so the plan must be a download of
    // version 1.
    Device desktop(*config, QStringLiteral("ada@example.com"), false);
    EXPECT_EQ(desktop.identity.spaceKey(), laptop.identity.spaceKey());
    ASSERT_TRUE(desktop.preview()) << desktop.message().toStdString();
    EXPECT_EQ(desktop.controller->preview()->plan().direction(), CloudSyncDirection::download);
    ASSERT_TRUE(desktop.confirm()) << desktop.message().toStdString();
    EXPECT_TRUE(sameSyncTables(desktop.space->local(), laptop.space->local()));
    // The download must also record the version it came from, since later runs compare against
    // this base.
    EXPECT_EQ(desktop.space->repository.metadata().baseVersion, 1);
}

TEST_F(SyncBackendTest, TwoDevicesEditingTheSameSpaceConvergeThroughTheMerge)
{
    Device laptop(*config, QStringLiteral("ada@example.com"), true);
    laptop.space->insertAll(laptop.sample());
    ASSERT_TRUE(laptop.sync());
    Device desktop(*config, QStringLiteral("ada@example.com"), false);
    ASSERT_TRUE(desktop.sync());

    // The edits touch different rows in different tables, so both sides have changed since version
    // 1 but nothing overlaps.
    laptop.space->edit("tasks", "t1", "title", QStringLiteral("笔记本改的书名"));
    desktop.space->edit("schedules", "sc2", "base_title", QStringLiteral("台式机改的安排"));
    // The laptop goes first and moves the server to version 2 while the desktop still builds on
    // version 1.
    ASSERT_TRUE(laptop.sync()) << laptop.message().toStdString();

    ASSERT_TRUE(desktop.preview()) << desktop.message().toStdString();
    // The conflict direction means only that both sides moved since the common base. The merge can
    // still have an empty conflict list, and then confirm() needs no choices.
    EXPECT_EQ(desktop.controller->preview()->plan().direction(), CloudSyncDirection::conflict);
    EXPECT_TRUE(desktop.controller->preview()->merge()->conflicts().empty());
    ASSERT_TRUE(desktop.confirm()) << desktop.message().toStdString();
    ASSERT_TRUE(laptop.sync()) << laptop.message().toStdString();

    EXPECT_TRUE(sameSyncTables(laptop.space->local(), desktop.space->local()));
    // Version 1 is the laptop's first upload, 2 its edit and 3 the desktop's merge. The laptop's
    // last sync only fetches the merge and adds no version.
    EXPECT_EQ(serverVersion(laptop), 3);
    const SyncTables merged = laptop.space->local();
    bool bothEdits = false;
    for (const SyncRow& task : merged.rows(QStringLiteral("tasks"))) {
        if (task.value(u"title").toText() == QStringLiteral("笔记本改的书名"))
            bothEdits = true;
    }
    EXPECT_TRUE(bothEdits);
}

TEST_F(SyncBackendTest, AConflictIsResolvedAndRecordedInTheHistory)
{
    Device laptop(*config, QStringLiteral("ada@example.com"), true);
    laptop.space->insertAll(laptop.sample());
    ASSERT_TRUE(laptop.sync());
    Device desktop(*config, QStringLiteral("ada@example.com"), false);
    ASSERT_TRUE(desktop.sync());

    // Both devices change the same cell of the same row, which the merge cannot settle by itself.
    laptop.space->edit("exams", "ex1", "title", QStringLiteral("笔记本：期中"));
    desktop.space->edit("exams", "ex1", "title", QStringLiteral("台式机：期中"));
    ASSERT_TRUE(laptop.sync());
    ASSERT_TRUE(desktop.preview());
    // Kept in a local because the conflict's group id is read again after confirm(), when the
    // recorded decision is compared.
    const auto preview = desktop.controller->preview();
    ASSERT_EQ(preview->merge()->conflicts().size(), 1u);
    // Local means the device making the choice, here the desktop, so its title must win on both
    // devices in the end.
    desktop.controller->chooseConflict(preview->merge()->conflicts().front().groupId, CloudConflictSide::local);
    ASSERT_TRUE(desktop.confirm()) << desktop.message().toStdString();

    ASSERT_TRUE(test::await(desktop.controller->loadHistory()));
    ASSERT_EQ(desktop.controller->history().size(), 1);
    const CloudResolutionSummary record = desktop.controller->history().front();
    EXPECT_EQ(record.kind(), CloudResolutionKind::merge);
    EXPECT_EQ(record.status(), CloudResolutionStatus::confirmed);
    EXPECT_EQ(record.acknowledgedVersion(), 3);
    // The history list holds summaries. The decisions are available from openedResolution() once
    // the record has been read by its id.
    ASSERT_TRUE(test::await(desktop.controller->readResolution(record.id())));
    // The choices are stored as JSON text, not as a nested object, so the comparison is with the
    // exact string that maps the group id to "local".
    EXPECT_EQ(desktop.controller->openedResolution()->decisions().toObject().value(QStringLiteral("choices")).toText(),
              QStringLiteral("{\"") + preview->merge()->conflicts().front().groupId + QStringLiteral("\":\"local\"}"));

    ASSERT_TRUE(laptop.sync());
    EXPECT_TRUE(sameSyncTables(laptop.space->local(), desktop.space->local()));
    EXPECT_EQ(laptop.space->local().rows(QStringLiteral("exams")).front().value(u"title").toText(),
              QStringLiteral("台式机：期中"));
}

TEST_F(SyncBackendTest, APushWhoseAcknowledgementIsLostIsReplayedAsTheSameBatch)
{
    Device laptop(*config, QStringLiteral("ada@example.com"), true);
    laptop.space->insertAll(laptop.sample());
    ASSERT_TRUE(laptop.preview());
    // Set after the preview so that the push in confirm() is what meets it. The server commits the
    // batch but the reply is dropped, and with times at 1 the retry gets through.
    backend.setFaults(JsonArray{JsonObject{{QStringLiteral("path"), rpcPath(SyncFunction::push)},
                                           {QStringLiteral("action"), QStringLiteral("drop_after_commit")},
                                           {QStringLiteral("times"), 1}}});
    EXPECT_FALSE(laptop.confirm());
    EXPECT_EQ(laptop.message(),
              QStringLiteral("连接环节：设备 → 云端服务。连接中断或未能及时收到回复，请检查网络后重试。\n"
                             "提交结果尚未确认。原待发批次已保留，请重试同一批次核对。"));
    // The two sides disagree at this point: the server already holds version 1, while the device
    // still keeps the batch as pending.
    EXPECT_TRUE(laptop.space->repository.metadata().hasPending);
    EXPECT_EQ(serverVersion(laptop), 1);

    ASSERT_TRUE(test::await(laptop.controller->retryPending())) << laptop.message().toStdString();
    // Still 1 after the retry, because the server recognises the batch. Sending the rows as a new
    // batch would have given version 2.
    EXPECT_EQ(serverVersion(laptop), 1);
    EXPECT_FALSE(laptop.space->repository.metadata().hasPending);
    EXPECT_EQ(laptop.space->repository.metadata().baseVersion, 1);
    // These counts are not filtered by user, so they rely on the database holding no batches or
    // tasks from elsewhere.
    EXPECT_EQ(backend.sql(QStringLiteral("SELECT count(*) FROM velorin.sync_batches")), QStringLiteral("1"));
    EXPECT_EQ(backend.sql(QStringLiteral("SELECT count(*) FROM velorin.tasks")), QStringLiteral("3"));
}

// The first synchronisation of a space confirmed, its push committed but never answered: the
// space is not synchronised yet, and the next automatic run sends the same batch again.
TEST_F(SyncBackendTest, AnAutomaticRunResendsAnUnansweredFirstBatch)
{
    Device laptop(*config, QStringLiteral("ada@example.com"), true);
    laptop.space->insertAll(laptop.sample());
    ASSERT_TRUE(laptop.preview());
    backend.setFaults(JsonArray{JsonObject{{QStringLiteral("path"), rpcPath(SyncFunction::push)},
                                           {QStringLiteral("action"), QStringLiteral("drop_after_commit")},
                                           {QStringLiteral("times"), 1}}});
    EXPECT_FALSE(laptop.confirm());
    EXPECT_TRUE(laptop.space->repository.metadata().hasPending);
    // A confirmed first push is not enough to enable the space. That happens once the batch is
    // acknowledged, which the automatic run below achieves.
    EXPECT_FALSE(laptop.space->repository.metadata().enabled);
    // The page drops its preview when it closes; until then automatic runs wait.
    laptop.controller->cancelPreview();

    const AutoSyncCallbacks callbacks = plainAutomaticRun();
    const CloudAutoSyncResult result = test::await(laptop.controller->synchronizeAutomatically(callbacks));
    EXPECT_EQ(result.status, CloudAutoSyncStatus::synced) << result.message.toStdString();
    const LocalSyncMetadata metadata = laptop.space->repository.metadata();
    EXPECT_TRUE(metadata.enabled);
    EXPECT_FALSE(metadata.hasPending);
    EXPECT_EQ(metadata.baseVersion, 1);
    EXPECT_EQ(serverVersion(laptop), 1);
    EXPECT_EQ(backend.sql(QStringLiteral("SELECT count(*) FROM velorin.sync_batches")), QStringLiteral("1"));
    EXPECT_EQ(backend.sql(QStringLiteral("SELECT count(*) FROM velorin.tasks")), QStringLiteral("3"));
}

TEST_F(SyncBackendTest, AServerVersionGoingBackwardsIsRefused)
{
    Device laptop(*config, QStringLiteral("ada@example.com"), true);
    laptop.space->insertAll(laptop.sample());
    ASSERT_TRUE(laptop.sync());
    laptop.space->edit("tasks", "t1", "title", QStringLiteral("改名"));
    ASSERT_TRUE(laptop.sync());
    // Two syncs have brought both the server and the laptop's base to version 2, so setting the
    // head to 1 makes the server older than what the device has confirmed.
    backend.sql(QStringLiteral("UPDATE velorin.sync_heads SET version = 1"));

    const QString before = laptop.space->dump();
    EXPECT_FALSE(laptop.preview());
    EXPECT_EQ(laptop.message(),
              QStringLiteral("云端版本早于本机已确认版本，可能更换或重置过服务端。已停止同步并保留本机资料。"));
    const AutoSyncCallbacks callbacks = plainAutomaticRun();
    // The manual path reports the refusal through a false result and a message, whereas the
    // automatic run throws. Reaching ADD_FAILURE means that no exception came.
    try {
        test::await(laptop.controller->synchronizeAutomatically(callbacks));
        ADD_FAILURE() << "an older server was accepted";
    } catch (const CloudSyncException& error) {
        EXPECT_EQ(error.kind(), CloudSyncErrorKind::rejected);
        EXPECT_EQ(error.text(), QStringLiteral("云端版本早于本机已确认版本，已暂停自动同步并保留资料。"));
    }
    // The dump was taken before both refused attempts, so equality shows that neither of them
    // touched the local data.
    EXPECT_EQ(laptop.space->dump(), before);
}

TEST_F(SyncBackendTest, AutomaticRunsCarryEditsBetweenDevices)
{
    Device laptop(*config, QStringLiteral("ada@example.com"), true);
    laptop.space->insertAll(laptop.sample());
    ASSERT_TRUE(laptop.sync());
    Device desktop(*config, QStringLiteral("ada@example.com"), false);
    ASSERT_TRUE(desktop.sync());

    const AutoSyncCallbacks callbacks = plainAutomaticRun();
    laptop.space->edit("tasks", "t1", "title", QStringLiteral("自动同步的书名"));
    // The laptop must run before the desktop, otherwise the desktop would find nothing new to
    // fetch.
    EXPECT_EQ(test::await(laptop.controller->synchronizeAutomatically(callbacks)).status, CloudAutoSyncStatus::synced);
    EXPECT_EQ(test::await(desktop.controller->synchronizeAutomatically(callbacks)).status, CloudAutoSyncStatus::synced);
    EXPECT_TRUE(sameSyncTables(laptop.space->local(), desktop.space->local()));
    // A further run with nothing left to exchange still reports synced.
    EXPECT_EQ(test::await(desktop.controller->synchronizeAutomatically(callbacks)).status, CloudAutoSyncStatus::synced);
}

TEST_F(SyncBackendTest, SynchronisesThroughTheRelay)
{
    // Declared before the devices so that it outlives them.
    const SupabaseAccountConfig relayed(
        SupabaseAccountSettings{backend.projectUrl(), backend.publishableKey(), backend.relayUrl(), {}, {}});
    ASSERT_TRUE(relayed.usesRelay());
    Device laptop(relayed, QStringLiteral("ada@example.com"), true);
    laptop.space->insertAll(laptop.sample());
    ASSERT_TRUE(laptop.sync()) << laptop.message().toStdString();
    Device desktop(relayed, QStringLiteral("ada@example.com"), false);
    ASSERT_TRUE(desktop.sync()) << desktop.message().toStdString();
    EXPECT_TRUE(sameSyncTables(desktop.space->local(), laptop.space->local()));

    // Set only after both devices have synchronised, and on the pull function, so the next preview
    // is what receives the 504.
    backend.setFaults(JsonArray{JsonObject{{QStringLiteral("path"), rpcPath(SyncFunction::pull)},
                                           {QStringLiteral("action"), QStringLiteral("status")},
                                           {QStringLiteral("status"), 504},
                                           {QStringLiteral("stage"), QStringLiteral("upstream_timeout")}}});
    EXPECT_FALSE(desktop.preview());
    // The failing hop named here is relay to cloud service, unlike the device to cloud service hop
    // in the lost acknowledgement test. Nothing was pushed, so the second line speaks of unchanged
    // local data and not of a pending batch.
    EXPECT_EQ(desktop.message(), QStringLiteral("连接环节：中转服务 → 云端服务。等待云端回复超时，请稍后重试。\n"
                                                "本机资料未修改，请稍后重试。"));
}

} // namespace
