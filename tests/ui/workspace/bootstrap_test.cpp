/*
 * Runs the app's root view on fake services and follows it from the first start to closing: start
 * notice, welcome, a space's first page, the busy, locked and reload states, navigation safety and
 * shutdown. A test sets configureAccount or failStore, calls open(), and from then on steers the
 * run through the shared world, the manual timers and env. Much of the work ends in the event
 * loop, so steps are followed by waitFor() or flush() before the state is read. The last two tests
 * drive the navigation observer and the page stack on their own.
 */
#include "application/workspace/account_workspace_controller.h"
#include "support/async.h"
#include "support/manual_timer_source.h"
#include "support/printers.h"
#include "support/temp_dir.h"
#include "support/workspace_fakes.h"
#include "ui/sync/auto_sync_navigation_observer.h"
#include "ui/widgets/page_stack.h"
#include "ui/shell/velorin_app.h"
#include "ui/shell/workspace_bootstrap.h"
#include "ui/updates/app_update_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;
using namespace std::chrono_literals;

namespace {

const QString kUserA = QStringLiteral("11111111-2222-4333-8444-555555555555");

void flush()
{
    QCoreApplication::processEvents();
    // processEvents() does not carry out deleteLater() requests here, so they are sent explicitly.
    // The pass before lets pending work make such requests, and the one after handles what the
    // deletions posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class BootstrapTest : public ::testing::Test {
public:
    // The folder stays the same for the whole test, so an open() after close() finds the data of
    // the first run, like a restart.
    QString root() const { return dir.file("support"); }

    // shown false builds the root view without putting it on screen.
    void open(bool shown = true)
    {
        auto environment = std::make_unique<FakeWorkspaceEnvironment>(world, root(), timers);
        // The test's own hook runs after the default account is set and can therefore override it.
        environment->configureAccount = [this](FakeAccountGateway& account) {
            account.accountOnService = identity(kUserA);
            if (configureAccount)
                configureAccount(account);
        };
        // Copied at this moment. Once the view is open, a test has to change env->failStore
        // instead, as the retry test does.
        environment->failStore = failStore;
        // Taken before the environment is moved into the app, which owns it from then on; this
        // pointer is only borrowed.
        env = environment.get();
        WorkspacePages pages = WorkspacePages::standIn();
        // Stands in for the real account page and records which way it was opened: true for
        // registering, false for signing in.
        pages.account = [this](AccountWorkspaceController&, bool signUp) {
            accountPagesOpened.append(signUp);
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("account-page"));
            return page;
        };
        app = std::make_unique<VelorinApp>(std::move(environment), pages);
        app->resize(1120, 780);
        if (shown)
            app->show();
        bootstrap = app->bootstrap();
        flush();
    }

    void close()
    {
        app.reset();
        // The environment went away with the app, so the borrowed pointer must not be kept.
        env = nullptr;
        flush();
    }

    // Null when the services could not be built, so tests that may meet that state check it before
    // use.
    AccountWorkspaceController* controller() const { return bootstrap->controller(); }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        // Pages of a discarded stack may still wait for deletion; take a visible one first.
        const auto all = bootstrap->findChildren<T*>(name);
        for (T* widget : all) {
            // Visibility is asked relative to the root view, so this also works while the window
            // itself is not on screen.
            if (widget->isVisibleTo(bootstrap))
                return widget;
        }
        // A hidden widget is still returned, which lets a test tell one that is hidden from one
        // that does not exist.
        return all.isEmpty() ? nullptr : all.first();
    }

    // False for a missing widget as well as for a hidden one; tests that need the difference use
    // find() or findChild().
    bool shows(const QString& name) const
    {
        QWidget* widget = find(name);
        return widget && widget->isVisibleTo(bootstrap);
    }

    QString textOf(const QString& name) const
    {
        auto* label = find<QLabel>(name);
        // The placeholder turns a missing label into a readable mismatch instead of a crash.
        return label ? label->text() : QStringLiteral("<missing>");
    }

    void click(const QString& name)
    {
        auto* button = find<QAbstractButton>(name);
        // A fatal assertion leaves this helper but not the test that called it, so the test goes
        // on to its next step.
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Events are processed while waiting, for at most three seconds, and the result says whether
    // the condition came true.
    bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 3000); }

    bool welcomeShown() { return shows(QStringLiteral("welcome-screen")); }
    bool spacePageShown() { return shows(QStringLiteral("space-page")); }

    void leaveWelcome()
    {
        // The welcome is visible before input is let through, so waiting for the page alone would
        // have the click held back.
        ASSERT_TRUE(waitFor([&] { return welcomeShown() && !bootstrap->inputHeld(); }));
        click(QStringLiteral("welcome-offline"));
        ASSERT_TRUE(waitFor([&] { return spacePageShown() && !controller()->busy(); }));
        flush();
    }

    // Members are destroyed in reverse order. The folder, the world and the timers stand before
    // app because the app still uses them while it shuts down.
    TempDir dir;
    WorkspaceWorld world;
    ManualTimerSource timers;
    // Read during open(), so it has to be set before that call.
    std::function<void(FakeAccountGateway&)> configureAccount;
    bool failStore = false;
    FakeWorkspaceEnvironment* env = nullptr;
    QList<bool> accountPagesOpened;
    std::unique_ptr<VelorinApp> app;
    WorkspaceBootstrap* bootstrap = nullptr;
};

} // namespace

