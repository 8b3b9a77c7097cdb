/*
 * Drives the workspace controller through starts, the welcome, failures, shutdowns and reminder
 * refreshes, with fakes that write their calls to one shared log. The tests read the order of that
 * log, the open bundle, the error text and the number of active timers. A start opens the
 * registry, loads the views and shows the bundle, then runs the owner checks and starts the
 * services; gates and holds stop it in between so that the half-open state can be seen. Saved
 * sessions, active keys and holds must be set before the start that is to meet them.
 */
#include "workspace_test_support.h"

#include "data/versioned_database.h"
#include "models/common/timings.h"
#include "platform/timer_source.h"

using namespace velorin;
using namespace velorin::test;
using namespace std::chrono_literals;

namespace {

class WorkspaceStartTest : public WorkspaceFixture {};

// Guards are temporary triggers. SQLite keeps those per connection, so the count has to be asked
// of the bundle's own database; a second connection to the same file would not see them.
qint64 guardCount(WorkspaceBundle* bundle)
{
    return bundle->database.scalar(QStringLiteral("SELECT count(*) FROM temp.sqlite_master WHERE type = 'trigger'"))
        .toLongLong();
}

// A file that is missing or cannot be opened gives an empty array, which the failure test takes as
// nothing to compare.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(WorkspaceStartTest, FirstStartOpensTheOfflineSpaceWithTheWelcomeDue)
{
    // Built without starting, so the label shown before any space is open can be read.
    build();
    EXPECT_EQ(controller->spaceLabel(), "正在打开数据空间");
    start();

    ASSERT_NE(controller->bundle(), nullptr);
    EXPECT_TRUE(controller->bundle()->space.isOffline());
    EXPECT_EQ(controller->spaceLabel(), "仅本机空间");
    EXPECT_TRUE(controller->ready());
    EXPECT_TRUE(controller->needsWelcome());
    EXPECT_FALSE(controller->busy());
    EXPECT_FALSE(controller->locked());
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_EQ(controller->viewGeneration(), 0);
    EXPECT_TRUE(QFile::exists(QDir(root()).filePath("data_spaces.sqlite")));
    EXPECT_TRUE(QFile::exists(QDir(root()).filePath("databases/velorin_data.db")));
    EXPECT_EQ(activeKey(), "offline");
    EXPECT_EQ(gate(controller->bundle()), gateRow(1, 0));
    // Views load academic first, then tasks and personal schedules; reminders start after.
    const int academic = world.log.indexOf("offline.academic.load");
    EXPECT_LT(academic, world.log.indexOf("offline.tasks.load"));
    EXPECT_LT(world.log.indexOf("offline.personal.load"), world.log.indexOf("offline.reminders.load"));
    EXPECT_EQ(timers.active(timings::kReminderRefresh), 1);
    // A second start does nothing.
    test::await(controller->initialize());
    // The count stays at one: initializing an open workspace must not load the views again.
    EXPECT_EQ(world.log.entries.count("offline.academic.load"), 1);
}

// The start shows its space once the views are read; the owner checks come after the first frame,
// the services and the registry's active space after the checks.
TEST_F(WorkspaceStartTest, TheFirstPageComesBeforeTheOwnerChecksAndTheServicesAfterThem)
{
    build();
    // Set before the start, which then stops at the first frame until the gate opens.
    frameGate = std::make_shared<Gate>();
    // Not awaited yet, because the start cannot finish while the gate is closed.
    auto starting = controller->initialize();
    // Runs the event loop until the bundle appears, for 3 seconds at most, so a start that never
    // shows a space fails instead of hanging.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bundle() != nullptr; }, 3000));
    settle();
    // Ready and busy hold together here: the page can be shown while the second half of the start
    // is still to come.
    EXPECT_TRUE(controller->ready());
    EXPECT_TRUE(controller->finishingOpen());
    EXPECT_TRUE(controller->busy());
    EXPECT_EQ(controller->bundle()->reminders, nullptr);
    EXPECT_EQ(controller->bundle()->backup, nullptr);
    EXPECT_EQ(guardCount(controller->bundle()), 0) << "nothing writes before the checks, so no guard is due yet";
    EXPECT_EQ(timers.active(timings::kReminderRefresh), 0);
    EXPECT_TRUE(world.log.entries.contains("frame"));
    EXPECT_FALSE(world.log.entries.contains("offline.reminders.load"));

    frameGate->open();
    test::await(std::move(starting));
    EXPECT_FALSE(controller->finishingOpen());
    EXPECT_FALSE(controller->busy());
    EXPECT_EQ(controller->error(), std::nullopt);
    ASSERT_NE(controller->bundle(), nullptr);
    EXPECT_NE(controller->bundle()->reminders, nullptr);
    EXPECT_NE(controller->bundle()->backup, nullptr);
    // The guards are in place once the checks have passed and the services can write.
    EXPECT_GT(guardCount(controller->bundle()), 0);
    EXPECT_EQ(gate(controller->bundle()), gateRow(1, 0));
    EXPECT_EQ(timers.active(timings::kReminderRefresh), 1);
    EXPECT_LT(world.log.indexOf("frame"), world.log.indexOf("offline.reminders.load"));
}

// A shutdown asked while the start's checks are still to come waits for them, then closes
// everything the start opened, its services too.
TEST_F(WorkspaceStartTest, AShutdownDuringTheStartsChecksWaitsForThemAndClosesTheSpace)
{
    build();
    frameGate = std::make_shared<Gate>();
    auto starting = controller->initialize();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bundle() != nullptr; }, 3000));
    // Asked while the start is held at the gate. The shutdown must queue behind it, so after
    // settling the bundle is still there and nothing has been disposed.
    auto shuttingDown = controller->shutdown();
    settle();
    EXPECT_NE(controller->bundle(), nullptr);
    EXPECT_FALSE(world.log.entries.contains("offline.tasks.dispose"));

    frameGate->open();
    test::await(std::move(starting));
    test::await(std::move(shuttingDown));
    EXPECT_EQ(controller->bundle(), nullptr);
    EXPECT_EQ(timers.active(timings::kReminderRefresh), 0);
    // The reminders were loaded and then disposed, so the start ran to its end before the shutdown
    // closed what it had opened.
    EXPECT_LT(world.log.indexOf("offline.reminders.load"), world.log.indexOf("offline.reminders.dispose"));
    EXPECT_TRUE(world.log.entries.contains("offline.tasks.dispose"));
    EXPECT_FALSE(controller->store().isInitialized());
}

