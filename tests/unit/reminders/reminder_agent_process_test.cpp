#include "application/reminders/plugin_reminder_gateway.h"
#include "platform/errors.h"
#include "support/child_signal.h"
#include "support/manual_timer_source.h"
#include "unit/reminders/agent_fixture.h"

#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QProcess>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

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
        ASSERT_TRUE(signalRunningChild(process, SIGKILL)) << "the agent was not running";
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

// What can stand at the queue path instead of a queue file; each must end the agent at once
// with a failure, untouched (a pipe used to block the agent for ever, a folder to leave it
// running without its name).
struct UnusableQueuePath {
    const char* what;
    // Makes the thing at path; false when this machine cannot have it (an unreadable file for
    // root).
    std::function<bool(const QString& path, const QString& folder)> make;
};

const UnusableQueuePath kUnusableQueuePaths[] = {
    {"a folder", [](const QString& path, const QString&) { return QDir().mkpath(path); }},
    {"a pipe",
     [](const QString& path, const QString&) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
    {"a link to a queue file",
     [](const QString& path, const QString& folder) {
         const QString target = folder + QStringLiteral("/elsewhere.json");
         QFile file(target);
         return file.open(QIODevice::WriteOnly) && file.write("{}") == 2 && QFile::link(target, path);
     }},
    {"a link to a pipe",
     [](const QString& path, const QString& folder) {
         const QString target = folder + QStringLiteral("/pipe");
         return ::mkfifo(QFile::encodeName(target).constData(), 0600) == 0 && QFile::link(target, path);
     }},
    {"an unreadable file",
     [](const QString& path, const QString&) {
         if (::geteuid() == 0)
             return false;
         QFile file(path);
         return file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::WriteOwner);
     }},
};

TEST_F(AgentProcessTest, AQueuePathThatIsNoRegularFileEndsTheAgentAtOnceWithAFailure)
{
    for (const UnusableQueuePath& c : kUnusableQueuePaths) {
        SCOPED_TRACE(c.what);
        QDir(dir.path()).removeRecursively();
        const QString folder = QFileInfo(queueFile).absolutePath();
        QDir().mkpath(folder);
        if (!c.make(queueFile, folder)) {
            ASSERT_EQ(::geteuid(), 0u) << "could not make it";
            continue;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(queueFile).constData(), &before), 0);

        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(VELORIN_REMINDER_AGENT), {QStringLiteral("--queue-file"), queueFile});
        ASSERT_TRUE(process.waitForStarted(5000));
        // Generous for a loaded machine; the old agent never ended here.
        ASSERT_TRUE(process.waitForFinished(30000)) << "the agent keeps running";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_FALSE(agentOnBus());
        // Left exactly as it was, and nothing set aside beside it.
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(queueFile).constData(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_TRUE(keptAside().isEmpty());
    }
}

TEST_F(AgentProcessTest, ABadCapacityIsRefusedAtStart)
{
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(VELORIN_REMINDER_AGENT), {QStringLiteral("--capacity"), QStringLiteral("0")});
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 2);
}

// What the session runs at login: the autostart entry's command, with the built program.
QStringList loginArguments()
{
    QFile entry(QStringLiteral(VELORIN_SOURCE_ROOT "/assets/velorin-reminder-agent.desktop.in"));
    if (!entry.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : entry.readAll().split('\n')) {
        if (line.startsWith("Exec=")) {
            QStringList words = QString::fromUtf8(line.mid(5)).split(u' ', Qt::SkipEmptyParts);
            words.removeFirst();
            return words;
        }
    }
    return {};
}

// At login the agent stays only for a student with reminders queued; for everyone else it ends
// at once, before it takes a name on the bus.
TEST_F(AgentProcessTest, ALoginWithNothingQueuedLeavesNoAgentRunning)
{
    const QStringList arguments = loginArguments();
    ASSERT_EQ(arguments, QStringList{QStringLiteral("--login")});
    // No queue yet (the planner was never opened), and a queue that holds only what was shown.
    for (const bool withFile : {false, true}) {
        SCOPED_TRACE(withFile ? "a queue with nothing pending" : "no queue");
        if (withFile) {
            startServer();
            ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
            grant();
            schedule(1, kAgentStart);
            ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>{1}; }));
            agent.reset();
        }
        ASSERT_EQ(QFileInfo::exists(queueFile), withFile);
        const QByteArray before = fileBytes(queueFile);
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(VELORIN_REMINDER_AGENT),
                      QStringList{QStringLiteral("--queue-file"), queueFile} + arguments);
        ASSERT_TRUE(process.waitForFinished(5000)) << "the agent stayed";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
        EXPECT_FALSE(agentOnBus());
        EXPECT_EQ(fileBytes(queueFile), before);
    }
}

