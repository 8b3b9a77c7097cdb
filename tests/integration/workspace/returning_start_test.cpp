// The program started, closed and started again over the same space files, as a returning
// student meets it: the host's window and channels, the real space views, reminders, backup and
// inventory, the reminder agent on a private bus. Only the account service and the cloud sync
// are fakes. Every link of the home must open its working page on each start, after a switch of
// space too, and what is done on the first page before its space is open must still happen.
#include "application/reminders/plugin_reminder_gateway.h"
#include "application/reminders/reminder_controller.h"
#include "application/reminders/reminder_prompts.h"
#include "application/tasks/task_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "application/workspace/stand_in_services.h"
#include "application/workspace/workspace_environment.h"
#include "data/data_space_store.h"
#include "main_window.h"
#include "platform/clock.h"
#include "platform/file_dialogs.h"
#include "platform/timer_source.h"
#include "support/queued_dialogs.h"
#include "support/temp_dir.h"
#include "support/workspace_fakes.h"
#include "ui/home/home_screen.h"
#include "ui/shell/velorin_app.h"
#include "ui/shell/workspace_bootstrap.h"
#include "ui/widgets/page_stack.h"
#include "unit/reminders/agent_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

using namespace velorin;
using namespace velorin::test;

namespace {

// Runs the program's window several times over one set of space files and works it as a student
// would, by clicks and keys. Each start builds a window, an environment and a bus connection, and
// each quit waits for the workspace to shut down before the next start may open the same files.
// The temporary folder, the private bus and the reminder agent stay up across these starts, so
// what one start saved or queued is there for the next. The tests find controls by object name on
// the top page, and judge a page by its class name.
const QString kUser = QStringLiteral("11111111-2222-4333-8444-555555555555");

// Plain event processing can leave objects given to deleteLater() alive, so their deletion is sent
// explicitly; the last round handles what those deletions posted.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Consents without a dialog, which would otherwise hold up the test when reminders are switched
// on.
class AllowingPrompts final : public ReminderPrompts {
public:
    QCoro::Task<bool> askConsent() override { co_return true; }
    QCoro::Task<std::optional<NotificationPreferences>> editPreferences(NotificationPreferences) override
    {
        co_return std::nullopt;
    }
};

// The program's own parts; an account space's cloud sync is a fake (no backend here).
class ProgramParts final : public WorkspaceParts {
public:
    explicit ProgramParts(WorkspaceWorld& world) : world_(world) {}

    // Forwarded like the other parts below, except the cloud sync, so the spaces under test are
    // built by the same code the program uses.
    SpaceViews createViews(Database& database, const DataSpace& space, DataSpaceStore& store) override
    {
        return parts_.createViews(database, space, store);
    }
    std::unique_ptr<SpaceReminders> createReminders(const ReminderInputs& inputs) override
    {
        return parts_.createReminders(inputs);
    }
    std::unique_ptr<SpaceBackup> createBackup(Database& database, const DataSpace& space, DataSpaceStore& store) override
    {
        return parts_.createBackup(database, space, store);
    }
    // The callbacks go into the fake controller, which lets a faked sync still make the workspace
    // reload its space.
    CloudSyncParts createCloudSync(Database&, const AccountIdentity& identity, CloudApplyCallbacks callbacks) override
    {
        CloudSyncParts parts;
        // The sync state is made anew at each call, so nothing of it carries over from one opening
        // of an account space to the next.
        parts.repository = std::make_unique<FakeSyncMetadata>(std::make_shared<SyncState>());
        parts.controller = std::make_unique<FakeCloudSync>(identity.userId, world_.log, std::move(callbacks));
        return parts;
    }
    std::unique_ptr<SpaceController> createSyncPreparation(Database& database, SpaceBackup& backup) override
    {
        return parts_.createSyncPreparation(database, backup);
    }
    std::unique_ptr<AutoSyncControl> createAutoSync(const QString& settingsFile, AutoSyncRun run) override
    {
        return parts_.createAutoSync(settingsFile, std::move(run));
    }
    std::unique_ptr<SponsoredAiGateway> createSponsoredAiGateway(const AccountIdentity& identity) override
    {
        return parts_.createSponsoredAiGateway(identity);
    }

private:
    // Held by reference: the fixture's world has to outlive the window, which quit() sees to by
    // destroying the window first.
    WorkspaceWorld& world_;
    StandInWorkspaceParts parts_;
};

// Made once for each start. It takes a copy of the session, so a change of the fixture's session
// reaches the next start and not the running one.
class ProgramEnvironment final : public WorkspaceEnvironment {
public:
    ProgramEnvironment(WorkspaceWorld& world, QString root, QDBusConnection bus, std::optional<AccountIdentity> session)
        : world_(world), root_(std::move(root)), bus_(std::move(bus)), session_(std::move(session))
    {
    }

