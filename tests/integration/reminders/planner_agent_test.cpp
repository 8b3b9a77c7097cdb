// The planner schedules through the real gateway and the reminder agent, quits, and the agent
// alone shows the reminder at its instant: it stays for it, and ends once nothing is left.
#include "application/reminders/plugin_reminder_gateway.h"
#include "application/reminders/reminder_prompts.h"
#include "reminder_agent.h"
#include "support/fake_notification_server.h"
#include "support/manual_timer_source.h"
#include "support/private_bus.h"
#include "unit/reminders/agent_fixture.h"
#include "unit/reminders/reminder_space.h"

using namespace velorin;
using namespace velorin::test;

namespace {

// Checks that a reminder outlives the planner that scheduled it. A reminder controller registers
// through the gateway, over a private bus, with an agent that runs in the test's own process;
// dropping the controller, the gateway and their connection then stands for the planner's quit.
// The agent's clock, wake timer and idle timers are moved by hand, and its queue and the fake
// notification server show what it does alone. The agent is started before a planner is opened,
// and a planner is opened before its controller is started.
class AllowingPrompts final : public ReminderPrompts {
public:
    QCoro::Task<bool> askConsent() override
    {
        ++asked;
        co_return true;
    }
    QCoro::Task<std::optional<NotificationPreferences>> editPreferences(NotificationPreferences) override
    {
        co_return std::nullopt;
    }
    int asked = 0;
};

class PlannerAgentTest : public ReminderSpace {
protected:
    void SetUp() override
    {
        ReminderSpace::SetUp();
        ASSERT_TRUE(bus.started());
        realBus = true;
        server = std::make_unique<FakeNotificationServer>(bus.connect());
        agentProcess = std::make_unique<agent::ReminderAgent>(
            bus.connect(), agent::ReminderAgent::Options{dir.file(QStringLiteral("agent/queue.json")), 64}, agentClock,
            wake);
        ASSERT_EQ(await(agentProcess->start()), agent::ReminderAgent::StartResult::started);
        QObject::connect(agentProcess.get(), &agent::ReminderAgent::ended, [this] { ++agentEnded; });
        agentProcess->endWhenIdle(agentTimers);
        openPlanner();
    }

    // Takes things down in the reverse of their making: the planner first, then the agent, then
    // the server, and the base fixture last, since the controller was built on its data.
    void TearDown() override
    {
        quitPlanner();
        agentProcess.reset();
        server.reset();
        ReminderSpace::TearDown();
    }

    void openPlanner()
    {
        plannerBus = bus.connect();
        plugin = std::make_unique<PluginReminderGateway>(plannerBus, QString(), clock, timers, prompts);
    }

    // The planner's process ends: its controller, its gateway and its bus connection go.
    void quitPlanner()
    {
        // The controller was built on the gateway, so it goes first.
        reminders.reset();
        plugin.reset();
        // A test may have quit the planner before the teardown does; the connection is then the
        // empty one set below, with nothing to disconnect.
        if (plannerBus.isConnected())
            bus.disconnect(plannerBus);
        plannerBus = QDBusConnection(QString());
    }

    // Needs an open gateway. The reference it answers is good until the planner quits, which
    // destroys the controller.
    ReminderController& startPlanner()
    {
        loadSources();
        reminders = std::make_unique<ReminderController>(*academic, *plugin, *personal, *repository, *tasks, clock,
                                                         zone, timers);
        drive(reminders->load());
        return *reminders;
    }