// After a restart of the session: the reminder that came due meanwhile is shown at once, the later
// one waits with the agent.
TEST_F(AgentProcessTest, ALoginWithRemindersQueuedStartsTheAgentThatFiresThem)
{
    startServer();
    ASSERT_EQ(startAgent(), agent::ReminderAgent::StartResult::started);
    grant();
    // Due a minute after the agent's clock; the program's clock is long past it.
    schedule(3, kAgentStart + 60'000);
    schedule(4, kFuture);
    // The session ends: the agent with it.
    agent.reset();

    spawn(loginArguments());
    ASSERT_TRUE(waitFor([&] { return server->shown().size() == 1; }));
    EXPECT_EQ(server->shown().first().summary, QStringLiteral("高等数学 · 上课提醒"));
    EXPECT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>{3}; }));
    EXPECT_EQ(pendingIds(), QList<qint32>{4});
    EXPECT_TRUE(process.state() == QProcess::Running);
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
        if (pid.isValid())
            signalProcessById(pid.value(), SIGKILL);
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

// An agent ends when it is not needed; the planner's next reminder starts it again.
TEST_F(GatewaySpawnTest, APlannerQueuingAReminderStartsTheAgentWhenItHasEnded)
{
    PluginReminderGateway gateway(clientBus, QStringLiteral(VELORIN_REMINDER_AGENT), clock, timers, nullptr);
    await(gateway.initialize());
    const auto first = clientBus.interface()->servicePid(QString::fromLatin1(reminder_agent::kService));
    ASSERT_TRUE(first.isValid());
    signalProcessById(first.value(), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !agentOnBus(); }));

    const QString key = QStringLiteral("course:a");
    await(gateway.schedule(4, ReminderCandidate(key, QStringLiteral("高等数学 · 上课提醒"), QStringLiteral("A101"),
                                                QStringLiteral("f-a"), *reminderGroupForKey(key), kFuture)));
    const auto second = clientBus.interface()->servicePid(QString::fromLatin1(reminder_agent::kService));
    ASSERT_TRUE(second.isValid());
    EXPECT_NE(second.value(), first.value());
    const QList<PendingReminder> pending = await(gateway.pending());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().id(), 4);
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

// The gateway starts a program that records each start and then becomes the given command.
class GatewayRestartTest : public GatewaySpawnTest {
protected:
    void TearDown() override
    {
        for (qint64 pid : starts()) {
            if (alive(pid))
                signalProcessById(pid, SIGKILL);
        }
        GatewaySpawnTest::TearDown();
    }

    QString launcher(const QString& command)
    {
        const QString path = dir.file(QStringLiteral("start-agent"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\necho $$ >> '%1'\nexec %2\n").arg(startsFile, command).toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    QList<qint64> starts() const
    {
        QList<qint64> pids;
        QFile file(startsFile);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty())
                    pids.append(line.toLongLong());
            }
        }
        return pids;
    }

    // Running and not a zombie waiting to be reaped by whoever adopted it.
    static bool alive(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')');
        return end > 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
    }

    // The initialisation's failure text, or "started".
    QString initialize(PluginReminderGateway& gateway)
    {
        try {
            await(gateway.initialize());
            return QStringLiteral("started");
        } catch (const StateError& error) {
            return error.text();
        }
    }

    QString startsFile = dir.file(QStringLiteral("starts"));
    const QString failed = QStringLiteral("初始化系统通知失败，请重试。");
};