    // An empty session means that nobody is signed in at the start. The account on the service is
    // set in either case, so a later sign-in reaches the same user as a saved session does.
    std::unique_ptr<AccountAuthGateway> createAccountGateway() override
    {
        auto gateway = std::make_unique<FakeAccountGateway>(world_.log);
        gateway->savedSession = session_;
        gateway->accountOnService = identity(kUser);
        return gateway;
    }
    // The root is the same at each start, which is what makes the second one a returning start.
    std::unique_ptr<DataSpaceStore> createStore() override { return storeIn(root_); }
    // Uses the system's clock and timers, unlike the agent's hand-moved ones, so the tests take
    // their due times from the real time of day.
    std::unique_ptr<ReminderGateway> createReminderGateway() override
    {
        return std::make_unique<PluginReminderGateway>(bus_, QString(), SystemClock::instance(), TimerSource::system(),
                                                       std::make_shared<AllowingPrompts>());
    }
    std::unique_ptr<WorkspaceParts> createParts(AccountAuthGateway&) override
    {
        return std::make_unique<ProgramParts>(world_);
    }
    TimerSource& timers() override { return TimerSource::system(); }

private:
    WorkspaceWorld& world_;
    QString root_;
    QDBusConnection bus_;
    std::optional<AccountIdentity> session_;
};

// The key is the object name of the control to press on the home, the page the full class name,
// namespace included, that Qt's meta object reports.
struct Link {
    const char* key;
    const char* page;
};

// Each link of the home and the class of its working page (a stand-in has another).
const Link kLinks[] = {
    {"about-velorin", "velorin::AboutScreen"},
    {"account-space", "velorin::AccountScreen"},
    {"cloud-sync", "velorin::CloudSyncScreen"},
    {"reminder-settings", "velorin::ReminderSettingsScreen"},
    {"sync-preparation", "velorin::SyncPreparationScreen"},
    {"statistic-today", "velorin::TaskStatisticsScreen"},
    {"statistic-overdue", "velorin::TaskStatisticsScreen"},
    {"statistic-completedToday", "velorin::TaskStatisticsScreen"},
};

class ReturningStartTest : public ::testing::Test {
protected:
    // The agent is up before any window, so the first load of the reminders finds it on the bus.
    // The queued dialogs are installed here too, so a file dialog takes a prepared answer and does
    // not wait for a person.
    void SetUp() override
    {
        ASSERT_TRUE(bus.started()) << "dbus-daemon did not start";
        server = std::make_unique<FakeNotificationServer>(bus.connect());
        reminderAgent = std::make_unique<agent::ReminderAgent>(
            bus.connect(), agent::ReminderAgent::Options{dir.file(QStringLiteral("agent/queue.json")), 64}, agentClock,
            wake);
        ASSERT_EQ(await(reminderAgent->start()), agent::ReminderAgent::StartResult::started);
        FileDialogs::install(dialogs);
    }

    // Quits first, because a test can end with its window still open, and that window uses the
    // agent and the dialogs removed after it.
    void TearDown() override
    {
        quit();
        FileDialogs::install(nullptr);
        reminderAgent.reset();
        server.reset();
    }

    // Starts the program over the space files; onFirstPage runs once the first page is drawn.
    void start(std::function<void()> onFirstPage = {})
    {
        // Each start has its own connection, as a new process would, and quit() closes it.
        plannerBus = bus.connect();
        window = std::make_unique<host::MainWindow>();
        // The window is the parent and owns this widget, so the plain pointer is never deleted
        // here; the bootstrap kept below goes with it.
        auto* root = new VelorinApp(
            std::make_unique<ProgramEnvironment>(world, dir.file(QStringLiteral("support")), plannerBus, session),
            WorkspacePages::standIn(), window.get());
        window->setCentralWidget(root);
        bootstrap = root->bootstrap();
        // Connected before the window is shown, so the first page cannot be missed. With the
        // bootstrap as context, the connection ends when the bootstrap does.
        if (onFirstPage)
            QObject::connect(bootstrap, &WorkspaceBootstrap::firstPageReady, bootstrap, onFirstPage);
        window->show();
    }