    PrivateBus bus;
    QDBusConnection plannerBus{QString()};
    // Apart from the planner's clock, so that the agent can reach the reminder's instant while the
    // planner's time stands still.
    FakeClock agentClock{kNow};
    ManualWakeTimer wake;
    ManualTimerSource agentTimers;
    int agentEnded = 0;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<agent::ReminderAgent> agentProcess;
    std::shared_ptr<AllowingPrompts> prompts = std::make_shared<AllowingPrompts>();
    std::unique_ptr<PluginReminderGateway> plugin;
};

TEST_F(PlannerAgentTest, ThePlannerSchedulesQuitsAndTheAgentAloneShowsTheReminder)
{
    addTask(QStringLiteral("交报告"), std::nullopt, kNow + 2 * 3'600'000);
    ReminderController& controller = startPlanner();
    EXPECT_EQ(controller.registeredCount(), 0);

    // Switching task reminders on asks once for consent, then registers the reminder.
    ASSERT_TRUE(drive(controller.saveSettings(controller.settings().copyWith(std::nullopt, std::nullopt, true))));
    EXPECT_EQ(prompts->asked, 1);
    EXPECT_TRUE(controller.permission().canSchedule());
    EXPECT_FALSE(controller.message()) << controller.message()->toStdString();
    ASSERT_EQ(controller.registeredCount(), 1);
    // Due 7,200,000 ms after the start, less a lead of 300,000 ms, gives 6,900,000 ms: a task due
    // at 10:00 is shown at 09:55.
    const qint64 fireAt = kNow + 2 * 3'600'000 - 5 * 60'000;
    ASSERT_EQ(agentProcess->queue().pending().size(), 1);
    EXPECT_EQ(agentProcess->queue().pending().first().fireAt, fireAt);

    quitPlanner();
    EXPECT_TRUE(server->shown().isEmpty());
    // Without a planner, for the reminder alone, it stays.
    QTest::qWait(20);
    // Ten idle periods pass with one reminder still queued. The waits on both sides let the agent
    // notice the lost planner first, and let an end, if it came, be counted.
    agentTimers.advance(agent::ReminderAgent::kIdleGrace * 10);
    QTest::qWait(20);
    EXPECT_EQ(agentEnded, 0);

    // The clock moves before the wake timer rings, so the reminder is already due when the agent
    // wakes.
    agentClock.set(fireAt);
    wake.ring();
    ASSERT_TRUE(eventually([&] { return agentProcess->queue().delivered().size() == 1; }));
    ASSERT_EQ(server->shown().size(), 1);
    EXPECT_EQ(server->shown().first().summary, QStringLiteral("交报告 · 截止提醒"));
    EXPECT_EQ(server->shown().first().body, QStringLiteral("截止：2026-09-01 10:00（本机时区）"));
    EXPECT_TRUE(agentProcess->queue().pending().isEmpty());
    // Nothing left and no planner: it ends.
    ASSERT_TRUE(eventually([&] { return agentTimers.active(agent::ReminderAgent::kIdleGrace) == 1; }));
    // The wait above makes sure the idle timer is armed; time moved on before that would not count
    // towards it.
    agentTimers.advance(agent::ReminderAgent::kIdleGrace);
    EXPECT_TRUE(eventually([&] { return agentEnded == 1; }));
}

TEST_F(PlannerAgentTest, APlannerStartedAgainFindsEverythingInPlaceAndChangesNothing)
{
    scheduleMath(weeks(1, 4));
    addTask(QStringLiteral("交报告"), std::nullopt, kNow + 2 * 3'600'000);
    writeSettings(ReminderSettings(1, 15, 5, 5, true, false, true));
    // Consent is given before the controller loads, so the load itself can register the reminders.
    await(plugin->requestPermission());
    ReminderController& first = startPlanner();
    ASSERT_EQ(first.registeredCount(), 5);
    const QByteArray queue = [&] {
        QFile file(dir.file(QStringLiteral("agent/queue.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    quitPlanner();
    openPlanner();
    ReminderController& again = startPlanner();
    EXPECT_EQ(again.registeredCount(), 5);
    EXPECT_FALSE(again.message());
    QFile file(dir.file(QStringLiteral("agent/queue.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), queue) << "the agent's queue was written again";

    // A space switch clears the agent's queue; resuming registers the same ids again.
    drive(again.suspendAndClearForSpaceSwitch());
    EXPECT_TRUE(agentProcess->queue().pending().isEmpty());
    again.resumeAfterFailedSpaceSwitch();
    // Resuming hands back nothing to wait on, so the test runs until the registrations have gone
    // through.
    untilIdle();
    EXPECT_EQ(again.registeredCount(), 5);
    EXPECT_EQ(agentProcess->queue().pending().size(), 5);
}

} // namespace
