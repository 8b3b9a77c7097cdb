/*
 * Drives the workspace controller through changes between the offline space and account spaces and
 * checks what it leaves behind: the open bundle, the lock, the user-visible texts, the registry's
 * active key and the write gate stored in the space's database. Each test first starts the
 * controller, then arranges a failure or a delay in a fake, triggers a switch by a call or by
 * publishing the end of the session, and compares the result. The fakes share one event log, so
 * the order of closing, drawing and loading can be checked as well as the end state. Two
 * parameterised suites at the end cover failures after the new space is installed and failures
 * while the old one is being restored.
 */
#include "workspace_test_support.h"

#include "models/common/timings.h"

#include <QFileInfo>

using namespace velorin;
using namespace velorin::test;
using namespace std::chrono_literals;

namespace {

// Start helpers shared by the plain tests and the two parameterised suites below. They return void
// because gtest's ASSERT macros leave a function with a plain return.
class WorkspaceSwitchTest : public WorkspaceFixture {
public:
    // The offline space open with its welcome done.
    void startOffline()
    {
        start();
        ASSERT_NE(controller->bundle(), nullptr);
        ASSERT_TRUE(controller->bundle()->space.isOffline());
    }

    // Account A open and signed in, as after a restart with a saved session.
    void startInAccount()
    {
        // The active space and the saved session are both set up before start(), because the
        // controller must find them while it starts. The key check below fails if it comes up in
        // any other space.
        leaveActive(accountSpace());
        configureAccount = [](FakeAccountGateway& account) { account.savedSession = identity(kUserA); };
        start();
        ASSERT_NE(controller->bundle(), nullptr);
        ASSERT_EQ(controller->bundle()->space.key(), accountSpace().key());
        settle();
    }

    // Opens its own store and connection on the same root, so the answer comes from the database
    // on disk and not from controller state. True only for exactly one row with this id.
    bool taskRowExists(const DataSpace& space, const QString& id)
    {
        auto store = storeIn(root());
        Database db = Database::open(store->databasePath(space));
        return db.scalar(QStringLiteral("SELECT count(*) FROM tasks WHERE id = ?"), {id}).toLongLong() == 1;
    }
};

} // namespace

// The full course of a successful switch. The log is cleared after the start, so the positions
// compared below belong to the switch alone.
TEST_F(WorkspaceSwitchTest, SignInSwitchesToTheAccountSpaceClosingTheOldOneAfterAFrame)
{
    startOffline();
    WorkspaceBundle* offline = controller->bundle();
    world.onSuspend = [] {};
    RowMap gateDuringSuspend;
    // Reads the gate from inside the fake's suspend call, since this intermediate state is gone
    // once the switch ends. The first number of a gate row is the general write permission, the
    // second the one for reminder bookkeeping.
    world.reminders["offline"]->onSuspend = [&] { gateDuringSuspend = gate(offline); };
    world.log.clear();

    // The email has ordinary spaces in front and an ideographic space (U+3000) behind; the gateway
    // must receive it with both removed.
    EXPECT_TRUE(test::await(controller->signIn(QStringLiteral("  a@example.com\u3000"), QStringLiteral(" pw "))));
    EXPECT_EQ(auth->signedInEmails, QStringList{"a@example.com"});
    ASSERT_NE(controller->bundle(), nullptr);
    EXPECT_EQ(controller->bundle()->space.key(), accountSpace().key());
    // The generation counts installed spaces: 0 after the start, 1 after this switch. Switches
    // that fail and go back leave it at 0.
    EXPECT_EQ(controller->viewGeneration(), 1);
    EXPECT_FALSE(controller->needsWelcome());
    EXPECT_FALSE(controller->locked());
    EXPECT_EQ(controller->notice(), "已进入账号空间。可在「云同步」中预览并确认同步业务资料。");
    EXPECT_EQ(activeKey(), accountSpace().key());
    // Two-step gate: only reminder bookkeeping may write while the old notifications are cleared.
    EXPECT_EQ(gateDuringSuspend, gateRow(0, 1));
    // The old space closes only after the new one is installed and a frame was drawn.
    const int frame = world.log.indexOf("frame");
    // A missing entry gives a negative index, which would pass the less-than check against the
    // disposal below, so the frame's presence is established first.
    ASSERT_GE(frame, 0);
    EXPECT_LT(world.log.indexOf("offline.reminders.suspendAndClear"), world.log.indexOf("offline.reminders.dispose"));
    EXPECT_LT(frame, world.log.indexOf("offline.reminders.dispose"));
    // Looks for the last load entry, so the new space's reminders must have loaded after the old
    // space's views were disposed.
    EXPECT_LT(world.log.indexOf("offline.personal.dispose"), world.log.entries.lastIndexOf(accountSpace().key().left(6) + ".reminders.load"));
    // Exactly one timer: the old space's refresh has stopped and the new one's has started.
    EXPECT_EQ(timers.active(timings::kReminderRefresh), 1);
    // The closed space leaves its database as one file; the open one works in WAL mode.
    const QString offlineFile = controller->store().databasePath(DataSpace::offline());
    EXPECT_TRUE(QFile::exists(offlineFile));
    // SQLite removes the -wal and -shm files when the last connection to a WAL database closes
    // cleanly. A connection still held on the old space would keep them on disk.
    EXPECT_FALSE(QFile::exists(offlineFile + "-wal"));
    EXPECT_FALSE(QFile::exists(offlineFile + "-shm"));
    EXPECT_EQ(controller->bundle()->database.scalar("PRAGMA journal_mode").toString(), "wal");
}