    void quit()
    {
        // Makes a second call harmless: the teardown quits again after a test that already did.
        if (!window)
            return;
        // The reminders' first load talks to the agent; the planner's bus goes with the window.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                // With no controller, no open space or no reminders there is nothing to wait for.
                // A wait that runs out is not a failure here; the shutdown below is what gets
                // judged.
                const WorkspaceBundle* open = bootstrap->controller() ? workspace().bundle() : nullptr;
                ReminderController* loading = open && open->reminders ? open->reminders->controller() : nullptr;
                return !loading || (loading->loaded() && !loading->busy());
            },
            5000));
        // Taken before the window goes, since the bootstrap that knows the controller goes with
        // it. The pointer turns null once the controller is destroyed, and that is the sign that
        // the shutdown has ended.
        QPointer<AccountWorkspaceController> controller = bootstrap->controller();
        window.reset();
        bootstrap = nullptr;
        // The shutdown goes on after the window; the next start waits for it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller.isNull(); }, 10000)) << "the workspace did not shut down";
        settle();
        // Comes after the shutdown, which may still need the bus to reach the agent.
        if (plannerBus.isConnected())
            bus.disconnect(plannerBus);
        plannerBus = QDBusConnection(QString());
    }

    AccountWorkspaceController& workspace() const { return *bootstrap->controller(); }
    // Read afresh at each use, so it answers for the space open at that moment, after a switch or
    // reload too. It needs a running program with an open space.
    WorkspaceBundle& bundle() const { return *workspace().bundle(); }

    QWidget* top() const { return bootstrap && bootstrap->pageStack() ? bootstrap->pageStack()->top() : nullptr; }

    // Looks only at the top page, first at the page itself and then at its descendants, and passes
    // over hidden widgets of the same name. Editors in a window of their own are not found here;
    // the tests reach those as the active modal widget.
    QWidget* shown(const QString& name) const
    {
        QWidget* page = top();
        if (!page)
            return nullptr;
        if (page->objectName() == name && page->isVisible())
            return page;
        for (QWidget* widget : page->findChildren<QWidget*>(name)) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    }

    // The home is up, its space fully open.
    bool homeReady() const
    {
        // The null checks come first because workspace() dereferences the controller. The home
        // must also be the top page, so this is false while a linked page covers it.
        return bootstrap && bootstrap->controller() && workspace().bundle() && !workspace().busy()
               && !workspace().finishingOpen() && !bootstrap->inputHeld() && top()
               && top()->objectName() == QStringLiteral("home-screen") && top()->isVisible();
    }

    // Opens every link of the home in turn and checks that its working page shows.
    void checkEveryLink(const char* when)
    {
        SCOPED_TRACE(when);
        ASSERT_TRUE(QTest::qWaitFor([&] { return homeReady(); }, 10000));
        for (const Link& link : kLinks) {
            SCOPED_TRACE(link.key);
            const QString key = QLatin1String(link.key);
            // The offline space has no cloud sync to link to.
            if (key == QLatin1String("cloud-sync") && bundle().space.isOffline()) {
                // Its absence is the expected result; nothing is clicked.
                EXPECT_EQ(shown(key), nullptr);
                continue;
            }
            // The parts below the fold come after the page's first frame.
            static_cast<void>(QTest::qWaitFor([&] { return shown(key) != nullptr; }, 3000));
            // Looked up again after the wait. If that ran out this is null, and the assertion
            // below reports it under the link's name.
            QWidget* control = shown(key);
            ASSERT_NE(control, nullptr);
            QTest::mouseClick(control, Qt::LeftButton);
            // The home is the first page of the stack and the opened page the second.
            ASSERT_TRUE(QTest::qWaitFor([&] { return bootstrap->pageStack()->depth() == 2; }, 3000));
            EXPECT_STREQ(top()->metaObject()->className(), link.page);
            ASSERT_TRUE(bootstrap->handleBack());
            // The next link can be pressed only when the home is on top again and takes input.
            ASSERT_TRUE(QTest::qWaitFor([&] { return homeReady(); }, 3000));
        }
        // The courses of the space.
        QWidget* courses = shown(QStringLiteral("sidebar-courses"));
        ASSERT_NE(courses, nullptr);
        // The courses are a section within the home and not a page on the stack, so they are
        // checked by the section's name and need no step back.
        QTest::mouseClick(courses, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("home-section-courses")) != nullptr; }, 3000));
        // Goes back to the today section, so that the caller does not carry on from the courses.
        QTest::mouseClick(shown(QStringLiteral("sidebar-today")), Qt::LeftButton);
        settle();
    }

    ReminderController& reminders() const
    {
        EXPECT_NE(bundle().reminders, nullptr);
        return *bundle().reminders->controller();
    }

    // A task due in two hours, saved through the space's task controller; answers its due time.
    qint64 saveTaskDueSoon(const QString& title)
    {
        TaskController::TaskEdit edit;
        edit.title = title;
        // The integer division drops the seconds: 125,000 ms becomes 2 minutes, or 120,000 ms, and
        // two hours more give 7,320,000 ms. The due time is thus a whole minute.
        edit.due = QDateTime::currentMSecsSinceEpoch() / 60'000 * 60'000 + 2 * 3'600'000;
        EXPECT_TRUE(await(bundle().taskController->save(edit)));
        return *edit.due;
    }

    // Matches by the exact millisecond, so the caller has to pass the due time less the lead and
    // not the due time itself.
    bool queuedAt(qint64 fireAt) const
    {
        for (const auto& entry : reminderAgent->queue().pending()) {
            if (entry.fireAt == fireAt)
                return true;
        }
        return false;
    }

    // Exports a backup from 同步准备 and verifies it there.
    void exportAndVerifyBackup(const QString& file)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return homeReady(); }, 10000));
        // The folder is made first, since the prepared dialog answer names a file in it.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QTest::mouseClick(shown(QStringLiteral("sync-preparation")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("sync-export-backup")) != nullptr; }, 3000));
        auto* exportButton = static_cast<QAbstractButton*>(shown(QStringLiteral("sync-export-backup")));
        // The page can show before its actions are ready, and a click on a disabled button would
        // do nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return exportButton->isEnabled(); }, 10000));
        // The answer is queued before the click, because the click is what opens the dialog that
        // takes it.
        dialogs->answers.push_back(file);
        QTest::mouseClick(exportButton, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("sync-export-result")) != nullptr; }, 20000))
            << (shown(QStringLiteral("sync-preparation-error"))
                    ? qobject_cast<QLabel*>(shown(QStringLiteral("sync-preparation-error")))->text().toStdString()
                    : std::string());
        EXPECT_TRUE(QFile::exists(file));
        auto* verifyButton = static_cast<QAbstractButton*>(shown(QStringLiteral("sync-verify-backup")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return verifyButton->isEnabled(); }, 10000));
        // A second answer for the second dialog: the export has used up the first. It names the
        // same file, so the archive just written is the one verified.
        dialogs->answers.push_back(file);
        QTest::mouseClick(verifyButton, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("sync-verify-result")) != nullptr; }, 20000))
            << (shown(QStringLiteral("sync-preparation-error"))
                    ? qobject_cast<QLabel*>(shown(QStringLiteral("sync-preparation-error")))->text().toStdString()
                    : std::string());
        ASSERT_TRUE(bootstrap->handleBack());
    }

    // Declared first and so destroyed last, after the members that work with files in it.
    TempDir dir;
    WorkspaceWorld world;
    PrivateBus bus;
    // Set once to the real time and then left alone, and the wake timer is never rung in these
    // tests, so queued reminders stay there to be looked at.
    FakeClock agentClock{QDateTime::currentMSecsSinceEpoch()};
    ManualWakeTimer wake;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<agent::ReminderAgent> reminderAgent;
    std::shared_ptr<QueuedDialogs> dialogs = std::make_shared<QueuedDialogs>();
    // Empty for the starts on the offline space. A test sets it before start() to begin with a
    // signed-in account.
    std::optional<AccountIdentity> session;
    QDBusConnection plannerBus{QString()};
    std::unique_ptr<host::MainWindow> window;
    // Owned through the window and set to null by quit(), so the helpers that check it can be
    // asked between two starts.
    WorkspaceBootstrap* bootstrap = nullptr;
};

} // namespace

