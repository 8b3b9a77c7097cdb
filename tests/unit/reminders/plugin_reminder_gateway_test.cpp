/*
 * Runs PluginReminderGateway against a reminder agent over D-Bus, with a manual clock, manual
 * timers and scripted prompts. Tests usually start the agent, create the gateway and await its
 * calls. They then check the result through the gateway or by asking the agent directly through
 * the fixture's client. Consent, pending entries and shown notifications live with the agent, not
 * in the gateway. A notification server is started only where support or delivery matters.
 */
#include "application/reminders/plugin_reminder_gateway.h"
#include "application/reminders/reminder_prompts.h"
#include "platform/errors.h"
#include "support/manual_timer_source.h"
#include "unit/reminders/agent_fixture.h"

using namespace velorin;
using namespace velorin::test;

namespace {

constexpr qint64 kMinute = 60'000;
const QString kInitFailed = QStringLiteral("初始化系统通知失败，请重试。");

// Stands in for the dialogs. Its coroutines finish without suspending, and the counters show how
// often the gateway really asked.
class FakePrompts final : public ReminderPrompts {
public:
    QCoro::Task<bool> askConsent() override
    {
        ++asked;
        co_return answer;
    }
    // Keeps what the dialog was given in shown. An empty edited stands for a cancelled dialog,
    // which is also the initial state.
    QCoro::Task<std::optional<NotificationPreferences>> editPreferences(NotificationPreferences current) override
    {
        ++edits;
        shown = current;
        co_return edited;
    }
    bool answer = true;
    int asked = 0;
    std::optional<NotificationPreferences> edited;
    NotificationPreferences shown;
    int edits = 0;
};

class GatewayTest : public AgentTest {
protected:
    // A second call in one test destroys the earlier gateway, so references from before it become
    // invalid.
    PluginReminderGateway& gateway(bool withPrompts = true)
    {
        plugin = std::make_unique<PluginReminderGateway>(clientBus, QString(), clock, timers,
                                                         withPrompts ? prompts : nullptr);
        return *plugin;
    }
    // The key must have a known prefix, because the optional group is dereferenced without a
    // check. The fingerprint is derived from the key, so different keys differ in both.
    ReminderCandidate candidate(const QString& key, qint64 fireAt) const
    {
        return ReminderCandidate(key, QStringLiteral("标题"), QStringLiteral("正文"), QStringLiteral("f-") + key,
                                 *reminderGroupForKey(key), fireAt);
    }
    // Returns the text of the expected error type, or a marker if the task completed. An exception
    // of an unrelated type passes through and fails the test, so the template argument is part of
    // what is checked.
    template <typename Error> QString failure(QCoro::Task<>&& task)
    {
        try {
            await(std::move(task));
        } catch (const Error& error) {
            return error.text();
        }
        return QStringLiteral("<no error>");
    }

