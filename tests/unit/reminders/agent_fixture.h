#pragma once

#include "platform/reminder_agent_client.h"
#include "reminder_agent.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_notification_server.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"
#include "wake_timer.h"

#include <QCoreApplication>
#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velorin::test {

// 2026-09-01 00:00 UTC.
inline constexpr qint64 kAgentStart = 1788220800000LL;

// Runs the event loop until the condition holds (a reply or a signal over the bus); false after
// the limit.
inline bool eventually(const std::function<bool()>& condition, int limitMs = 5000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        QTest::qWait(2);
    }
    return true;
}

// The wake timer as a test drives it: it remembers the instant and rings when told.
class ManualWakeTimer final : public agent::WakeTimer {
public:
    void arm(qint64 instant) override { armed = instant; }
    void disarm() override { armed.reset(); }
    void ring() { Q_EMIT woke(); }
    std::optional<qint64> armed;
};

// A private session bus with a fake notification server, a reminder agent inside the test
// process on its own connection (fake clock, manual wake timer) and the planner's client on a
// third connection.
class AgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.started()) << "dbus-daemon did not start";
        agentBus = bus.connect();
        serverBus = bus.connect();
        clientBus = bus.connect();
        client = std::make_unique<ReminderAgentClient>(clientBus);
    }

    void TearDown() override
    {
        agent.reset();
        server.reset();
    }

    void startServer(QStringList capabilities = {QStringLiteral("body"), QStringLiteral("body-markup")})
    {
        server = std::make_unique<FakeNotificationServer>(serverBus, std::move(capabilities));
        ASSERT_TRUE(server->registered());
    }

    // The server's process ends (its connection and name go with it) and a new one takes the
    // name, numbering from 1 again.
    void restartServer()
    {
        server.reset();
        bus.disconnect(serverBus);
        serverBus = bus.connect();
        startServer();
    }

    // Another program on the desktop shows a notification of its own; the server's number for it.
    uint notifyAsOtherProgram(const QString& summary)
    {
        if (!otherBus.isConnected())
            otherBus = bus.connect();
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        message << QStringLiteral("其他程序") << uint(0) << QString() << summary << QString() << QStringList()
                << QVariantMap() << qint32(0);
        // Not a blocking call: the server answers from this thread's event loop.
        const QDBusMessage reply =
            await([](QDBusConnection connection, QDBusMessage call) -> QCoro::Task<QDBusMessage> {
                QDBusPendingCall pending = connection.asyncCall(call);
                co_return co_await pending;
            }(otherBus, message));
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().isEmpty() ? 0 : reply.arguments().first().toUInt();
    }

    agent::ReminderAgent::StartResult startAgent(int capacity = agent::ReminderQueue::kDefaultCapacity)
    {
        agent = std::make_unique<agent::ReminderAgent>(agentBus, agent::ReminderAgent::Options{queueFile, capacity},
                                                       clock, wake);
        return await(agent->start());
    }

    // The agent quits (its connection's names go with it) and a new one starts on the same file.
    agent::ReminderAgent::StartResult restartAgent(int capacity = agent::ReminderQueue::kDefaultCapacity)
    {
        agent.reset();
        return startAgent(capacity);
    }

    static bool waitFor(const std::function<bool()>& condition, int limitMs = 5000)
    {
        return eventually(condition, limitMs);
    }

    void grant() { await(client->setConsent(true)); }

    void schedule(qint32 id, qint64 fireAt, const QString& title = QStringLiteral("高等数学 · 上课提醒"),
                  const QString& body = QStringLiteral("2026-09-14 08:00 · Asia/Shanghai\nA101"),
                  const QString& payload = QStringLiteral("{}"))
    {
        await(client->schedule(id, title, body, fireAt, payload));
    }

    QList<qint32> pendingIds()
    {
        QList<qint32> ids;
        for (const ReminderAgentEntry& entry : await(client->pending()))
            ids.append(entry.id);
        return ids;
    }
    QList<qint32> deliveredIds()
    {
        QList<qint32> ids;
        for (const ReminderAgentEntry& entry : await(client->delivered()))
            ids.append(entry.id);
        return ids;
    }

    QByteArray fileBytes(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    PrivateBus bus;
    QDBusConnection agentBus{QString()};
    QDBusConnection serverBus{QString()};
    QDBusConnection clientBus{QString()};
    QDBusConnection otherBus{QString()};
    TempDir dir;
    QString queueFile = dir.file(QStringLiteral("Velorin/reminder-queue.json"));
    FakeClock clock{kAgentStart};
    ManualWakeTimer wake;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<agent::ReminderAgent> agent;
    std::unique_ptr<ReminderAgentClient> client;
};

} // namespace velorin::test