TEST_F(ReturningStartTest, EveryStartReachesEveryServiceOfTheHome)
{
    // First start: the welcome, then the offline home; task reminders are switched on.
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("welcome-offline")) && !bootstrap->inputHeld(); },
                                10000));
    QTest::mouseClick(shown(QStringLiteral("welcome-offline")), Qt::LeftButton);
    checkEveryLink("first start");
    // The settings are changed only after the first load has ended, so the change does not meet a
    // load still under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reminders().loaded() && !reminders().busy(); }, 5000));
    ASSERT_TRUE(await(reminders().saveSettings(reminders().settings().copyWith(std::nullopt, std::nullopt, true))))
        << reminders().message().value_or(QString()).toStdString();
    const qint64 firstDue = saveTaskDueSoon(QStringLiteral("交实验报告"));
    // The lead in milliseconds: 5 minutes would give 300,000. It is read once here and used for
    // the later starts and for the account space as well.
    const qint64 lead = reminders().settings().taskLeadMinutes() * 60'000;
    // Waits, as the registration reaches the agent over the bus after the save has returned.
    ASSERT_TRUE(eventually([&] { return queuedAt(firstDue - lead); })) << "the first start's reminder";
    quit();

    // Second start: 新建任务 pressed and a title typed on the first frame, while the space's
    // checks still run.
    bool pressedEarly = false;
    // The callback refers to a local variable, which must live as long as this window. It may run
    // more than once, and the flag keeps the press to a single one.
    start([&] {
        // A press counts only while input is held. If the checks had already ended, the flag would
        // stay false and the wait below would fail, so the test cannot pass without an early
        // press.
        if (pressedEarly || !bootstrap->inputHeld())
            return;
        QWidget* newTask = shown(QStringLiteral("home-new-task"));
        if (!newTask)
            return;
        pressedEarly = true;
        QTest::mouseClick(newTask, Qt::LeftButton);
        // Letters from the keyboard, then Chinese from the input method.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : newTask;
        // Typed keys and input method text are different events, and both must be kept and given
        // back in the order they came.
        QTest::keyClicks(focus, QStringLiteral("Review "));
        QInputMethodEvent chinese;
        chinese.setCommitString(QStringLiteral("线代"));
        QApplication::sendEvent(focus, &chinese);
        // The editor must not open yet: the press is only remembered.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pressedEarly && !bootstrap->inputHeld(); }, 10000))
        << "the first page was never up while the space was checked";
    QLineEdit* title = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Searched again at each look, since the editor opens some time after the hold ends.
            // Waiting for the whole text, and not just for the editor, leaves time for the held
            // typing to arrive.
            QWidget* modal = QApplication::activeModalWidget();
            title = modal ? modal->findChild<QLineEdit*>(QStringLiteral("task-title")) : nullptr;
            return title && title->text() == QStringLiteral("Review 线代");
        },
        5000))
        << "the editor did not open with the typed title";
    // Closed without saving; a modal editor left open would block the clicks that follow.
    QApplication::activeModalWidget()->close();
    settle();

    checkEveryLink("second start");
    // Task reminders are not switched on again here, so the setting must have come back from the
    // space's files.
    const qint64 secondDue = saveTaskDueSoon(QStringLiteral("交读书笔记"));
    EXPECT_TRUE(eventually([&] { return queuedAt(secondDue - lead); })) << "the second start's reminder";
    exportAndVerifyBackup(dir.file(QStringLiteral("exports/second.zip")));

    // A switch to the account space, and back.
    ASSERT_TRUE(await(workspace().signIn(QStringLiteral("a@example.com"), QStringLiteral("secret"))));
    // Proves that the space has really changed; otherwise the check of the links would pass on the
    // offline home again.
    ASSERT_FALSE(bundle().space.isOffline());
    checkEveryLink("after a switch to the account space");
    exportAndVerifyBackup(dir.file(QStringLiteral("exports/account.zip")));
    quit();

    // A returning start on the account space, then a switch back to the offline one.
    // Ctrl+N on its first frame opens the editor once the space is open.
    session = identity(kUser);
    bool shortcutEarly = false;
    start([&] {
        // The home must be on top as well, since the shortcut is sent to that page itself.
        if (shortcutEarly || !bootstrap->inputHeld() || !shown(QStringLiteral("home-screen")))
            return;
        shortcutEarly = true;
        QTest::keyClick(shown(QStringLiteral("home-screen")), Qt::Key_N, Qt::ControlModifier);
        // Held: nothing may write to the space before its checks end.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return shortcutEarly && !bootstrap->inputHeld(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QWidget* modal = QApplication::activeModalWidget();
            return modal && modal->findChild<QLineEdit*>(QStringLiteral("task-title"));
        },
        5000))
        << "the shortcut given on the first frame was lost";
    QApplication::activeModalWidget()->close();
    settle();
    checkEveryLink("returning start on the account space");
    // Nobody signed in during this start, so the account space was opened from the saved session
    // alone.
    ASSERT_FALSE(bundle().space.isOffline());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reminders().loaded() && !reminders().busy(); }, 5000));
    // Until now reminders were switched on only in the offline space, so the account space's are
    // switched on here before a task is saved.
    ASSERT_TRUE(await(reminders().saveSettings(reminders().settings().copyWith(std::nullopt, std::nullopt, true))));
    const qint64 accountDue = saveTaskDueSoon(QStringLiteral("小组讨论"));
    EXPECT_TRUE(eventually([&] { return queuedAt(accountDue - lead); })) << "the account space's reminder";

    // A cloud apply re-reads the space and builds the home again.
    const int generation = workspace().viewGeneration();
    ASSERT_TRUE(await(workspace().confirmCloudSync()));
    // Only an increase is asked for, not an exact step, so the test does not depend on how many
    // rebuilds one sync takes.
    ASSERT_GT(workspace().viewGeneration(), generation);
    checkEveryLink("after a sync's reload");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reminders().loaded() && !reminders().busy(); }, 5000));
    // The controller and the space are asked for again through the helpers, so this task goes
    // through what the reload put in place.
    const qint64 afterSyncDue = saveTaskDueSoon(QStringLiteral("还书"));
    EXPECT_TRUE(eventually([&] { return queuedAt(afterSyncDue - lead); })) << "the reminder after the sync";
    ASSERT_TRUE(await(workspace().useOffline()));
    ASSERT_TRUE(bundle().space.isOffline());
    checkEveryLink("after a switch back to the offline space");
    exportAndVerifyBackup(dir.file(QStringLiteral("exports/offline.zip")));
}