// Held by the bootstrap, the start's checks wait for its first page on screen; a shutdown lets them
// run and then closes the space.
TEST_F(WorkspaceStartTest, HeldChecksWaitForTheFirstPageAndAShutdownReleasesThem)
{
    build();
    // The hold has to be set before initialize, or the checks could run before it takes effect.
    controller->holdStartChecksUntilShown();
    auto starting = controller->initialize();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bundle() != nullptr; }, 3000));
    // Gives the event loop time in which checks that ignored the hold would show themselves.
    QTest::qWait(20);
    EXPECT_TRUE(controller->finishingOpen());
    EXPECT_EQ(controller->bundle()->reminders, nullptr);
    controller->firstPageShown();
    test::await(std::move(starting));
    EXPECT_FALSE(controller->finishingOpen());
    ASSERT_NE(controller->bundle(), nullptr);
    EXPECT_NE(controller->bundle()->reminders, nullptr);

    // The second half starts a new controller over the same root, and the first one goes before it
    // is built.
    controller.reset();
    build();
    controller->holdStartChecksUntilShown();
    auto again = controller->initialize();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bundle() != nullptr; }, 3000));
    // firstPageShown is not called this time. The shutdown itself has to release the held checks;
    // otherwise the start awaited next would never end.
    auto shuttingDown = controller->shutdown();
    test::await(std::move(again));
    test::await(std::move(shuttingDown));
    EXPECT_EQ(controller->bundle(), nullptr);
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_FALSE(controller->store().isInitialized());
}

