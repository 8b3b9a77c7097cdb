// The workspace of a build configured for a backend project, against the local front and
// PostgreSQL: sign-up opens the account's space, manual and automatic sync run for real, signing
// out returns to the offline space and signing in again finds the account's data.

#include "backend_calls.h"

#include "application/account/supabase_account_auth_gateway.h"
#include "application/sync/auto_sync_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "application/workspace/account_workspace_parts.h"
#include "application/workspace/stand_in_services.h"
#include "application/workspace/workspace_bundle.h"
#include "data/data_space_store.h"
#include "platform/clock.h"
#include "platform/id_source.h"
#include "support/async.h"
#include "support/backend_protocol.h"
#include "support/fake_secure_store.h"
#include "support/manual_timer_source.h"
#include "support/temp_dir.h"
#include "support/workspace_fakes.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// Finishes without suspending, so whatever awaits the callback that start() passes goes on at
// once.
QCoro::Task<> noFrame() { co_return; }

// One test can go through several runs of the workspace: start() builds the controller and stop()
// destroys it, while the keychain, the directory and the configuration belong to the fixture and
// stay. A later run therefore meets the saved session and the files that an earlier one left.
class SyncWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp() with config still null, and GoogleTest then leaves out the
        // test body, so start() never dereferences it.
        if (!backend.ready())
            GTEST_SKIP() << "no local backend: " << backend.why().toStdString();
        const QString mismatch = test::protocolMismatch(backend);
        // A backend that is there but disagrees on the protocol fails the test instead of skipping
        // it.
        ASSERT_TRUE(mismatch.isEmpty()) << mismatch.toStdString();
        config = std::make_unique<SupabaseAccountConfig>(
            SupabaseAccountSettings{backend.projectUrl(), backend.publishableKey(), {}, {}, {}});
    }

    void start()
    {
        // The session store lies over the fixture's keychain under a key taken from the
        // configuration, so each start() looks for the session in the same place.
        auto auth = std::make_unique<SupabaseAccountAuthGateway>(
            *config, std::make_unique<SecureAccountSessionStore>(keychain, config->sessionStorageKey()),
            SystemClock::instance(), timers);
        // The parts take the gateway by dereference, so they have to be made before auth is moved
        // into the controller below. The move hands over only the pointer; the gateway keeps its
        // address.
        auto parts = std::make_unique<AccountWorkspaceParts>(std::make_unique<StandInWorkspaceParts>(), *config, *auth,
                                                             SystemClock::instance(), timers, RandomIdSource::instance());
        workspace = std::make_unique<AccountWorkspaceController>(std::move(auth), std::make_unique<FakeReminderGateway>(reminderLog),
                                                                 [] { return noFrame(); }, storeIn(dir.path()),
                                                                 std::move(parts), timers);
        test::await(workspace->initialize());
    }

    // Shutdown is awaited before the controller is destroyed, so the next start() opens the same
    // directory only after the earlier run has ended. Until then workspace is null and taskCount()
    // must not be called.
    void stop()
    {
        test::await(workspace->shutdown());
        workspace.reset();
    }

    // Counts in whichever space is open at the moment, offline or account, so the result means
    // something only after the space has been checked.
    qint64 taskCount() const
    {
        return workspace->bundle()->database.scalar(QStringLiteral("SELECT count(*) FROM tasks")).toLongLong();
    }

    LocalBackend backend;
    std::unique_ptr<SupabaseAccountConfig> config;
    FakeSecureStore keychain;
    ManualTimerSource timers;
    CallLog reminderLog;
    TempDir dir;
    // Declared last and so destroyed first, before the keychain, timers, log and directory it was
    // built with, even when a failed assertion skips stop().
    std::unique_ptr<AccountWorkspaceController> workspace;
};