TEST_F(BootstrapTest, FirstStartShowsLoadingThenTheWelcomeAndLeavingItReplacesTheStack)
{
    // The closed gate stops the account's initialization, which keeps the loading state in place
    // long enough to look at it.
    auto gate = std::make_shared<Gate>();
    configureAccount = [gate](FakeAccountGateway& account) { account.initializeGate = gate; };
    open();
    EXPECT_TRUE(shows("start-notice-loading"));
    EXPECT_FALSE(shows("start-notice-text"));
    ASSERT_NE(controller(), nullptr);
    EXPECT_TRUE(controller()->busy());

    gate->open();
    ASSERT_TRUE(waitFor([&] { return welcomeShown() && !bootstrap->inputHeld(); }));
    EXPECT_FALSE(shows("start-notice"));
    PageStack* first = bootstrap->pageStack();
    EXPECT_EQ(first->depth(), 1);
    EXPECT_EQ(textOf("welcome-title"), "欢迎使用 Velorin");

    click("welcome-offline");
    ASSERT_TRUE(waitFor([&] { return spacePageShown() && !controller()->busy(); }));
    // The generation starts at 0 and goes up when a newly opened space replaces the view. The page
    // stack is replaced with it, so no way back to the welcome is left.
    EXPECT_EQ(controller()->viewGeneration(), 1);
    EXPECT_FALSE(controller()->needsWelcome());
    EXPECT_NE(bootstrap->pageStack(), first);
    EXPECT_EQ(bootstrap->pageStack()->depth(), 1);
    flush();
    // findChild() finds hidden widgets too, so null means that the welcome has been deleted and
    // not merely covered.
    EXPECT_EQ(bootstrap->findChild<QWidget*>("welcome-screen"), nullptr);

    // A restart goes straight past the welcome screen.
    close();
    // Drops the gate, so the second start runs through without being stopped.
    configureAccount = nullptr;
    open();
    ASSERT_TRUE(waitFor([&] { return spacePageShown() && !controller()->busy(); }));
    EXPECT_FALSE(shows("welcome-screen"));
}