    // Declared before plugin, so it is destroyed after the gateway that was given it.
    ManualTimerSource timers;
    std::shared_ptr<FakePrompts> prompts = std::make_shared<FakePrompts>();
    std::unique_ptr<PluginReminderGateway> plugin;
};

TEST_F(GatewayTest, WithoutTheAgentTheGatewayCannotStartAndTriesAgainNextTime)
{
    PluginReminderGateway& g = gateway();
    // A connected bus is enough to count as supported; the agent need not be running yet.
    EXPECT_TRUE(g.supported());
    EXPECT_EQ(failure<StateError>(g.initialize()), kInitFailed);
    // cancel() fails with the initialization text, which shows that it tries to initialize first.
    // The failure is not remembered: once the agent runs, the same gateway works.
    EXPECT_EQ(failure<StateError>(g.cancel(1)), kInitFailed);
    ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
    await(g.initialize());
    EXPECT_TRUE(await(g.pending()).isEmpty());
}

TEST_F(GatewayTest, WithoutASessionBusNothingIsSupported)
{
    // No connection is registered under this name, so Qt returns a disconnected one. It is built
    // by hand because gateway() uses the fixture's working bus.
    PluginReminderGateway g(QDBusConnection(QStringLiteral("not-connected")), QString(), clock, timers, prompts);
    EXPECT_FALSE(g.supported());
    await(g.initialize());
    EXPECT_EQ(await(g.permission()), ReminderPermission::unsupported());
    try {
        await(g.pending());
        ADD_FAILURE() << "listed";
    } catch (const ReminderUnsupportedError&) {
    }
}

TEST_F(GatewayTest, PermissionIsTheConsentTheAgentKeepsAskedOnlyOnce)
{
    ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
    PluginReminderGateway& g = gateway();
    // No notification server: nothing could be shown.
    EXPECT_FALSE(await(g.permission()).supported);
    startServer();
    // Polled, because the server's appearance reaches the agent asynchronously.
    ASSERT_TRUE(waitFor([&] { return await(g.permission()).supported; }));

    const ReminderPermission before = await(g.permission());
    EXPECT_FALSE(before.allowed);
    EXPECT_TRUE(before.alertEnabled);
    EXPECT_TRUE(before.soundEnabled);
    EXPECT_FALSE(before.exactAlarmRequired);
    EXPECT_TRUE(before.appWideDetails);

    prompts->answer = false;
    EXPECT_FALSE(await(g.requestPermission()).allowed);
    EXPECT_EQ(prompts->asked, 1);
    // A refusal stands: asking again shows no second question.
    prompts->answer = true;
    EXPECT_FALSE(await(g.requestPermission()).allowed);
    EXPECT_EQ(prompts->asked, 1);

    // Changed in the settings dialog.
    prompts->edited = NotificationPreferences{true, true, false};
    await(g.openSettings());
    // The dialog opened with the stored state: consent refused, alerts and sound still on.
    EXPECT_EQ(prompts->shown, (NotificationPreferences{false, true, true}));
    const ReminderPermission after = await(g.permission());
    EXPECT_TRUE(after.canSchedule());
    EXPECT_FALSE(after.soundEnabled);
    // Cancelling the dialog changes nothing.
    prompts->edited.reset();
    await(g.openSettings());
    EXPECT_EQ(await(g.permission()), after);
}

TEST_F(GatewayTest, WithoutTheScreensTheSettingsCannotBeOpened)
{
    ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
    PluginReminderGateway& g = gateway(false);
    EXPECT_EQ(failure<StateError>(g.openSettings()),
              QStringLiteral("无法打开系统通知设置，请在系统设置中进入“通知”。"));
    // Nobody to ask: the consent stays undecided.
    EXPECT_FALSE(await(g.requestPermission()).allowed);
}

TEST_F(GatewayTest, ScheduleTakesOnlyReminderIdsAndFutureTimes)
{
    ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
    PluginReminderGateway& g = gateway();
    // Valid ids run from 1 to 2147483645, since the next one belongs to the test notification. The
    // last value does not fit 32 bits and would become 0 if it were cut down, so it has to be
    // refused before that.
    for (qint64 id : {qint64(0), qint64(-3), qint64(2147483646), qint64(2147483647), qint64(1) << 40})
        EXPECT_EQ(failure<FormatError>(g.schedule(id, candidate(QStringLiteral("course:a"), clock.now() + kMinute))),
                  QStringLiteral("系统提醒编号无效。"))
            << id;
    // A fire time equal to now already counts as past.
    EXPECT_EQ(failure<StateError>(g.schedule(5, candidate(QStringLiteral("course:a"), clock.now()))),
              QStringLiteral("提醒时间已经过去，请重新核对。"));
    EXPECT_TRUE(pendingIds().isEmpty());

    await(g.schedule(2147483645, candidate(QStringLiteral("course:a"), clock.now() + kMinute)));
    // Read through the client and not the gateway, to see the title, body and payload the agent
    // really holds.
    const QList<ReminderAgentEntry> held = await(client->pending());
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.first().title, QStringLiteral("标题"));
    EXPECT_EQ(held.first().body, QStringLiteral("正文"));
    EXPECT_EQ(held.first().fireAt, clock.now() + kMinute);
    EXPECT_EQ(held.first().payload, candidate(QStringLiteral("course:a"), clock.now() + kMinute).payload());
}