// A busy task view holds the first switch in its wait for idle, which leaves time to try other
// operations. They are refused, not queued: once the view is idle, the first switch still ends in
// the account space.
TEST_F(WorkspaceSwitchTest, SecondRequestWhileASwitchRunsAnswersFalseAtOnce)
{
    startOffline();
    world.tasks["offline"]->setBusy(true);
    auto first = controller->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw"));
    settle();
    EXPECT_TRUE(controller->busy());
    EXPECT_FALSE(test::await(controller->useOffline()));
    EXPECT_FALSE(test::await(controller->useAccount()));
    EXPECT_FALSE(test::await(controller->signOut()));
    EXPECT_FALSE(test::await(controller->continueOfflineFromWelcome()));
    EXPECT_FALSE(test::await(controller->loadCloudSync()));
    // Being refused for busyness is silent. An error text here would appear in the middle of a
    // switch that is going well.
    EXPECT_EQ(controller->error(), std::nullopt);
    world.tasks["offline"]->setBusy(false);
    EXPECT_TRUE(test::await(std::move(first)));
    EXPECT_EQ(controller->bundle()->space.key(), accountSpace().key());
}

// Steps the fake clock to one millisecond before the limit and then onto it, which pins the
// boundary: still waiting at limit - 1 ms, given up at the limit.
TEST_F(WorkspaceSwitchTest, SwitchStillBlockedAtTheIdleLimitRestoresTheOldSpace)
{
    startOffline();
    FakeReminders* reminders = world.reminders["offline"];
    world.tasks["offline"]->setBusy(true);
    auto switching = controller->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw"));
    settle();
    timers.advance(timings::kSpaceIdleLimit - 1ms);
    settle();
    EXPECT_TRUE(controller->busy());
    // The refresh timer is already stopped during the wait, so the restore has to start it again;
    // the count is back at 1 at the end.
    EXPECT_EQ(timers.active(timings::kReminderRefresh), 0);
    timers.advance(1ms);
    EXPECT_FALSE(test::await(std::move(switching)));

    EXPECT_EQ(controller->error(), "仍有保存或备份操作正在进行，请完成后再切换空间。");
    EXPECT_TRUE(controller->bundle()->space.isOffline());
    EXPECT_FALSE(controller->locked());
    EXPECT_EQ(controller->viewGeneration(), 0);
    EXPECT_EQ(activeKey(), "offline");
    EXPECT_EQ(gate(controller->bundle()), gateRow(1, 0));
    EXPECT_EQ(reminders->resumes, 1);
    // The account's task view was never built, so waiting for the old space to become idle comes
    // before building the new one.
    EXPECT_FALSE(world.tasks.contains(accountSpace().key()));
    EXPECT_EQ(timers.active(timings::kReminderRefresh), 1);
}