// The start's path sets no style sheet: neither the program nor a widget of the start notice,
// the welcome or the space's first page (the looks come from the planner's style).
TEST_F(BootstrapTest, TheStartSetsNoStyleSheetOnTheWayToTheFirstPage)
{
    // Collects names instead of a yes or no, so that a failed comparison with the empty list shows
    // which widgets carry a style sheet.
    const auto sheets = [this] {
        QStringList found;
        for (const QWidget* widget : app->findChildren<QWidget*>()) {
            if (!widget->styleSheet().isEmpty())
                found.append(widget->objectName());
        }
        return found;
    };
    auto gate = std::make_shared<Gate>();
    configureAccount = [gate](FakeAccountGateway& account) { account.initializeGate = gate; };
    open();
    EXPECT_EQ(sheets(), QStringList()) << "the start notice";
    gate->open();
    ASSERT_TRUE(waitFor([&] { return welcomeShown() && !bootstrap->inputHeld(); }));
    EXPECT_EQ(sheets(), QStringList()) << "the welcome";
    click("welcome-offline");
    ASSERT_TRUE(waitFor([&] { return spacePageShown() && !controller()->busy(); }));
    flush();
    EXPECT_EQ(sheets(), QStringList()) << "the space's first page";
    // The application's own sheet belongs to no widget and would be missed by the search above.
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

// The start's first page is up before its space's owner checks have run: it looks ready, holds
// what is done in it until they have ended, and then delivers it.
TEST_F(BootstrapTest, TheStartsFirstPageHoldsInputUntilItsSpaceIsCheckedThenDeliversIt)
{
    // Holding the start back gives time to connect to the controller before the welcome appears.
    auto gate = std::make_shared<Gate>();
    configureAccount = [gate](FakeAccountGateway& account) { account.initializeGate = gate; };
    open();
    ASSERT_NE(controller(), nullptr);
    bool clicked = false;
    bool heldAtFirstPage = false;
    bool stillOnWelcome = false;
    // The state between the first page and the end of the checks is short. Acting inside the
    // changed signal catches it, where polling could come too late.
    QObject::connect(controller(), &AccountWorkspaceController::changed, bootstrap, [&] {
        if (clicked || !welcomeShown())
            return;
        // Set before the click, because the click may cause further changed signals that lead back
        // into this handler.
        clicked = true;
        heldAtFirstPage = bootstrap->inputHeld() && controller()->finishingOpen();
        EXPECT_TRUE(find("welcome-offline")->isEnabled());
        // The page must look ready although input is held, so no busy layer may show.
        EXPECT_FALSE(shows("busy-layer"));
        click(QStringLiteral("welcome-offline"));
        // Read directly after the click: the welcome still being needed while input is held shows
        // that the click was kept and not carried out.
        stillOnWelcome = controller()->needsWelcome() && bootstrap->inputHeld();
    });
    gate->open();
    // The click made while the checks ran leaves the welcome once they have ended.
    ASSERT_TRUE(waitFor([&] { return spacePageShown() && !controller()->busy(); }));
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(heldAtFirstPage);
    EXPECT_TRUE(stillOnWelcome) << "the click ran before the checks ended";
    EXPECT_FALSE(bootstrap->inputHeld());
    EXPECT_FALSE(controller()->needsWelcome());
}

// A space refused by its owner checks after its first page was shown takes that page down again:
// the start notice says why, with 重试, and no page of the space is left. What was done on that
// page meanwhile goes with it: a held Space does not press 重试 instead.
TEST_F(BootstrapTest, ASpaceRefusedAfterItsFirstPageShowsTheChecksSentence)
{
    {
        // Prepares an offline space on disk before the app starts. The block's end releases the
        // store, so the app opens the folder afresh.
        auto store = storeIn(root());
        store->initialize();
        Database db = store->open(DataSpace::offline());
        // The path is kept so that the file can be opened again directly, without going through
        // the store.
        const QString path = db.path();
        db.close();
        Database raw = Database::open(path);
        // The row names an owner although it lies in the offline space. That contradiction is what
        // the owner checks refuse.
        raw.execute(QStringLiteral("INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, "
                                   "user_id, revision) VALUES ('t', '读书', '', 'study', 'todo', 1, 1, ?, 1)"),
                    {QStringLiteral("99999999-2222-4333-8444-555555555555")});
    }
    auto gate = std::make_shared<Gate>();
    configureAccount = [gate](FakeAccountGateway& account) { account.initializeGate = gate; };
    bool pressed = false;
    open();
    QObject::connect(controller(), &AccountWorkspaceController::changed, bootstrap, [&] {
        // Acts once, and only in the stretch where the welcome is up and its input is still held.
        if (pressed || !welcomeShown() || !bootstrap->inputHeld())
            return;
        pressed = true;
        click(QStringLiteral("welcome-offline"));
        QTest::keyClick(find("welcome-offline"), Qt::Key_Space);
    });
    gate->open();
    ASSERT_TRUE(waitFor([&] { return shows("start-notice-text"); }));
    EXPECT_TRUE(pressed);
    // Long enough for held events to have been given again.
    QTest::qWait(50);
    EXPECT_EQ(textOf("start-notice-text"), "数据归属与当前空间不一致，已停止打开；原资料未更改。");
    EXPECT_TRUE(find<QAbstractButton>("start-notice-retry")->isEnabled());
    // A cursor set for the waiting time must not stay behind on the notice, where the user has to
    // press a button.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // A refused space leaves no stack at all, unlike a locked one, whose pages are just hidden.
    EXPECT_EQ(bootstrap->pageStack(), nullptr);
    EXPECT_FALSE(bootstrap->inputHeld());
    // Deletion of the page is deferred, so it has to run before its absence can be checked.
    flush();
    EXPECT_EQ(bootstrap->findChild<QWidget*>("welcome-screen"), nullptr);
    // The data of the refused space must be let go together with its page.
    EXPECT_EQ(controller()->bundle(), nullptr);
}

TEST_F(BootstrapTest, WithoutAccountServiceTheWelcomeSaysSoAndOffersNoSignIn)
{
    configureAccount = [](FakeAccountGateway& account) { account.configured = false; };
    open();
    ASSERT_TRUE(waitFor([&] { return welcomeShown() && !bootstrap->inputHeld(); }));
    EXPECT_TRUE(shows("welcome-no-account"));
    EXPECT_EQ(textOf("welcome-no-account"), "此版本未配置账号服务，你仍可使用完整的本机日程功能。");
    // Null and not just hidden: without an account service the two buttons are never built.
    EXPECT_EQ(find("welcome-register"), nullptr);
    EXPECT_EQ(find("welcome-login"), nullptr);
    EXPECT_TRUE(shows("welcome-offline"));
    leaveWelcome();
}

TEST_F(BootstrapTest, WelcomeOpensAccountAndAboutPagesAboveItselfAndBackReturns)
{
    open();
    ASSERT_TRUE(waitFor([&] { return welcomeShown() && !bootstrap->inputHeld(); }));
    EXPECT_FALSE(shows("welcome-no-account"));
    auto* registerButton = find<QAbstractButton>("welcome-register");
    ASSERT_NE(registerButton, nullptr);
    EXPECT_EQ(registerButton->text(), "注册账号");
    EXPECT_EQ(registerButton->accessibleName(), "注册账号");
    EXPECT_EQ(find<QAbstractButton>("welcome-login")->text(), "已有账号，登录");
    EXPECT_EQ(find<QAbstractButton>("welcome-offline")->text(), "暂不登录，仅本机使用");

    click("welcome-register");
    // The account page lies on the welcome, which stays below it at depth 1 and is shown again by
    // going back.
    EXPECT_EQ(bootstrap->pageStack()->depth(), 2);
    EXPECT_TRUE(shows("account-page"));
    // True means that a page was popped; further down the same call returns false on the lone
    // first page.
    EXPECT_TRUE(bootstrap->handleBack());
    EXPECT_TRUE(welcomeShown());
    click("welcome-login");
    // One entry for each visit in order, first registering and then signing in.
    EXPECT_EQ(accountPagesOpened, (QList<bool>{true, false}));
    EXPECT_TRUE(bootstrap->handleBack());

    click("welcome-about");
    EXPECT_TRUE(shows("about-page"));
    click("page-back");
    EXPECT_TRUE(welcomeShown());
    // The first page itself cannot be popped.
    EXPECT_FALSE(bootstrap->handleBack());
    // Refusing to go back must not count as leaving the welcome.
    EXPECT_TRUE(controller()->needsWelcome());
}

TEST_F(BootstrapTest, WelcomeShowsTheWorkspaceErrorBelowItsButtons)
{
    open();
    ASSERT_TRUE(waitFor([&] { return welcomeShown() && !bootstrap->inputHeld(); }));
    EXPECT_FALSE(shows("welcome-error"));
    // A registry that cannot be written keeps the welcome screen and says why.
    controller()->store().registry().exec("CREATE TRIGGER no_welcome BEFORE UPDATE ON state BEGIN "
                                          "SELECT RAISE(ABORT, 'read only'); END;");
    click("welcome-offline");
    ASSERT_TRUE(waitFor([&] { return shows("welcome-error") && !controller()->busy(); }));
    EXPECT_EQ(textOf("welcome-error"), "操作未完成，已有资料已保留，请重试。");
    EXPECT_TRUE(welcomeShown());
    // The failed step opens no new view, so the generation stays at 0 and the welcome with its
    // message is kept.
    EXPECT_EQ(controller()->viewGeneration(), 0);
}

TEST_F(BootstrapTest, FailureToBuildTheServicesOffersRetry)
{
    failStore = true;
    open();
    ASSERT_TRUE(waitFor([&] { return shows("start-notice-text"); }));
    EXPECT_EQ(textOf("start-notice-text"), "暂时无法打开本地数据，已有资料已保留。");
    // The failure comes before a controller exists, so the notice has to bring its own text and
    // its own retry.
    EXPECT_EQ(controller(), nullptr);
    auto* retry = find<QAbstractButton>("start-notice-retry");
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isEnabled());
    EXPECT_EQ(retry->text(), "重试");

    // The cause is removed first, so the retry builds the services anew and gets as far as the
    // welcome.
    env->failStore = false;
    click("start-notice-retry");
    ASSERT_TRUE(waitFor([&] { return welcomeShown() && !bootstrap->inputHeld(); }));
}