TEST_F(GatewayRestartTest, AnAgentThatCannotOwnItsQueueIsStartedAtMostOncePerBackoffAndNoneIsLeft)
{
    // A pipe at the queue path: the agent used to block on it for ever.
    const QString queue = dir.file(QStringLiteral("data/Velorin/reminder-queue.json"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(queue).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(queue).constData(), 0600), 0);
    const QString program = launcher(QStringLiteral("'%1'").arg(QStringLiteral(VELORIN_REMINDER_AGENT)));
    {
        PluginReminderGateway gateway(clientBus, program, clock, timers, nullptr);
        // The agent's end is seen at once: no start limit has to pass (the timers stand still).
        EXPECT_EQ(initialize(gateway), failed);
        EXPECT_EQ(starts().size(), 1);
        // Each refresh within the backoff fails with the same sentence and starts nothing.
        for (int minute = 0; minute < 3; ++minute) {
            clock.advance(PluginReminderGateway::kRestartBackoff / 4);
            EXPECT_EQ(initialize(gateway), failed);
        }
        EXPECT_EQ(starts().size(), 1);
        clock.advance(PluginReminderGateway::kRestartBackoff);
        EXPECT_EQ(initialize(gateway), failed);
        EXPECT_EQ(starts().size(), 2);
        // The backoff doubles after each failed start.
        clock.advance(PluginReminderGateway::kRestartBackoff);
        EXPECT_EQ(initialize(gateway), failed);
        EXPECT_EQ(starts().size(), 2);
        clock.advance(PluginReminderGateway::kRestartBackoff);
        EXPECT_EQ(initialize(gateway), failed);
        EXPECT_EQ(starts().size(), 3);
        // Once the queue can be owned, the next start after the backoff works.
        ASSERT_TRUE(QFile::remove(queue));
        clock.advance(4 * PluginReminderGateway::kRestartBackoff);
        EXPECT_EQ(initialize(gateway), QStringLiteral("started"));
        EXPECT_EQ(starts().size(), 4);
    }
    // The planner has quit: of all it started only the working agent runs.
    const QList<qint64> pids = starts();
    for (qsizetype i = 0; i + 1 < pids.size(); ++i)
        EXPECT_TRUE(eventually([&] { return !alive(pids[i]); })) << "start " << i << " still runs";
    EXPECT_TRUE(agentOnBus());
}

TEST_F(GatewayRestartTest, AnAgentThatHangsIsNeverStartedTwiceAndEndsWithThePlanner)
{
    // Started, but never owning its name.
    const QString program = launcher(QStringLiteral("sleep 600"));
    auto gateway = std::make_unique<PluginReminderGateway>(clientBus, program, clock, timers, nullptr);
    std::optional<QString> outcome;
    auto driver = [](PluginReminderGateway* gateway, std::optional<QString>* outcome) -> QCoro::Task<> {
        try {
            co_await gateway->initialize();
            *outcome = QStringLiteral("started");
        } catch (const StateError& error) {
            *outcome = error.text();
        }
    }(gateway.get(), &outcome);
    ASSERT_TRUE(eventually([&] { return starts().size() == 1; }));
    // Waiting for it, up to the start limit.
    ASSERT_TRUE(eventually([&] { return timers.active(PluginReminderGateway::kStartLimit) == 1; }));
    EXPECT_FALSE(outcome);
    timers.advance(PluginReminderGateway::kStartLimit);
    ASSERT_TRUE(eventually([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, failed);

    // Long after the backoff the hung one still runs: no second one is started beside it.
    clock.advance(10 * PluginReminderGateway::kRestartBackoff);
    EXPECT_EQ(initialize(*gateway), failed);
    ASSERT_EQ(starts().size(), 1);
    EXPECT_TRUE(alive(starts().first()));

    // The planner quits: an agent it started that never came up does not outlive it.
    gateway.reset();
    EXPECT_TRUE(eventually([&] { return !alive(starts().first()); }));
}

} // namespace

// A package upgrade installs a new agent program over the running one: the running agent hands
// its service to the new program through D-Bus activation, which takes the queue over from the
// file; where the bus cannot start one, the running agent serves on.
class AgentUpgradeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The agents are the bus's children or the test's: stopped through the bus's record.
        if (bus && bus->started()) {
            const auto pid = connection.interface()->servicePid(QString::fromLatin1(reminder_agent::kService));
            if (pid.isValid())
                signalProcessById(pid.value(), SIGKILL);
        }
        if (spawned.state() != QProcess::NotRunning) {
            spawned.kill();
            spawned.waitForFinished(5000);
        }
    }

    // A copy of the agent program, as a package installs it.
    QString install(const QString& name)
    {
        const QString path = dir.file(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(QFile::copy(QStringLiteral(VELORIN_REMINDER_AGENT), path));
        return path;
    }

    // The next version put in its place the way dpkg does it: written beside it, renamed over it.
    void upgrade(const QString& program)
    {
        const QString next = install(QStringLiteral("incoming/velorin-reminder-agent"));
        ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(program).constData()), 0);
    }

    void startBus(const QStringList& serviceDirs)
    {
        bus = std::make_unique<PrivateBus>(serviceDirs);
        ASSERT_TRUE(bus->started());
        connection = bus->connect();
        client = std::make_unique<ReminderAgentClient>(connection);
    }

    qint64 agentPid()
    {
        const auto pid = connection.interface()->servicePid(QString::fromLatin1(reminder_agent::kService));
        return pid.isValid() ? qint64(pid.value()) : 0;
    }

    static QString runningFile(qint64 pid)
    {
        return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    }

    TempDir dir;
    QString queueFile = dir.file(QStringLiteral("data/Velorin/reminder-queue.json"));
    std::unique_ptr<PrivateBus> bus;
    QDBusConnection connection{QString()};
    std::unique_ptr<ReminderAgentClient> client;
    QProcess spawned;
};

