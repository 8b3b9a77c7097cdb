// The reminder agent with the notification daemon of a Debian desktop (dunst) on a virtual X
// server and the test's own bus: reminders appear and a dismissal reaches the agent; a daemon
// that crashes and is started again numbers from the start and gives the agent's old numbers to
// other programs, whose notifications the agent then never closes or replaces; a server that lets
// the name go to dunst and stays connected decides nothing with its late answers.
#include "support/child_signal.h"
#include "unit/reminders/agent_fixture.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>

using namespace velorin;
using namespace velorin::test;

namespace {

constexpr qint64 kDunstMinute = 60'000;

class DunstAgentTest : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        if (HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "dunst or Xvfb is not installed (scripts/setup installs both)";
        ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
        // Nothing expires by itself, so that only what is closed leaves the screen.
        QFile config(dir.file(QStringLiteral("dunstrc")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("[global]\n    notification_limit = 0\n    idle_threshold = 0\n"
                     "[urgency_low]\n    timeout = 0\n[urgency_normal]\n    timeout = 0\n"
                     "[urgency_critical]\n    timeout = 0\n");
        config.close();
        startDunst();
    }

    void TearDown() override
    {
        AgentTest::TearDown();
        for (QProcess* process : {&dunst, &display}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    bool startDisplay()
    {
        display.setProgram(QStringLiteral("Xvfb"));
        display.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x860x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        display.start();
        QByteArray line;
        const QDeadlineTimer deadline(20000);
        while (!line.contains('\n') && display.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            display.waitForReadyRead(200);
            line += display.readAllStandardOutput();
        }
        displayName = QStringLiteral(":") + QString::fromLatin1(line.trimmed());
        return line.contains('\n');
    }

    bool daemonOnBus() const
    {
        return clientBus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    }

    // A desktop session starts the daemon, or starts it again after a crash.
    void startDunst()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), displayName);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("HOME"), dir.path());
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        dunst.setProcessEnvironment(environment);
        dunst.setProgram(QStringLiteral("dunst"));
        dunst.setArguments({QStringLiteral("-config"), dir.file(QStringLiteral("dunstrc"))});
        dunst.start();
        ASSERT_TRUE(dunst.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return daemonOnBus(); }, 20000)) << "dunst did not take its name";
    }

    void crashDunst()
    {
        ASSERT_TRUE(signalRunningChild(dunst, SIGKILL)) << "dunst was not running";
        dunst.waitForFinished(5000);
        ASSERT_TRUE(waitFor([&] { return !daemonOnBus(); }));
    }

    QDBusMessage callDunst(const QString& interface, const QString& method, const QVariantList& arguments = {},
                           const QDBusConnection& from = QDBusConnection(QString()))
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("/org/freedesktop/Notifications"), interface, method);
        message.setArguments(arguments);
        // dunst is a process of its own: a blocking call is answered.
        return (from.isConnected() ? from : clientBus).call(message);
    }

    // How many notifications dunst shows now.
    uint displayed()
    {
        const QDBusMessage reply =
            callDunst(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                      {QStringLiteral("org.dunstproject.cmd0"), QStringLiteral("displayedLength")});
        return reply.arguments().isEmpty() ? 0 : reply.arguments().first().value<QDBusVariant>().variant().toUInt();
    }

    // The notifications dunst has closed, newest first: number, summary and body.
    struct Closed {
        uint id = 0;
        QString summary;
        QString body;
    };
    QList<Closed> history()
    {
        const QDBusMessage reply =
            callDunst(QStringLiteral("org.dunstproject.cmd0"), QStringLiteral("NotificationListHistory"));
        QList<Closed> list;
        if (reply.arguments().isEmpty())
            return list;
        const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QVariantMap entry;
            argument >> entry;
            const auto value = [&](const char* key) {
                const QVariant member = entry.value(QString::fromLatin1(key));
                return member.canConvert<QDBusVariant>() ? member.value<QDBusVariant>().variant() : member;
            };
            list.append(Closed{value("id").toUInt(), value("summary").toString(), value("body").toString()});
        }
        argument.endArray();
        return list;
    }
    // The number dunst gave the agent's delivered notification of that id (0: none known).
    uint shownAs(qint32 id) const { return agent->queue().shownAs(id); }

    QProcess display;
    QString displayName;
    QProcess dunst;
};