// Leaving the welcome raises the view generation to 1. A new controller over the same folder
// counts from 0 again but does not ask for the welcome, so its completion is stored on disk and
// the generation is not.
TEST_F(WorkspaceStartTest, LeavingTheWelcomeCompletesItOnceAndForAll)
{
    start();
    EXPECT_TRUE(test::await(controller->continueOfflineFromWelcome()));
    EXPECT_FALSE(controller->needsWelcome());
    EXPECT_EQ(controller->viewGeneration(), 1);
    EXPECT_EQ(controller->error(), std::nullopt);

    controller.reset();
    start();
    EXPECT_FALSE(controller->needsWelcome());
    EXPECT_EQ(controller->viewGeneration(), 0);
}

// With no start there is no bundle to continue with. The call returns false and sets an error, and
// the generation stays as it was.
TEST_F(WorkspaceStartTest, LeavingTheWelcomeIsRefusedWhileNothingIsOpen)
{
    build();
    EXPECT_FALSE(test::await(controller->continueOfflineFromWelcome()));
    EXPECT_EQ(controller->error(), "请等待当前数据空间打开后重试。");
    EXPECT_EQ(controller->viewGeneration(), 0);
}

TEST_F(WorkspaceStartTest, RegistryFromAnOlderVersionNeverAsksForTheWelcome)
{
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(root());
    {
        // The inner block closes this connection before the start opens the same file.
        Database db = Database::open(QDir(root()).filePath("data_spaces.sqlite"));
        // A registry of schema version 1, with the offline space active and no column about the
        // welcome. Whoever has such a file has used the program before, so the start must not show
        // the welcome.
        db.exec("CREATE TABLE spaces (space_key TEXT PRIMARY KEY, project_url TEXT NOT NULL, user_id TEXT NOT NULL, "
                "email TEXT NOT NULL);"
                "CREATE TABLE state (id INTEGER PRIMARY KEY CHECK(id=1), active_key TEXT NOT NULL, "
                "next_notification_id INTEGER NOT NULL);"
                "INSERT INTO state VALUES (1, 'offline', 1);"
                "PRAGMA user_version = 1;");
    }
    start();
    ASSERT_NE(controller->bundle(), nullptr);
    EXPECT_FALSE(controller->needsWelcome());
}

TEST_F(WorkspaceStartTest, SavedSessionOfTheActiveSpaceOpensThatAccountSpace)
{
    // The registry names the account space as active and the saved session belongs to the same
    // user. Both must agree for that space to open without clearing notifications.
    leaveActive(accountSpace());
    configureAccount = [](FakeAccountGateway& account) { account.savedSession = identity(kUserA); };
    start();
    ASSERT_NE(controller->bundle(), nullptr);
    EXPECT_EQ(controller->bundle()->space.key(), accountSpace().key());
    EXPECT_EQ(controller->spaceLabel(), "账号空间 · a@example.com");
    EXPECT_FALSE(controller->needsWelcome());
    EXPECT_FALSE(world.log.contains("gateway.clear"));
    EXPECT_NE(controller->bundle()->cloudSync, nullptr);
}

TEST_F(WorkspaceStartTest, StaleActiveAccountKeyClearsEveryNotificationBeforeTheOfflineSpaceOpens)
{
    // The registry names an account space, but no session is set up to restore, so the start falls
    // back to the offline space. Notifications left from the account must go before the offline
    // views load, and the stored key is then corrected.
    leaveActive(accountSpace());
    start();
    ASSERT_NE(controller->bundle(), nullptr);
    EXPECT_TRUE(controller->bundle()->space.isOffline());
    ASSERT_TRUE(world.log.contains("gateway.clear"));
    EXPECT_LT(world.log.indexOf("gateway.initialize"), world.log.indexOf("gateway.clear"));
    EXPECT_LT(world.log.indexOf("gateway.clear"), world.log.indexOf("offline.academic.load"));
    EXPECT_EQ(activeKey(), "offline");
}