TEST_F(AgentUpgradeTest, TheNewProgramTakesTheQueueOverByActivation)
{
    const QString program = install(QStringLiteral("bin/velorin-reminder-agent"));
    const QString services = dir.file(QStringLiteral("services"));
    QDir().mkpath(services);
    QFile activation(QDir(services).filePath(QStringLiteral("org.velorin.ReminderAgent.service")));
    ASSERT_TRUE(activation.open(QIODevice::WriteOnly));
    activation.write(("[D-BUS Service]\nName=org.velorin.ReminderAgent\nExec=" + program + " --queue-file " +
                      queueFile + "\n")
                         .toUtf8());
    activation.close();
    startBus({services});
    ASSERT_TRUE(connection.interface()->startService(QString::fromLatin1(reminder_agent::kService)).isValid());
    const qint64 first = agentPid();
    ASSERT_GT(first, 0);
    await(client->schedule(7, QStringLiteral("线性代数 · 上课提醒"), QStringLiteral("教一 101"), kFuture, QString()));

    upgrade(program);
    ASSERT_TRUE(eventually([&] { const qint64 now = agentPid(); return now > 0 && now != first; }, 20000))
        << "the new agent never took over";
    const qint64 second = agentPid();
    EXPECT_EQ(runningFile(second), program);
    const QList<ReminderAgentEntry> pending = await(client->pending());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().id, 7);
    // The old one has ended: its image was the file the upgrade replaced.
    EXPECT_TRUE(eventually([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(first)) ||
                                                   runningFile(first).isEmpty(); },
                                      10000));
}

TEST_F(AgentUpgradeTest, WithoutAnActivationFileTheRunningAgentServesOn)
{
    const QString program = install(QStringLiteral("bin/velorin-reminder-agent"));
    startBus({});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
    spawned.setProcessEnvironment(environment);
    spawned.setProcessChannelMode(QProcess::MergedChannels);
    spawned.start(program, {QStringLiteral("--queue-file"), queueFile});
    ASSERT_TRUE(spawned.waitForStarted(5000));
    ASSERT_TRUE(eventually([&] { return agentPid() == spawned.processId(); }, 10000));
    await(client->schedule(7, QStringLiteral("线性代数 · 上课提醒"), QStringLiteral("教一 101"), kFuture, QString()));

    upgrade(program);
    QByteArray said;
    ASSERT_TRUE(eventually(
        [&] {
            said += spawned.readAll();
            return said.contains("serves on");
        },
        20000))
        << said.toStdString();
    EXPECT_EQ(agentPid(), spawned.processId());
    EXPECT_EQ(await(client->pending()).size(), 1);
    // Still the same program, serving on after the upgrade's events have passed.
    EXPECT_TRUE(spawned.state() == QProcess::Running) << said.toStdString();
}