// A press that is not the window's input (an assistive technology's, which clicks the button
// itself) on the first frame of a returning start: what it asked for waits for the space.
TEST_F(ReturningStartTest, APressThatIsNotInputOnTheFirstFrameWaitsForTheSpace)
{
    // This start only gets past the welcome, so that the starts below open on the home with its
    // links.
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("welcome-offline")) && !bootstrap->inputHeld(); },
                                10000));
    QTest::mouseClick(shown(QStringLiteral("welcome-offline")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return homeReady(); }, 10000));
    quit();

    for (const Link& link : {Link{"sync-preparation", "velorin::SyncPreparationScreen"},
                             Link{"reminder-settings", "velorin::ReminderSettingsScreen"}}) {
        SCOPED_TRACE(link.key);
        bool pressed = false;
        start([&] {
            // Null while the control is not yet shown, in which case the callback leaves the flag
            // alone and the wait below decides.
            auto* button = qobject_cast<QAbstractButton*>(shown(QLatin1String(link.key)));
            if (pressed || !bootstrap->inputHeld() || !button)
                return;
            pressed = true;
            // Calls the button directly, with no mouse event for the window to hold back, so the
            // request itself has to wait.
            button->click();
            // Only the home is on the stack: the page must not have opened within the click.
            EXPECT_EQ(bootstrap->pageStack()->depth(), 1);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return pressed && !bootstrap->inputHeld(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return bootstrap->pageStack()->depth() == 2; }, 5000));
        EXPECT_STREQ(top()->metaObject()->className(), link.page);
        // Each link gets a start of its own, because input is held only while a start's checks
        // run.
        quit();
    }

    // The new task button is tried apart from the links, as it opens a modal editor and leaves the
    // page stack alone.
    bool pressed = false;
    start([&] {
        auto* button = qobject_cast<QAbstractButton*>(shown(QStringLiteral("home-new-task")));
        if (pressed || !bootstrap->inputHeld() || !button)
            return;
        pressed = true;
        button->click();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the editor opened before the space was checked";
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pressed && !bootstrap->inputHeld(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QWidget* modal = QApplication::activeModalWidget();
            return modal && modal->findChild<QLineEdit*>(QStringLiteral("task-title"));
        },
        5000));
    // The expectation above does not end the test, so there may be no editor here. An open one is
    // closed before the teardown destroys the window.
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
    settle();
}
