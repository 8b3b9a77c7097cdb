#include "application/reminders/plugin_reminder_gateway.h"
#include "platform/errors.h"
#include "support/manual_timer_source.h"
#include "unit/reminders/agent_fixture.h"

#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QProcess>

#include <csignal>

using namespace velorin;
using namespace velorin::test;

namespace {

// 2100-01-01: later than any real clock these tests run under.
constexpr qint64 kFuture = 4102444800000LL;

// The agent as its own program on the test's private bus.
class AgentProcessTest : public AgentTest {
protected:
    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        AgentTest::TearDown();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.file(QStringLiteral("data")));
        return env;
    }

    bool agentOnBus()
    {
        return clientBus.interface()->isServiceRegistered(QString::fromLatin1(reminder_agent::kService));
    }

    void spawn(QStringList arguments = {})
    {
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(VELORIN_REMINDER_AGENT),
                      QStringList{QStringLiteral("--queue-file"), queueFile} + arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
        ASSERT_TRUE(waitFor([&] { return agentOnBus(); })) << "the agent did not take its name";
    }

    void killHard()
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(5000);
        ASSERT_TRUE(waitFor([&] { return !agentOnBus(); }));
    }

    QStringList keptAside() const
    {
        return QDir(QFileInfo(queueFile).absolutePath()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files);
    }

    QProcess process;
};

TEST_F(AgentProcessTest, EveryAcknowledgedChangeSurvivesAKillAtAnyMoment)
{
    spawn();
    QList<qint32> acknowledged;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 2; ++i) {
            const qint32 id = qint32(round * 2 + i + 1);
            schedule(id, kFuture + id * 60'000);
            acknowledged.append(id);
        }
        // One more write is on its way when the agent dies: it may or may not have been kept.
        auto unanswered = client->schedule(100 + round, QStringLiteral("t"), QStringLiteral("b"), kFuture, QString());
        killHard();
        spawn();
        QList<qint32> held = pendingIds();
        held.removeIf([](qint32 id) { return id >= 100; });
        EXPECT_EQ(held, acknowledged) << "round " << round;
        EXPECT_TRUE(keptAside().isEmpty()) << "a torn queue file";
    }
}

TEST_F(AgentProcessTest, TheAgentAloneFiresAtTheInstant)
{
    startServer();
    spawn({QStringLiteral("--capacity"), QStringLiteral("40")});
    EXPECT_EQ(await(client->state()).capacity, 40);
    grant();
    // A few hundred milliseconds ahead of the real clock: the program's own timer fires it.
    schedule(1, QDateTime::currentMSecsSinceEpoch() + 300, QStringLiteral("交报告 · 截止提醒"));
    ASSERT_TRUE(waitFor([&] { return server->shown().size() == 1; }, 10000));
    EXPECT_EQ(server->shown().first().summary, QStringLiteral("交报告 · 截止提醒"));
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>{1}; }));
}

TEST_F(AgentProcessTest, ABadCapacityIsRefusedAtStart)
{
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(VELORIN_REMINDER_AGENT), {QStringLiteral("--capacity"), QStringLiteral("0")});
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 2);
}

// The planner's gateway starts the agent program itself when none runs.
class GatewaySpawnTest : public AgentProcessTest {
protected:
    void SetUp() override
    {
        AgentProcessTest::SetUp();
        savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        savedData = qgetenv("XDG_DATA_HOME");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        qputenv("XDG_DATA_HOME", dir.file(QStringLiteral("data")).toUtf8());
    }
    void TearDown() override
    {
        // The spawned agent is nobody's child: stop it through the bus's record of its process.
        const auto pid = clientBus.interface()->servicePid(QString::fromLatin1(reminder_agent::kService));
        if (pid.isValid() && pid.value() > 0)
            ::kill(pid_t(pid.value()), SIGKILL);
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        qputenv("XDG_DATA_HOME", savedData);
        AgentProcessTest::TearDown();
    }
    QByteArray savedBus;
    QByteArray savedData;
    ManualTimerSource timers;
};

TEST_F(GatewaySpawnTest, TheGatewayStartsTheAgentProgramWhenNoneRuns)
{
    PluginReminderGateway gateway(clientBus, QStringLiteral(VELORIN_REMINDER_AGENT), clock, timers, nullptr);
    await(gateway.initialize());
    EXPECT_TRUE(agentOnBus());
    EXPECT_TRUE(await(gateway.pending()).isEmpty());
    // Its queue lives in the user's data folder.
    await(gateway.cancel(1));
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("data/Velorin/reminder-queue.json"))));
}

TEST_F(GatewaySpawnTest, AMissingProgramIsTheInitialisationFailure)
{
    PluginReminderGateway gateway(clientBus, dir.file(QStringLiteral("no-such-agent")), clock, timers, nullptr);
    try {
        await(gateway.initialize());
        ADD_FAILURE() << "started";
    } catch (const StateError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("初始化系统通知失败，请重试。"));
    }
}

} // namespace