TEST_F(WorkspaceSwitchTest, OwnerMismatchInTheNewDatabaseRestoresTheOldSpaceWithGateAndReminders)
{
    // Leaves a row in the account's database that does not belong to that account. It is planted
    // before the start, so the later sign-in meets it when it opens the space.
    plantForeignTask(accountSpace());
    startOffline();
    FakeReminders* reminders = world.reminders["offline"];

    EXPECT_FALSE(test::await(controller->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw"))));
    EXPECT_EQ(controller->error(), "数据归属与当前空间不一致，已停止打开；原资料未更改。");
    ASSERT_NE(controller->bundle(), nullptr);
    EXPECT_TRUE(controller->bundle()->space.isOffline());
    EXPECT_FALSE(controller->locked());
    EXPECT_EQ(controller->viewGeneration(), 0);
    EXPECT_EQ(activeKey(), "offline");
    // The old space had its notifications cleared and writes closed; both are back.
    EXPECT_TRUE(world.log.contains("offline.reminders.suspendAndClear"));
    EXPECT_EQ(reminders->resumes, 1);
    EXPECT_FALSE(reminders->suspended);
    EXPECT_EQ(gate(controller->bundle()), gateRow(1, 0));
    EXPECT_EQ(timers.active(timings::kReminderRefresh), 1);
    // The account's data stays as it was.
    EXPECT_TRUE(taskRowExists(accountSpace(), "foreign"));
}

// Here the new space gets further than in the ownership case: its views exist by the time reading
// fails, so they have to be disposed again before the old space carries on.
TEST_F(WorkspaceSwitchTest, NewSpaceThatCannotBeReadIsClosedAndTheOldOneKept)
{
    startOffline();
    world.unreadableSpaces.insert(accountSpace().key());
    EXPECT_FALSE(test::await(controller->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw"))));
    EXPECT_EQ(controller->error(), AccountWorkspaceController::unreadableSpaceText());
    EXPECT_TRUE(controller->bundle()->space.isOffline());
    // An account space logs under the first six characters of its key, the offline space under its
    // full name "offline".
    const QString prefix = accountSpace().key().left(6);
    for (const char* view : {".tasks.dispose", ".academic.dispose", ".personal.dispose"})
        EXPECT_TRUE(world.log.contains(prefix + QLatin1String(view))) << view;
    // A null tracked pointer shows that the view is destroyed as well as disposed.
    EXPECT_TRUE(world.tasks[accountSpace().key()].isNull());
}

TEST_F(WorkspaceSwitchTest, OldNotificationsThatCannotBeClearedKeepTheOldSpace)
{
    startOffline();
    // The reminders' own sentence must reach the user unchanged. Clearing happens before the new
    // space is built, so the account has no task view afterwards and only the old gate needs
    // reopening.
    world.reminders["offline"]->suspendFailure = QStringLiteral("旧数据空间仍有待发通知，数据空间未切换，请重试。");
    EXPECT_FALSE(test::await(controller->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw"))));
    EXPECT_EQ(controller->error(), "旧数据空间仍有待发通知，数据空间未切换，请重试。");
    EXPECT_TRUE(controller->bundle()->space.isOffline());
    EXPECT_EQ(gate(controller->bundle()), gateRow(1, 0));
    EXPECT_FALSE(world.tasks.contains(accountSpace().key()));
}

TEST_F(WorkspaceSwitchTest, SignOutEndsInTheOfflineSpaceUnlocked)
{
    startInAccount();
    // Tracked with a QPointer because the switch may delete the object. The check below therefore
    // accepts either a destroyed or a disposed one.
    QPointer<FakeReminders> accountReminders = world.reminders[accountSpace().key()];
    EXPECT_TRUE(test::await(controller->signOut()));
    settle();
    EXPECT_TRUE(controller->bundle()->space.isOffline());
    EXPECT_FALSE(controller->locked());
    EXPECT_EQ(controller->notice(), "已退出本机登录。账号资料保留在独立空间，重新登录后可继续使用。");
    EXPECT_EQ(controller->viewGeneration(), 1);
    EXPECT_TRUE(accountReminders.isNull() || accountReminders->disposed);
    EXPECT_EQ(activeKey(), "offline");
    // The signed-out status also arrived while busy; it started no second switch.
    EXPECT_EQ(controller->viewGeneration(), 1);
}

// Signing out also publishes a signed-out status, which by itself asks for a move to offline. If
// that request stayed pending after the sign-out, the next lock would carry it out and the close
// counter would reach 2.
TEST_F(WorkspaceSwitchTest, AMoveToOfflineAskedWhileSigningOutIsNotRepeatedByALaterLock)
{
    startInAccount();
    // The signed-out status arrives while the sign-out runs, which itself ends offline.
    EXPECT_TRUE(test::await(controller->signOut()));
    settle();
    ASSERT_TRUE(controller->bundle()->space.isOffline());
    ASSERT_FALSE(controller->locked());

    int closeAttempts = 0;
    controller->setCloseFileUi([&closeAttempts]() -> QCoro::Task<> {
        ++closeAttempts;
        throw std::runtime_error("preview open");
        // Never reached, but it makes the lambda a coroutine, so the exception is carried by the
        // returned task and not thrown out of the call itself.
        co_return;
    });
    // Asking for offline while already offline still goes through closing the file windows, and
    // that failure produces the lock this test needs.
    EXPECT_FALSE(test::await(controller->useOffline()));
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->busy(); }, 2000));
    settle();
    EXPECT_TRUE(controller->locked());
    // One switch asked for, one close of file windows tried.
    EXPECT_EQ(closeAttempts, 1);
}

// Separates the two reactions to a lost session: the lock takes effect inside publish(), while the
// move to offline waits until the running operation has ended.
TEST_F(WorkspaceSwitchTest, SessionEndingDuringAnOperationLocksAndReturnsToOfflineAfterIt)
{
    startInAccount();
    FakeCloudSync* cloud = world.cloud[accountSpace().key()];
    // Holds the cloud load open until open() is called. Ownership is shared because both the test
    // and the fake keep the gate while the load is suspended.
    auto gateOpen = std::make_shared<Gate>();
    cloud->loadGate = gateOpen;
    auto loading = controller->loadCloudSync();
    settle();
    ASSERT_TRUE(controller->busy());

    auth->publish(std::nullopt);
    EXPECT_TRUE(controller->locked());
    EXPECT_FALSE(world.autoSync.isNull() || world.autoSync->foreground);
    // Nothing refreshes reminders while locked.
    FakeReminders* accountReminders = world.reminders[accountSpace().key()];
    const int refreshes = accountReminders->refreshes;
    controller->refreshReminders();
    EXPECT_EQ(accountReminders->refreshes, refreshes);
    // The account space stays installed while its operation runs, since closing it now would take
    // the cloud service away from the suspended load.
    EXPECT_EQ(controller->bundle()->space.key(), accountSpace().key());

    gateOpen->open();
    test::await(std::move(loading));
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->bundle()->space.isOffline() && !controller->busy(); }, 2000));
    EXPECT_FALSE(controller->locked());
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_TRUE(world.log.contains(accountSpace().key().left(6) + ".reminders.suspendAndClear"));
    EXPECT_EQ(activeKey(), "offline");
}