TEST_F(DunstAgentTest, AReminderAppearsAtItsInstantAndItsDismissalReachesTheAgent)
{
    ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
    EXPECT_TRUE(await(client->state()).serverAvailable);
    grant();
    schedule(7, kAgentStart + kDunstMinute, QStringLiteral("交报告 · 截止提醒"), QStringLiteral("截止：<明天> & 之后"));
    clock.set(kAgentStart + kDunstMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>{7}; }));
    EXPECT_EQ(displayed(), 1u);
    const uint number = shownAs(7);
    EXPECT_NE(number, 0u);

    // The user closes it on the screen.
    callDunst(QStringLiteral("org.dunstproject.cmd0"), QStringLiteral("NotificationCloseAll"));
    ASSERT_TRUE(waitFor([&] { return deliveredIds().isEmpty(); }));
    EXPECT_EQ(displayed(), 0u);
    const QList<Closed> closed = history();
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.first().id, number);
    EXPECT_EQ(closed.first().summary, QStringLiteral("交报告 · 截止提醒"));
    // dunst as configured here reads no markup in bodies (its list says so) and keeps the text
    // it got: the text as written.
    EXPECT_EQ(closed.first().body, QStringLiteral("截止：<明天> & 之后"));
}

TEST_F(DunstAgentTest, AfterTheDaemonRestartsTheAgentNeverClosesOrReplacesAnotherProgramsNotification)
{
    ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
    grant();
    schedule(1, kAgentStart + kDunstMinute, QStringLiteral("提醒一"));
    schedule(2, kAgentStart + kDunstMinute, QStringLiteral("提醒二"));
    clock.set(kAgentStart + kDunstMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>({1, 2}); }));
    const uint highest = std::max(shownAs(1), shownAs(2));
    ASSERT_NE(highest, 0u);

    // Another program's notifications, by number, with their summaries.
    QMap<uint, QString> others;
    const auto fillUpTo = [&](uint number, const QString& program) {
        while (others.isEmpty() || others.lastKey() < number) {
            const QString summary = program + QString::number(others.size() + 1);
            const uint id = notifyAsOtherProgram(summary);
            ASSERT_NE(id, 0u);
            others.insert(id, summary);
        }
    };

    // The daemon crashes and the session starts it again; another program shows notifications,
    // which get the numbers the agent's two had.
    crashDunst();
    startDunst();
    fillUpTo(highest, QStringLiteral("其他程序 · "));
    ASSERT_TRUE(waitFor([&] { return displayed() == uint(others.size()); }));

    await(client->cancel(1));
    schedule(2, kAgentStart + 2 * kDunstMinute, QStringLiteral("提醒二 · 再次"));
    clock.set(kAgentStart + 2 * kDunstMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return pendingIds().isEmpty() && shownAs(2) != 0; }));
    // Beside the other program's, not in place of one of them.
    EXPECT_TRUE(waitFor([&] { return displayed() == uint(others.size()) + 1; }));
    const uint again = shownAs(2);
    EXPECT_FALSE(others.contains(again));

    // The agent quits, the daemon crashes and starts again while it is away, and the agent starts
    // with the queue it saved; another program again holds the numbers it had.
    agent.reset();
    crashDunst();
    startDunst();
    others.clear();
    fillUpTo(again, QStringLiteral("又一个程序 · "));
    ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
    EXPECT_EQ(deliveredIds(), QList<qint32>{2});
    await(client->cancel(2));

    // The agent's calls reached dunst before these, which ask after them.
    EXPECT_TRUE(history().isEmpty());
    EXPECT_TRUE(waitFor([&] { return displayed() == uint(others.size()); }));
    // The other program closes its own: each was still its own.
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        callDunst(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("CloseNotification"),
                  {QVariant::fromValue(it.key())}, otherBus);
    const QList<Closed> closed = history();
    ASSERT_EQ(closed.size(), others.size());
    for (const Closed& entry : closed) {
        ASSERT_TRUE(others.contains(entry.id)) << "number " << entry.id;
        EXPECT_EQ(entry.summary, others.value(entry.id)) << "number " << entry.id;
    }
}

// A server that reads markup in bodies lets the name go while the agent waits for its list of
// what it reads, and stays connected; the session starts dunst, which takes the name. The old
// server's late answer decides nothing: dunst, which here reads none (its own list says so), gets
// the text as written rather than escaped for another server's markup.
TEST_F(DunstAgentTest, AfterAHandoverToDunstTheOldServersLateAnswerDecidesNothing)
{
    crashDunst();
    startServer({QStringLiteral("body"), QStringLiteral("body-markup")});
    server->holdCapabilities = true;
    ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
    grant();
    const QString body = QStringLiteral("截止：<b>明天</b> & 之后");
    schedule(7, kAgentStart + kDunstMinute, QStringLiteral("交报告 · 截止提醒"), body);
    clock.set(kAgentStart + kDunstMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return server->heldAnswers() == 1; }));
    server->releaseName();
    startDunst();
    server->answerHeld();

    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>{7}; }));
    EXPECT_TRUE(server->shown().isEmpty());
    EXPECT_EQ(displayed(), 1u);
    callDunst(QStringLiteral("org.dunstproject.cmd0"), QStringLiteral("NotificationCloseAll"));
    ASSERT_TRUE(waitFor([&] { return deliveredIds().isEmpty(); }));
    const QList<Closed> closed = history();
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.first().summary, QStringLiteral("交报告 · 截止提醒"));
    EXPECT_EQ(closed.first().body, body);
}

} // namespace