TEST_F(BootstrapTest, FailedStartShowsTheControllersErrorAndRetryRunsInitializeAgain)
{
    configureAccount = [](FakeAccountGateway& account) {
        // Here the services and the controller exist, and it is the controller's own error text
        // that must reach the notice.
        account.initializeFailure = QStringLiteral("登录状态恢复失败，请重新登录。");
    };
    open();
    ASSERT_TRUE(waitFor([&] { return shows("start-notice-text"); }));
    EXPECT_EQ(textOf("start-notice-text"), "登录状态恢复失败，请重新登录。");
    EXPECT_TRUE(find<QAbstractButton>("start-notice-retry")->isEnabled());

    // Cleared on the gateway already in use, so the next initialization succeeds.
    env->auth->initializeFailure.reset();
    click("start-notice-retry");
    ASSERT_TRUE(waitFor([&] { return welcomeShown() && !bootstrap->inputHeld(); }));
}

TEST_F(BootstrapTest, BusyLayerCoversThePagesAndBlocksInputAndBack)
{
    open();
    leaveWelcome();
    // A second page gives the test a back button to aim at and a depth that a wrongly accepted
    // back would change.
    bootstrap->pageStack()->push(WorkspacePages::standIn().about());
    flush();
    // Busy tasks keep the switch of spaces from finishing, so the busy layer stays up while it is
    // examined.
    world.tasks["offline"]->setBusy(true);
    // Kept and not awaited yet. Waiting here would block, since the tasks are released further
    // down.
    auto switching = controller()->useOffline();
    flush();
    ASSERT_TRUE(controller()->busy());
    EXPECT_TRUE(shows("busy-layer"));
    EXPECT_EQ(textOf("busy-text"), "正在处理，请稍候…");
    EXPECT_FALSE(bootstrap->pageStack()->isEnabled());
    // What sits under the pointer is the barrier, not the page.
    auto* back = find<QAbstractButton>("page-back");
    ASSERT_NE(back, nullptr);
    // childAt() expects coordinates of the root view, while the button's centre is given in its
    // own.
    const QPoint centre = back->mapTo(bootstrap, back->rect().center());
    QWidget* hit = bootstrap->childAt(centre);
    ASSERT_NE(hit, nullptr);
    // The point may meet the layer itself or something drawn on it; both keep the page out of
    // reach.
    EXPECT_TRUE(hit == find("busy-layer") || find("busy-layer")->isAncestorOf(hit));
    // Going back is refused while busy, even though a page is there to pop, and the depth stays at
    // 2.
    EXPECT_FALSE(bootstrap->handleBack());
    EXPECT_EQ(bootstrap->pageStack()->depth(), 2);

    world.tasks["offline"]->setBusy(false);
    // With the tasks free, the switch that was started above can end, and its result is collected
    // here.
    EXPECT_TRUE(test::await(std::move(switching)));
    flush();
    EXPECT_FALSE(shows("busy-layer"));
    EXPECT_TRUE(bootstrap->pageStack()->isEnabled());
    EXPECT_TRUE(bootstrap->handleBack());
    EXPECT_EQ(bootstrap->pageStack()->depth(), 1);
}