TEST_F(WorkspaceSwitchTest, SessionEndingWhileIdleSwitchesToOfflineAtOnce)
{
    startInAccount();
    auth->publish(std::nullopt);
    // There is no task to await, because the controller starts this switch itself. The event loop
    // therefore runs until the switch is done, for at most two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->bundle()->space.isOffline() && !controller->busy(); }, 2000));
    EXPECT_FALSE(controller->locked());
}

// A failed way out leaves the account space open but locked. Signing in to the same account must
// unlock that very bundle, which the pointer comparison and the unchanged generation prove.
TEST_F(WorkspaceSwitchTest, LockedAccountSpaceIsReenteredWithoutReopening)
{
    startInAccount();
    WorkspaceBundle* account = controller->bundle();
    FakeReminders* reminders = world.reminders[accountSpace().key()];
    // Makes the automatic move to offline fail. Without it the controller would leave the account
    // space and there would be nothing locked to re-enter.
    reminders->suspendFailure = QStringLiteral("旧数据空间仍有待发通知，数据空间未切换，请重试。");
    auth->publish(std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->busy(); }, 2000));
    // The way out failed and the identity no longer matches: locked, all writes closed.
    EXPECT_TRUE(controller->locked());
    EXPECT_EQ(controller->bundle(), account);
    EXPECT_EQ(gate(account), gateRow(0, 0));
    EXPECT_EQ(controller->createSponsoredAiGateway(), nullptr);

    reminders->suspendFailure.reset();
    const int generation = controller->viewGeneration();
    EXPECT_TRUE(test::await(controller->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw"))));
    EXPECT_EQ(controller->bundle(), account);
    EXPECT_FALSE(controller->locked());
    EXPECT_EQ(controller->viewGeneration(), generation);
    EXPECT_EQ(gate(account), gateRow(1, 0));
    EXPECT_GE(reminders->resumes, 1);
    EXPECT_EQ(activeKey(), accountSpace().key());
}

// Closing file windows comes first even when the target is the current space. A failure there
// locks with the gate at (0, 0); repeating the same request after the windows can close unlocks
// and restores (1, 0).
TEST_F(WorkspaceSwitchTest, FileWindowsThatCannotCloseLockUntilTheyDo)
{
    startOffline();
    bool windowsClose = false;
    controller->setCloseFileUi([&windowsClose]() -> QCoro::Task<> {
        if (!windowsClose)
            throw std::runtime_error("preview open");
        co_return;
    });
    EXPECT_FALSE(test::await(controller->useOffline()));
    EXPECT_TRUE(controller->locked());
    EXPECT_EQ(controller->error(), AccountWorkspaceController::fileWindowsText());
    EXPECT_EQ(gate(controller->bundle()), gateRow(0, 0));

    windowsClose = true;
    EXPECT_TRUE(test::await(controller->useOffline()));
    EXPECT_FALSE(controller->locked());
    EXPECT_EQ(gate(controller->bundle()), gateRow(1, 0));
}

// Runs several answers through one controller, so it also shows that an earlier text does not
// linger: the refused sign-in sets an error, and the following sign-up must have cleared it.
TEST_F(WorkspaceSwitchTest, AccountRefusalsAndMissingSignInShowTheirTexts)
{
    startOffline();
    EXPECT_FALSE(test::await(controller->useAccount()));
    EXPECT_EQ(controller->error(), "请先登录账号。");

    auth->refusal = QStringLiteral("邮箱或密码不正确。");
    EXPECT_FALSE(test::await(controller->signIn(QStringLiteral("a@example.com"), QStringLiteral("x"))));
    EXPECT_EQ(controller->error(), "邮箱或密码不正确。");
    EXPECT_TRUE(controller->bundle()->space.isOffline());

    auth->refusal.reset();
    // A sign-up awaiting confirmation counts as success although no account space opens. The
    // result is true, a notice explains the next step and the offline space stays.
    auth->signUpNeedsConfirmation = true;
    EXPECT_TRUE(test::await(controller->signUp(QStringLiteral("a@example.com"), QStringLiteral("x"))));
    EXPECT_EQ(controller->notice(),
              "请到邮箱完成账号验证，再回到这里登录。Supabase 网站的管理账号与 App 账号不同。");
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_TRUE(controller->bundle()->space.isOffline());

    auth->signUpNeedsConfirmation = false;
    EXPECT_TRUE(test::await(controller->signUp(QStringLiteral("a@example.com"), QStringLiteral("x"))));
    EXPECT_EQ(controller->notice(), "账号已建立，已进入独立的本机账号空间。");
    EXPECT_EQ(controller->bundle()->space.key(), accountSpace().key());
    // Leaving the welcome is only for the offline space.
    EXPECT_FALSE(test::await(controller->continueOfflineFromWelcome()));
    EXPECT_EQ(controller->error(), "请等待当前数据空间打开后重试。");
}

// The file's bytes lack the header SQLite requires, so opening fails. The user gets the general
// text instead of a database message, and the file must stay identical byte for byte.
TEST_F(WorkspaceSwitchTest, DamagedAccountDatabaseShowsTheGenericSentenceAndStaysAsItWas)
{
    startOffline();
    const QString path = controller->store().databasePath(accountSpace());
    // QFile does not create missing folders, and the account has not been opened yet, so its
    // folder may not exist.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray garbage(8192, 'z');
    file.write(garbage);
    // Closing flushes the buffered bytes, so the controller meets the complete damaged file.
    file.close();

    EXPECT_FALSE(test::await(controller->signIn(QStringLiteral("a@example.com"), QStringLiteral("x"))));
    EXPECT_EQ(controller->error(), "操作未完成，已有资料已保留，请重试。");
    EXPECT_TRUE(controller->bundle()->space.isOffline());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

TEST_F(WorkspaceSwitchTest, SponsoredAssistantGatewayOnlyForAnOpenAccountSpace)
{
    startOffline();
    EXPECT_EQ(controller->createSponsoredAiGateway(), nullptr);
    ASSERT_TRUE(test::await(controller->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw"))));
    EXPECT_NE(controller->createSponsoredAiGateway(), nullptr);
    // One gateway built in total: the refused request in the offline space never reached the
    // factory.
    EXPECT_EQ(world.sponsoredGateways, 1);

    // Keeps the switch back to offline waiting. The account space is still the open one, yet no
    // gateway may be handed out once leaving it has begun.
    world.tasks[accountSpace().key()]->setBusy(true);
    auto busy = controller->useOffline();
    settle();
    EXPECT_EQ(controller->createSponsoredAiGateway(), nullptr);
    world.tasks[accountSpace().key()]->setBusy(false);
    // Lets the switch finish before the fixture is torn down, so that no suspended coroutine
    // outlives the objects it uses.
    test::await(std::move(busy));
}

namespace {

// A failure after the new space was installed: the end-of-frame wait or closing the old space.
struct LateSwitchFailure {
    // Becomes part of the gtest test name, so it may hold only letters and digits.
    const char* name;
    // Runs after the workspace has started and before the sign-in, so it can reach the fakes of
    // the open space.
    std::function<void(WorkspaceSwitchTest&)> arrange;
    QString error;
};

// gtest finds this overload through the parameter's namespace and prints the row's name on failure
// instead of the raw bytes of the struct.
void PrintTo(const LateSwitchFailure& failure, std::ostream* out) { *out << failure.name; }

class WorkspaceLateSwitchFailureTest : public WorkspaceSwitchTest,
                                       public ::testing::WithParamInterface<LateSwitchFailure> {};

const LateSwitchFailure kLateSwitchFailures[] = {
    {"EndOfFrameFails", [](WorkspaceSwitchTest& test) { test.failFrames = true; },
     AccountWorkspaceController::genericFailureText()},
    {"ClosingTheOldSpaceFails",
     [](WorkspaceSwitchTest& test) {
         // The lookup happens when the row is applied, not when the table is built; only then does
         // the account's cloud fake exist.
         test.world.cloud[WorkspaceSwitchTest::accountSpace().key()]->closeFailure =
             QStringLiteral("同步服务未能关闭。");
     },
     QStringLiteral("同步服务未能关闭。")},
};

} // namespace

// Once the new space is installed there is no way back, unlike in the tests above: the sign-in
// answers false and shows the error, but the remaining steps still run to the end.
TEST_P(WorkspaceLateSwitchFailureTest, NewSpaceStaysInstalledAndStartsItsRemindersAndAutomaticSync)
{
    // Account A is open with its own cloud sync; signing in as B switches to B's space.
    startInAccount();
    // The old objects may be deleted during the switch, so they are held by QPointer; the checks
    // below accept null or disposed.
    QPointer<FakeReminders> oldReminders = world.reminders[accountSpace().key()];
    QPointer<FakeCloudSync> oldCloud = world.cloud[accountSpace().key()];
    QPointer<FakeAutoSync> oldAutoSync = world.autoSync;
    ASSERT_FALSE(oldAutoSync.isNull());
    GetParam().arrange(*this);
    // From here on the service signs in B, so the switch goes from one account space to another
    // and not through offline.
    auth->accountOnService = identity(kUserB, QStringLiteral("b@example.com"));
    world.log.clear();

    EXPECT_FALSE(
        test::await(controller->signIn(QStringLiteral("b@example.com"), QStringLiteral("pw"))));
    settle();

    // The failure is reported, but the new space is installed and unlocked.
    EXPECT_EQ(controller->error(), GetParam().error);
    EXPECT_EQ(controller->notice(), std::nullopt);
    ASSERT_NE(controller->bundle(), nullptr);
    EXPECT_EQ(controller->bundle()->space.key(), accountSpace(kUserB).key());
    EXPECT_FALSE(controller->locked());
    EXPECT_EQ(activeKey(), accountSpace(kUserB).key());
    EXPECT_EQ(gate(controller->bundle()), gateRow(1, 0));
    // The old space was closed all the same.
    EXPECT_TRUE(oldReminders.isNull() || oldReminders->disposed);
    EXPECT_TRUE(oldCloud.isNull() || oldCloud->disposed);
    EXPECT_TRUE(oldAutoSync.isNull() || oldAutoSync->disposed);
    // The new space's reminders load and refresh, and its automatic sync runs in the foreground.
    FakeReminders* newReminders = world.reminders[accountSpace(kUserB).key()];
    ASSERT_NE(newReminders, nullptr);
    EXPECT_TRUE(
        world.log.contains(accountSpace(kUserB).key().left(6) + QStringLiteral(".reminders.load")));
    EXPECT_EQ(timers.active(timings::kReminderRefresh), 1);
    const int refreshes = newReminders->refreshes;
    controller->refreshReminders();
    // A rise of exactly one shows that the refresh passes through. In a locked workspace the same
    // call leaves the counter unchanged.
    EXPECT_EQ(newReminders->refreshes, refreshes + 1);
    ASSERT_FALSE(world.autoSync.isNull());
    EXPECT_NE(world.autoSync, oldAutoSync);
    EXPECT_EQ(controller->autoSync(), world.autoSync.data());
    EXPECT_FALSE(world.autoSync->disposed);
    EXPECT_TRUE(world.autoSync->foreground);
    EXPECT_TRUE(world.log.contains(QStringLiteral("autoSync.initialize")));
}

INSTANTIATE_TEST_SUITE_P(Workspace, WorkspaceLateSwitchFailureTest,
                         ::testing::ValuesIn(kLateSwitchFailures),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// One restore step of a failed switch that fails: the registry, the write gate or the reminders.
struct FailedRestoreStep {
    const char* name;
    std::function<void(WorkspaceSwitchTest&)> arrange;
    // How often the old reminders were told to resume, and the gate they saw then.
    int resumes;
    // Empty means that resume was never called, which goes with a count of 0.
    std::optional<RowMap> gateAtResume;
};

void PrintTo(const FailedRestoreStep& step, std::ostream* out) { *out << step.name; }

class WorkspaceFailedRestoreTest : public WorkspaceSwitchTest,
                                   public ::testing::WithParamInterface<FailedRestoreStep> {};

// Rows follow the order of the restore: registry, write gate, reminders. A registry failure skips
// the rest, so there are 0 resumes. A gate failure does not stop the reminders, which then see (0,
// 0). In the last row the gate had already reopened, so they see (1, 0).
const FailedRestoreStep kFailedRestoreSteps[] = {
    // A failed registry write locks before anything is reopened.
    {"RegistryRefusesTheOldSpace",
     [](WorkspaceSwitchTest& test) {
         // A temporary trigger belongs to one connection and is not stored in the database file,
         // so it has to be created on the controller's own registry connection to take effect.
         test.controller->store().registry().execute(QStringLiteral(
             "CREATE TEMP TRIGGER refuse_active BEFORE UPDATE OF active_key ON main.state "
             "BEGIN SELECT RAISE(ABORT, 'registry refused'); END"));
     },
     0, std::nullopt},
    {"WriteGateRefusesToReopen",
     [](WorkspaceSwitchTest& test) {
         // The WHEN clause refuses only updates that enable writing. Updates that close the gate
         // still pass, which the final lock depends on.
         test.controller->bundle()->database.execute(
             QStringLiteral("CREATE TEMP TRIGGER refuse_reopen BEFORE UPDATE ON space_write_gate "
                            "WHEN NEW.enabled = 1 BEGIN SELECT RAISE(ABORT, 'gate refused'); END"));
     },
     1, WorkspaceSwitchTest::gateRow(0, 0)},
    {"RemindersRefuseToResume",
     [](WorkspaceSwitchTest& test) {
         test.world.reminders["offline"]->resumeFailure = QStringLiteral("通知未能恢复。");
     },
     1, WorkspaceSwitchTest::gateRow(1, 0)},
};

} // namespace

// The foreign row makes the switch fail, and the parameter then breaks one step of the way back.
// Whichever step it is, the old bundle stays installed and the workspace ends locked.
TEST_P(WorkspaceFailedRestoreTest, OtherStepsStillRunAndTheWorkspaceLocksWithWritesClosed)
{
    plantForeignTask(accountSpace());
    startOffline();
    WorkspaceBundle* offline = controller->bundle();
    FakeReminders* reminders = world.reminders["offline"];
    std::optional<RowMap> gateAtResume;
    // Records the gate at the moment of resuming. If resume never happens the optional stays empty
    // and equals the empty expectation of the registry row.
    reminders->onResume = [&] { gateAtResume = gate(offline); };
    GetParam().arrange(*this);

    EXPECT_FALSE(
        test::await(controller->signIn(QStringLiteral("a@example.com"), QStringLiteral("pw"))));
    // The switch's own failure is what the user sees.
    EXPECT_EQ(controller->error(), "数据归属与当前空间不一致，已停止打开；原资料未更改。");
    EXPECT_EQ(controller->bundle(), offline);
    EXPECT_EQ(controller->viewGeneration(), 0);
    EXPECT_EQ(activeKey(), "offline");
    EXPECT_EQ(reminders->resumes, GetParam().resumes);
    EXPECT_EQ(gateAtResume, GetParam().gateAtResume);
    // Locked: every write closed, no reminder refresh.
    EXPECT_TRUE(controller->locked());
    // For the row where the reminders fail, the gate was (1, 0) when they were called, so this
    // proves that locking closed it again afterwards.
    EXPECT_EQ(gate(offline), gateRow(0, 0));
    EXPECT_EQ(timers.active(timings::kReminderRefresh), 0);
    const int refreshes = reminders->refreshes;
    controller->refreshReminders();
    EXPECT_EQ(reminders->refreshes, refreshes);
}

INSTANTIATE_TEST_SUITE_P(Workspace, WorkspaceFailedRestoreTest,
                         ::testing::ValuesIn(kFailedRestoreSteps),
                         [](const auto& info) { return std::string(info.param.name); });