TEST_F(SyncWorkspaceTest, AnAccountSpaceIsOpenedSynchronisedLeftAndFoundAgain)
{
    start();
    ASSERT_TRUE(workspace->accountConfig().configured());
    ASSERT_TRUE(workspace->bundle()->space.isOffline());

    ASSERT_TRUE(test::await(workspace->signUp(QStringLiteral("ada@example.com"), QStringLiteral("password-1"))))
        << workspace->error().value_or(QString()).toStdString();
    EXPECT_EQ(workspace->notice().value_or(QString()), QStringLiteral("账号已建立，已进入独立的本机账号空间。"));
    ASSERT_FALSE(workspace->bundle()->space.isOffline());
    // A copy, because signing out puts another space in the bundle; the key is compared with those
    // of the later runs.
    const AccountIdentity identity = *workspace->bundle()->space.identity();
    ASSERT_NE(workspace->bundle()->cloudSync, nullptr);
    ASSERT_NE(workspace->autoSync(), nullptr);

    // A task written in the account space is uploaded by a manual sync.
    workspace->bundle()->database.execute(
        QStringLiteral("INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, user_id, revision) "
                       "VALUES ('t1', '买书', '', 'personal', 'todo', 1000, 1000, ?, 1)"),
        {identity.userId});
    // The preview comes first: confirming sends what the preview worked out.
    ASSERT_TRUE(test::await(workspace->previewCloudSync())) << workspace->error().value_or(QString()).toStdString();
    ASSERT_TRUE(test::await(workspace->confirmCloudSync())) << workspace->error().value_or(QString()).toStdString();
    EXPECT_EQ(workspace->notice().value_or(QString()),
              QStringLiteral("本机业务资料已同步到云端。附件文件与提醒设置仍保存在本机。"));
    // Asks the server's own table, so the notice alone does not pass for an upload.
    EXPECT_EQ(backend.sql(QStringLiteral("SELECT count(*) FROM velorin.tasks")), QStringLiteral("1"));

    // Automatic sync, switched on, carries the next edit.
    auto* automatic = qobject_cast<AutoSyncController*>(workspace->autoSync());
    // The workspace hands out a more general type; the cast gives null for any other
    // implementation, and the assertion stops the test before it is used.
    ASSERT_NE(automatic, nullptr);
    ASSERT_TRUE(test::await(automatic->setEnabled(true)));
    workspace->setAutoSyncNavigationSafe(true);
    workspace->bundle()->database.execute(
        QStringLiteral("UPDATE tasks SET title = '买两本书', revision = 2, updated_at = 2000 WHERE id = 't1'"));
    test::await(automatic->syncNowAndWait());
    // Gives a run still in progress up to 50 waits of 20 ms, about one second, with the event loop
    // turning. The status check below judges whatever state is reached by then.
    for (int i = 0; i < 50 && automatic->running(); ++i)
        QTest::qWait(20);
    EXPECT_EQ(automatic->status(), AutoSyncStatus::synced) << automatic->message().toStdString();
    EXPECT_EQ(backend.sql(QStringLiteral("SELECT title FROM velorin.tasks")), QStringLiteral("买两本书"));

    ASSERT_TRUE(test::await(workspace->signOut()));
    EXPECT_TRUE(workspace->bundle()->space.isOffline());
    EXPECT_FALSE(workspace->locked());
    EXPECT_EQ(workspace->notice().value_or(QString()),
              QStringLiteral("已退出本机登录。账号资料保留在独立空间，重新登录后可继续使用。"));
    stop();

    // The next run restores nothing (signed out), and signing in finds the space and its data.
    start();
    EXPECT_TRUE(workspace->bundle()->space.isOffline());
    ASSERT_TRUE(test::await(workspace->signIn(QStringLiteral("ada@example.com"), QStringLiteral("password-1"))));
    EXPECT_EQ(workspace->bundle()->space.key(), identity.spaceKey());
    // One row means neither an empty new space nor a second copy of the task.
    EXPECT_EQ(taskCount(), 1);
    // Stops without signing out, unlike the first run, so the session stays in the keychain for
    // the next start().
    stop();

    // A run that starts signed in opens the account space from the saved session.
    start();
    // No signIn() precedes this: initialize() inside start() has opened the space by itself.
    EXPECT_EQ(workspace->bundle()->space.key(), identity.spaceKey());
    EXPECT_TRUE(workspace->account().restored);
    stop();
}

} // namespace