TEST_F(BootstrapTest, LockedWorkspaceHidesThePagesBehindItsNotice)
{
    open();
    leaveWelcome();
    // The closing routine below reads this by reference, so the same routine fails first and
    // succeeds after the flag is turned.
    bool windowsClose = false;
    controller()->setCloseFileUi([&windowsClose]() -> QCoro::Task<> {
        if (!windowsClose)
            throw std::runtime_error("preview open");
        co_return;
    });
    EXPECT_FALSE(test::await(controller()->useOffline()));
    flush();
    EXPECT_TRUE(controller()->locked());
    // Locked pages are hidden, not just disabled, so nothing of the space can be read behind the
    // notice.
    EXPECT_FALSE(bootstrap->pageStack()->isVisible());
    EXPECT_TRUE(shows("locked-notice"));
    EXPECT_EQ(textOf("locked-notice-text"), AccountWorkspaceController::fileWindowsText());
    EXPECT_TRUE(find<QAbstractButton>("locked-notice-retry")->isEnabled());

    windowsClose = true;
    // The retry runs the closing again, which now succeeds and lifts the lock.
    click("locked-notice-retry");
    ASSERT_TRUE(waitFor([&] { return !controller()->locked() && !controller()->busy(); }));
    flush();
    EXPECT_FALSE(shows("locked-notice"));
    EXPECT_TRUE(bootstrap->pageStack()->isVisible());
}