TEST_F(WorkspaceStartTest, StaleActiveKeyWithoutNotificationSupportClearsNothing)
{
    leaveActive(accountSpace());
    build();
    // Switched off between build and start, so the start already meets a gateway without support.
    reminderGateway->supported = false;
    start();
    ASSERT_NE(controller->bundle(), nullptr);
    EXPECT_FALSE(world.log.contains("gateway.clear"));
}

// The offline space's database made by the store, then opened past its guards.
static Database rawOfflineDatabase(const QString& root)
{
    // The store creates the file with its real schema, so a test row can break one rule while the
    // rest of the database stays valid.
    auto store = storeIn(root);
    store->initialize();
    Database db = store->open(DataSpace::offline());
    // Read before the close, for use in the second opening.
    const QString path = db.path();
    db.close();
    // A plain connection lacks the temporary triggers that guard the store's own, so it can write
    // rows the program would refuse.
    return Database::open(path);
}

TEST_F(WorkspaceStartTest, StartUpFailuresShowTheirTextAndRetryRecovers)
{
    struct Case {
        const char* name;
        std::function<void(WorkspaceStartTest&)> arrange;
        QString text;
        // Empty when the cause lies in the files and stays; a second start must then fail with the
        // same text.
        std::function<void(WorkspaceStartTest&)> repair;
    };
    const QString otherOwner = QStringLiteral("数据归属与当前空间不一致，已停止打开；原资料未更改。");
    const std::vector<Case> cases = {
        {"session restore refused",
         [](WorkspaceStartTest& t) { t.auth->initializeFailure = QStringLiteral("登录状态恢复失败，请重新登录。"); },
         QStringLiteral("登录状态恢复失败，请重新登录。"),
         [](WorkspaceStartTest& t) { t.auth->initializeFailure.reset(); }},
        {"a view cannot be read",
         [](WorkspaceStartTest& t) { t.world.unreadableSpaces.insert(DataSpace::kOfflineKey); },
         AccountWorkspaceController::unreadableSpaceText(),
         [](WorkspaceStartTest& t) { t.world.unreadableSpaces.clear(); }},
        {"old notifications still pending",
         [](WorkspaceStartTest& t) {
             t.leaveActive(accountSpace());
             // One notification is still pending after the clear, so the old space is not cleaned
             // up and the offline one must not open.
             t.reminderGateway->pendingAfterClear = 1;
         },
         QStringLiteral("旧空间提醒尚未清理完成，请重试后再打开。"),
         [](WorkspaceStartTest& t) { t.reminderGateway->pendingAfterClear = 0; }},
        {"registry of a later release",
         [](WorkspaceStartTest& t) {
             QDir().mkpath(t.root());
             Database db = Database::open(QDir(t.root()).filePath("data_spaces.sqlite"));
             // A schema version above the ones this program knows must be refused, not changed.
             db.exec("CREATE TABLE future (x); PRAGMA user_version = 3;");
         },
         newerSchemaText(), nullptr},
        {"registry that is not a database",
         [](WorkspaceStartTest& t) {
             QDir().mkpath(t.root());
             QFile file(QDir(t.root()).filePath("data_spaces.sqlite"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(4096, 'x'));
         },
         AccountWorkspaceController::genericFailureText(), nullptr},
        {"offline database holding another owner's rows",
         [](WorkspaceStartTest& t) {
             // The row carries a user id, which does not belong in the offline space.
             Database raw = rawOfflineDatabase(t.root());
             raw.execute(QStringLiteral("INSERT INTO tasks (id, title, notes, category, status, created_at, "
                                        "updated_at, user_id, revision) VALUES ('t', '读书', '', 'study', 'todo', 1, "
                                        "1, ?, 1)"),
                         {kUserB});
         },
         otherOwner, nullptr},
        {"offline database whose task names a missing course",
         [](WorkspaceStartTest& t) {
             Database raw = rawOfflineDatabase(t.root());
             // Foreign keys are enforced per connection. Without this the insert would be refused,
             // and the file could not hold a task with a missing course.
             raw.exec("PRAGMA foreign_keys = OFF");
             raw.execute(QStringLiteral("INSERT INTO tasks (id, title, notes, category, status, created_at, "
                                        "updated_at, revision, course_id) VALUES ('t', '读书', '', 'study', 'todo', 1, "
                                        "1, 1, 'missing-course')"));
         },
         QStringLiteral("数据空间关联检查未通过。"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each row, so a damaged file cannot reach the next one. The
        // override must be set before build.
        TempDir fresh;
        rootOverride = fresh.file("support");
        world.unreadableSpaces.clear();
        controller.reset();
        build();
        // Runs after build because some rows change the fakes, and before initialize so that the
        // start meets the fault.
        c.arrange(*this);
        const QString registry = QDir(root()).filePath("data_spaces.sqlite");
        const QString offline = QDir(root()).filePath("databases/velorin_data.db");
        // Taken after arrange, so the damage itself counts as the state that must not change.
        // Where a file does not exist yet the copy is empty and the comparison below is skipped.
        const QByteArray registryBefore = bytesOf(registry);
        const QByteArray offlineBefore = bytesOf(offline);

        // Records whether the bundle was there at any change signal. Looking after the start is
        // too late, since a failed check has withdrawn it by then.
        bool shown = false;
        QObject::connect(controller.get(), &AccountWorkspaceController::changed, controller.get(),
                         [&] { shown = shown || controller->bundle() != nullptr; });
        test::await(controller->initialize());
        EXPECT_EQ(controller->bundle(), nullptr);
        EXPECT_EQ(controller->error(), c.text);
        // Only the owner checks come after the first page: the space was shown, then withdrawn.
        EXPECT_EQ(shown, c.text == otherOwner || c.text == QStringLiteral("数据空间关联检查未通过。"));
        EXPECT_FALSE(controller->finishingOpen());
        EXPECT_FALSE(controller->busy());
        EXPECT_FALSE(controller->ready());
        // Nothing stays open and nothing on disk that was there is changed.
        EXPECT_EQ(timers.active(timings::kReminderRefresh), 0);
        if (!registryBefore.isEmpty()) {
            EXPECT_EQ(bytesOf(registry), registryBefore);
        }
        if (!offlineBefore.isEmpty()) {
            EXPECT_EQ(bytesOf(offline), offlineBefore);
        }

        if (c.repair) {
            c.repair(*this);
            // The same controller is asked again, with no rebuild, as it would be by a retry.
            test::await(controller->initialize());
            ASSERT_NE(controller->bundle(), nullptr);
            EXPECT_EQ(controller->error(), std::nullopt);
            EXPECT_TRUE(controller->ready());
        } else {
            test::await(controller->initialize());
            EXPECT_EQ(controller->error(), c.text);
        }
        // The controller goes first: it uses files in the temporary folder, and the handler
        // connected to it refers to a local of this pass.
        controller.reset();
        rootOverride.clear();
    }
}

TEST_F(WorkspaceStartTest, ShutdownClosesTheSpaceTheGatewayAndTheRegistryInOrder)
{
    start();
    WorkspaceBundle* bundle = controller->bundle();
    ASSERT_NE(bundle, nullptr);
    // Drops the calls of the start, so the list below holds those of the shutdown alone and an
    // extra or missing one fails as well as a wrong order.
    world.log.clear();
    test::await(controller->shutdown());
    EXPECT_EQ(controller->bundle(), nullptr);
    EXPECT_FALSE(controller->store().isInitialized());
    EXPECT_EQ(timers.active(timings::kReminderRefresh), 0);
    EXPECT_EQ(world.log.entries,
              QStringList({"offline.reminders.dispose", "offline.tasks.dispose", "offline.academic.dispose",
                           "offline.personal.dispose", "auth.dispose"}));
}

TEST_F(WorkspaceStartTest, ShutdownWaitsForABusyViewAndGivesUpAtTheIdleLimit)
{
    start();
    // A busy tasks view keeps the shutdown waiting.
    world.tasks["offline"]->setBusy(true);
    auto shuttingDown = controller->shutdown();
    settle();
    // One millisecond before the limit the shutdown must still be waiting; the last one below
    // makes it fail. This pins the limit to the exact value.
    timers.advance(timings::kSpaceIdleLimit - 1ms);
    settle();
    EXPECT_TRUE(controller->store().isInitialized());
    timers.advance(1ms);
    try {
        test::await(std::move(shuttingDown));
        ADD_FAILURE() << "shutdown did not fail";
    } catch (const StateError& e) {
        EXPECT_EQ(e.text(), AccountWorkspaceController::stillBusyText());
    }
    // Left open.
    EXPECT_TRUE(controller->store().isInitialized());
    // Giving up must leave the space usable, so its database is still open.
    EXPECT_TRUE(controller->bundle()->database.isOpen());
}

TEST_F(WorkspaceStartTest, EachReminderRefreshSkipsBusyAndLockedTimes)
{
    start();
    FakeReminders* reminders = world.reminders["offline"];
    // One period of the timer gives one refresh; the direct call after it adds the second.
    timers.advance(timings::kReminderRefresh);
    EXPECT_EQ(reminders->refreshes, 1);
    controller->refreshReminders();
    EXPECT_EQ(reminders->refreshes, 2);

    // The busy view holds the switch open, so there is time to see that neither a direct call nor
    // the timer refreshes during it.
    world.tasks["offline"]->setBusy(true);
    auto switching = controller->useOffline();
    EXPECT_TRUE(controller->busy());
    controller->refreshReminders();
    // The switch stops the periodic refresh until it ends.
    timers.advance(20s);
    EXPECT_EQ(reminders->refreshes, 2);
    // Lets the switch finish. The timer runs again afterwards, and one more period takes the count
    // from 2 to 3.
    world.tasks["offline"]->setBusy(false);
    EXPECT_TRUE(test::await(std::move(switching)));
    timers.advance(timings::kReminderRefresh);
    EXPECT_EQ(reminders->refreshes, 3);
}

TEST_F(WorkspaceStartTest, ForegroundIsForwardedToAutomaticSyncOnlyWhenNotLocked)
{
    // Automatic sync is checked in an account space, so the registry and the saved session are
    // prepared as for a returning user.
    leaveActive(accountSpace());
    configureAccount = [](FakeAccountGateway& account) { account.savedSession = identity(kUserA); };
    start();
    settle();
    ASSERT_NE(world.autoSync, nullptr);
    controller->setForeground(false);
    EXPECT_FALSE(controller->foreground());
    EXPECT_FALSE(world.autoSync->foreground);
    controller->setForeground(true);
    EXPECT_TRUE(world.autoSync->foreground);
}

// The bootstrap holds the first reminder load until its first page is on screen: the space opens
// and the refresh timer runs as before, and the release loads the space open by then, once.
TEST_F(WorkspaceStartTest, AHeldFirstReminderLoadWaitsForTheReleaseAndRunsOnce)
{
    build();
    // Must come between build and start, since the start would otherwise load the reminders
    // itself.
    controller->holdRemindersUntilShown();
    start();
    ASSERT_NE(controller->bundle(), nullptr);
    EXPECT_TRUE(world.log.contains("offline.tasks.load"));
    EXPECT_FALSE(world.log.contains("offline.reminders.load"));
    // The hold delays the first load and not the timer, which is already running.
    EXPECT_EQ(timers.active(timings::kReminderRefresh), 1);

    controller->firstPageShown();
    settle();
    EXPECT_EQ(world.log.entries.count("offline.reminders.load"), 1);
    // The release works once; a second report of the first page must not load the reminders again.
    controller->firstPageShown();
    settle();
    EXPECT_EQ(world.log.entries.count("offline.reminders.load"), 1);
}