TEST_F(GatewayTest, PendingReadsOurPayloadsAndLeavesEveryOtherEntryForeign)
{
    ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
    PluginReminderGateway& g = gateway();
    const ReminderCandidate ours = candidate(QStringLiteral("task:due:t1"), clock.now() + 2 * kMinute);
    await(g.schedule(3, ours));
    // Goes straight to the agent, past the gateway's checks, with a payload whose empty
    // fingerprint makes it unreadable as a reminder.
    schedule(4, clock.now() + kMinute, QStringLiteral("x"), QStringLiteral("y"),
             QStringLiteral(R"({"velorin_reminder":1,"key":"course:9","fingerprint":"","fire_at":1})"));
    schedule(2147483646, clock.now() + 3 * kMinute, QStringLiteral("x"), QStringLiteral("y"),
             QStringLiteral(R"({"velorin_reminder_test":1})"));
    // Ordered by fire time, one, two and three minutes ahead, and not by id. The two foreign
    // entries stay in the list with just their ids.
    EXPECT_EQ(
        await(g.pending()),
        QList<PendingReminder>({PendingReminder(4), PendingReminder(3, ours.key(), ours.fingerprint(), ours.fireAt()),
                                PendingReminder(2147483646)}));
}

TEST_F(GatewayTest, ClearingForASwitchRemovesPendingAndShownNotifications)
{
    startServer();
    ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
    PluginReminderGateway& g = gateway();
    grant();
    await(g.schedule(1, candidate(QStringLiteral("course:a"), clock.now() + kMinute)));
    await(g.schedule(2, candidate(QStringLiteral("course:b"), clock.now() + 2 * kMinute)));
    // Moves the clock to the first reminder's time and rings the wake-up so that the agent
    // delivers it. The second is due a minute later and stays pending, so clearing has one entry
    // of each kind to remove.
    clock.set(clock.now() + kMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>{1}; }));

    await(g.clearForSpaceSwitch());
    EXPECT_TRUE(pendingIds().isEmpty());
    EXPECT_TRUE(deliveredIds().isEmpty());
    // The close request reaches the server asynchronously, and it must name the notification that
    // was shown.
    ASSERT_TRUE(waitFor([&] { return server->closedByRequest() == QList<uint>{server->shown().first().id}; }));
}

TEST_F(GatewayTest, TheTestNotificationNeedsConsentAndReplacesAnEarlierOne)
{
    startServer();
    ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
    PluginReminderGateway& g = gateway();
    EXPECT_EQ(failure<StateError>(g.test()), QStringLiteral("请先允许 Velorin 发送系统通知。"));
    EXPECT_TRUE(pendingIds().isEmpty());

    grant();
    await(g.test());
    // Two seconds is less than the five-second delay, so the first test notification is still
    // pending when the second is requested. Sharing one id, the later replaces it, and the fire
    // time counts from the second call.
    clock.advance(2000);
    await(g.test());
    const QList<ReminderAgentEntry> held = await(client->pending());
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.first().id, 2147483646);
    EXPECT_EQ(held.first().fireAt, clock.now() + 5000);
    EXPECT_EQ(held.first().title, QStringLiteral("Velorin 测试提醒"));
    EXPECT_EQ(held.first().body, QStringLiteral("这是测试通知；它不会创建课程、个人安排或任务。"));
    EXPECT_EQ(held.first().payload, QStringLiteral(R"({"velorin_reminder_test":1})"));
}

TEST_F(GatewayTest, AnAgentThatWentAwayIsStartedAgainByTheNextCall)
{
    ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
    PluginReminderGateway& g = gateway();
    await(g.schedule(1, candidate(QStringLiteral("course:a"), clock.now() + kMinute)));
    agent.reset();
    // The loss shows up as an error in the call that meets it. After the agent is back, the same
    // gateway object connects again, and the entry scheduled earlier is still there.
    EXPECT_THROW(await(g.pending()), ReminderAgentError);
    ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
    EXPECT_EQ(await(g.pending()).size(), 1);
}

} // namespace