TEST_F(BootstrapTest, LockedNoticeWithoutErrorExplainsTheLoginChange)
{
    {
        // Makes the account's space exist and be the active one before the start. Together with
        // the saved session it lets the app pass the welcome and open that space directly.
        auto store = storeIn(root());
        store->initialize();
        store->open(DataSpace(identity(kUserA)));
        store->setActive(DataSpace(identity(kUserA)));
    }
    configureAccount = [](FakeAccountGateway& account) { account.savedSession = identity(kUserA); };
    open();
    ASSERT_TRUE(waitFor([&] { return spacePageShown() && !controller()->busy(); }));
    // The session ends while an operation runs: locked until that operation is over.
    world.tasks[DataSpace(identity(kUserA)).key()]->setBusy(true);
    // This operation waits for the busy tasks, so the session can end in the middle of it.
    auto waiting = controller()->loadCloudSync();
    flush();
    // An empty session is how the fake service reports that the user is signed out.
    env->auth->publish(std::nullopt);
    flush();
    EXPECT_TRUE(shows("locked-notice"));
    EXPECT_EQ(textOf("locked-notice-text"), "登录状态已变化。请重试以清理旧空间提醒并返回仅本机空间。");
    // Retrying has to wait for the running operation, so the button is there but disabled, under
    // the busy layer.
    EXPECT_FALSE(find<QAbstractButton>("locked-notice-retry")->isEnabled());
    EXPECT_TRUE(shows("busy-layer"));

    world.tasks[DataSpace(identity(kUserA)).key()]->setBusy(false);
    // Only the end of the operation matters here, so its result is not checked.
    test::await(std::move(waiting));
    // The return to the offline space comes without a press on the retry button, as soon as the
    // operation is over.
    ASSERT_TRUE(waitFor([&] { return controller()->bundle()->space.isOffline() && !controller()->busy(); }));
    flush();
    EXPECT_FALSE(shows("locked-notice"));
}

TEST_F(BootstrapTest, ReloadNoticeAfterAFailedCloudReloadRetriesTheReading)
{
    const DataSpace account(identity(kUserA));
    {
        auto store = storeIn(root());
        store->initialize();
        store->open(account);
        store->setActive(account);
    }
    configureAccount = [](FakeAccountGateway& account) { account.savedSession = identity(kUserA); };
    open();
    ASSERT_TRUE(waitFor([&] { return spacePageShown() && !controller()->busy(); }));
    // Lets the first page stand for the half second after which navigation counts as safe; the
    // assertion below relies on it.
    timers.advance(500ms);
    flush();
    controller()->setAutoSyncHomeSafe(true);
    ASSERT_TRUE(controller()->navigationSafe());
    // The failure is switched on while the cloud data is being written. Saving thus succeeds and
    // the reading that follows fails, which is the mixed state this notice is for.
    world.cloud[account.key()]->writeCloudData = [&] { world.tasks[account.key()]->failLoads = true; };
    test::await(world.autoSync->run());
    flush();
    EXPECT_TRUE(shows("reload-notice"));
    EXPECT_EQ(textOf("reload-notice-text"),
              "云端资料已保存到本机，但页面读取未完成。请重试读取；在成功前暂不能编辑，已有资料保持不变。");
    // The pages are disabled and not hidden: old content may be looked at, but editing it would
    // work on data that is out of date.
    EXPECT_FALSE(bootstrap->pageStack()->isEnabled());

    // Must come before the click, or the repeated reading would fail again and the notice would
    // stay.
    world.tasks[account.key()]->failLoads = false;
    click("reload-notice-retry");
    ASSERT_TRUE(waitFor([&] { return !controller()->reloadPending() && !controller()->busy(); }));
    flush();
    EXPECT_FALSE(shows("reload-notice"));
    EXPECT_TRUE(bootstrap->pageStack()->isEnabled());
}

TEST_F(BootstrapTest, NavigationIsSafeOnlyAfterTheFirstPageAloneShowedForHalfASecond)
{
    open();
    leaveWelcome();
    AccountWorkspaceController* workspace = controller();
    EXPECT_FALSE(workspace->navigationSafe());
    // The timers move by hand, so the border can be met exactly: 499 ms is not enough, and 1 ms
    // more makes the 500.
    timers.advance(499ms);
    EXPECT_FALSE(workspace->navigationSafe());
    timers.advance(1ms);
    EXPECT_TRUE(workspace->navigationSafe());

    bootstrap->pageStack()->push(WorkspacePages::standIn().about());
    EXPECT_FALSE(workspace->navigationSafe());
    timers.advance(1000ms);
    EXPECT_FALSE(workspace->navigationSafe());
    EXPECT_TRUE(bootstrap->handleBack());
    // Coming back starts a new half second; the safe state from before the push does not return by
    // itself.
    EXPECT_FALSE(workspace->navigationSafe());
    timers.advance(300ms);
    bootstrap->pageStack()->push(WorkspacePages::standIn().about());
    // Opening and leaving a page throws away the 300 ms gathered so far. After 300 more, 600 ms
    // have passed in all but only 300 since the return, so it is still unsafe; the last 200
    // complete the 500.
    bootstrap->handleBack();
    timers.advance(300ms);
    EXPECT_FALSE(workspace->navigationSafe());
    timers.advance(200ms);
    EXPECT_TRUE(workspace->navigationSafe());
}

TEST_F(BootstrapTest, NewViewGenerationDiscardsEveryPushedPage)
{
    open();
    ASSERT_TRUE(waitFor([&] { return welcomeShown() && !bootstrap->inputHeld(); }));
    timers.advance(500ms);
    ASSERT_TRUE(controller()->navigationSafe());
    // The guarded pointer becomes null when the page is deleted, which is how its end is seen
    // below.
    QPointer<QWidget> about = WorkspacePages::standIn().about();
    bootstrap->pageStack()->push(about);
    AutoSyncNavigationObserver* oldObserver = bootstrap->observer();

    // Called on the controller directly, since the welcome's button is covered by the pushed page.
    EXPECT_TRUE(test::await(controller()->continueOfflineFromWelcome()));
    flush();
    EXPECT_TRUE(about.isNull());
    EXPECT_EQ(bootstrap->pageStack()->depth(), 1);
    EXPECT_TRUE(spacePageShown());
    // The observer belongs to one stack. A new one starts without the time the old one had
    // gathered, so safety needs another 500 ms.
    EXPECT_NE(bootstrap->observer(), oldObserver);
    EXPECT_FALSE(controller()->navigationSafe());
    timers.advance(500ms);
    EXPECT_TRUE(controller()->navigationSafe());
}

// A first import keeps the student on the page they started it from, with its notice.
TEST_F(BootstrapTest, AFirstImportKeepsThePushedPagesAndItsNotice)
{
    open();
    leaveWelcome();
    // Gives the offline space one task, so that the import has something to copy.
    controller()->bundle()->database.execute(
        "INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, revision) "
        "VALUES ('t1', '读书', '', 'study', 'todo', 1, 1, 1)");
    ASSERT_TRUE(test::await(controller()->signIn(QStringLiteral("a@example.com"), QStringLiteral("password-1"))));
    flush();
    ASSERT_FALSE(controller()->bundle()->space.isOffline());
    QPointer<QWidget> page = new QWidget;
    page->setObjectName(QStringLiteral("account-page"));
    bootstrap->pageStack()->push(page);
    flush();
    // Noted after signing in, because opening the account's space is allowed to replace the view
    // and the import is not.
    const int generation = controller()->viewGeneration();

    // The import takes two steps in this order, a preview of what would be copied and then its
    // confirmation.
    ASSERT_TRUE(test::await(controller()->previewOfflineCopy()));
    ASSERT_TRUE(test::await(controller()->confirmImport())) << controller()->error().value_or(QString()).toStdString();
    flush();
    // An unchanged generation means that the stack was not rebuilt, which is why the pushed page
    // is still alive.
    EXPECT_EQ(controller()->viewGeneration(), generation);
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(shows(QStringLiteral("account-page")));
    EXPECT_EQ(bootstrap->pageStack()->depth(), 2);
    EXPECT_EQ(controller()->notice(),
              QStringLiteral("资料已复制到当前账号的本机空间。原资料保留，尚未上传云端；提醒请按需要重新开启。"));
}

TEST_F(BootstrapTest, LifecycleChangesReachTheController)
{
    open();
    leaveWelcome();
    FakeReminders* reminders = world.reminders["offline"];
    // The start has already refreshed the reminders, so the checks count from here.
    const int refreshes = reminders->refreshes;
    // The signal is sent by hand, which makes the test independent of what the window system does
    // with the window.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(controller()->foreground());
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationHidden);
    EXPECT_FALSE(controller()->foreground());
    // Neither step into the background may refresh; only the return does, and exactly once.
    EXPECT_EQ(reminders->refreshes, refreshes);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(controller()->foreground());
    EXPECT_EQ(reminders->refreshes, refreshes + 1);
}

// The reminder agent is first asked, and the installed version read, once the first page is on
// screen; a window that is not drawn in time lets them go after three seconds, and only once.
TEST_F(BootstrapTest, TheReminderAgentAndTheUpdateCheckWaitForTheFirstPageOnScreen)
{
    // Both rounds share one folder and one world, so the log is emptied before each start.
    for (const bool drawn : {true, false}) {
        SCOPED_TRACE(drawn ? "drawn" : "never drawn");
        world.log.clear();
        open(false);
        ASSERT_TRUE(waitFor([&] { return controller() && controller()->bundle(); }));
        flush();
        auto* host = app->findChild<AppUpdateHost*>();
        ASSERT_NE(host, nullptr);
        // The space's views are read and the welcome built, but nothing is on screen yet; the
        // owner checks wait too.
        EXPECT_NE(find(QStringLiteral("welcome-screen")), nullptr);
        // This asks whether the page has been on screen, not whether it has been built, so it is
        // false although the welcome exists.
        EXPECT_FALSE(bootstrap->firstPageShown());
        EXPECT_TRUE(controller()->finishingOpen());
        EXPECT_FALSE(world.log.contains("offline.reminders.load"));
        EXPECT_EQ(host->updateController(), nullptr);

        if (drawn) {
            app->show();
            ASSERT_TRUE(waitFor([&] { return bootstrap->firstPageShown(); }));
        } else {
            // 2999 ms leave everything waiting, and the next one completes the three seconds.
            timers.advance(2999ms);
            flush();
            EXPECT_FALSE(bootstrap->firstPageShown());
            timers.advance(1ms);
            flush();
            EXPECT_TRUE(bootstrap->firstPageShown());
            // Showing the window after the time has run out is a second occasion to start the same
            // work; the count of 1 below proves that it is not used.
            app->show();
        }
        EXPECT_TRUE(waitFor([&] { return !controller()->busy() && !controller()->finishingOpen(); }));
        EXPECT_TRUE(waitFor([&] { return world.log.contains("offline.reminders.load"); }));
        EXPECT_TRUE(waitFor([&] { return host->updateController() != nullptr; }));
        // Lets a wrongly repeated load reach the log before the entries are counted.
        flush();
        EXPECT_EQ(world.log.entries.count("offline.reminders.load"), 1);
        close();
    }
}

TEST_F(BootstrapTest, ClosingTheViewShutsTheWorkspaceDown)
{
    open();
    ASSERT_TRUE(waitFor([&] { return welcomeShown() && !bootstrap->inputHeld(); }));
    // Guarded, because the controller is deleted during the shutdown and this pointer is read
    // afterwards.
    QPointer<AccountWorkspaceController> workspace = controller();
    close();
    EXPECT_TRUE(world.log.contains("auth.dispose"));
    EXPECT_TRUE(world.log.contains("offline.tasks.dispose"));
    // The controller may outlive the view until its shutdown has ended, so its deletion is waited
    // for.
    EXPECT_TRUE(waitFor([&] { return workspace.isNull(); }));
}

TEST(AutoSyncNavigationObserverTest, ReplacementsAndClosingFollowTheStack)
{
    ManualTimerSource timers;
    QList<bool> reports;
    AutoSyncNavigationObserver observer([&](bool safe) { reports.append(safe); }, timers);
    QWidget first;
    QWidget second;
    QWidget third;
    observer.pushed(&first);
    timers.advance(500ms);
    // A push reports unsafe at once, and safe when the page has stood alone for 500 ms.
    EXPECT_EQ(reports, (QList<bool>{false, true}));
    // Replacing a page that is not there adds the new one.
    observer.replaced(&second, &third);
    EXPECT_EQ(observer.routeCount(), 2);
    // The first argument is the page coming in and the second the one it replaces. After the call
    // above the routes are first and second; now third takes the place of second, so the count
    // stays at 2.
    observer.replaced(&third, &second);
    EXPECT_EQ(observer.routeCount(), 2);
    // Works because third is the page now held; with it gone, only first is left.
    observer.removed(&third);
    EXPECT_EQ(observer.routeCount(), 1);
    // Being back at one route starts the waiting time again, and closing must end it before it can
    // report safe.
    observer.close();
    timers.advance(1000ms);
    EXPECT_EQ(reports.last(), false);
    observer.pushed(&second);
    observer.popped(&second);
    timers.advance(1000ms);
    // The one safe report is from the beginning; neither the time after closing nor the later push
    // and pop adds another.
    EXPECT_EQ(reports.count(true), 1);
}

TEST(PageStackTest, PushedPagesAreAwaitedUntilTheyPop)
{
    auto stack = std::make_unique<PageStack>();
    stack->push(new QWidget);
    auto* page = new QWidget;
    // The result stays open until this page is popped, so it is kept here and awaited after the
    // pop.
    auto result = stack->pushForResult(page);
    EXPECT_EQ(stack->top(), page);
    EXPECT_TRUE(stack->pop(QStringLiteral("saved")));
    EXPECT_EQ(test::await(std::move(result)), QVariant(QStringLiteral("saved")));
    // The first page is never popped, and the refusal is reported as false.
    EXPECT_FALSE(stack->pop());

    auto abandoned = stack->pushForResult(new QWidget);
    stack.reset();
    // Destroying the stack ends the wait with an invalid value, so whoever awaits a page can tell
    // this from a result and is not left waiting.
    EXPECT_FALSE(test::await(std::move(abandoned)).isValid());
}
