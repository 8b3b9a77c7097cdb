#pragma once

// What the tests that run the built program under a screen reader share: a session of its own
// (a virtual X server with no window manager unless a test starts one, a private session bus and
// the accessibility bus of at-spi2-core on it) and the python3 clients that read and drive the
// program through AT-SPI.

#include "support/private_bus.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace velorin::test::a11y {

inline const QString kPython = QStringLiteral("/usr/bin/python3");
inline const QString kBusLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

inline QString program()
{
    // Another build of the program (one with AddressSanitizer) can be named for a local run.
    const QString named = qEnvironmentVariable("VELORIN_A11Y_PROGRAM");
    return named.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath("../host/velorin") : named;
}

// A client script beside this file.
inline QString script(const char* name)
{
    return QStringLiteral(VELORIN_TEST_SOURCE_DIR "/integration/a11y/") + QString::fromLatin1(name);
}

inline bool pyatspiInstalled()
{
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    return probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

inline bool finishes(QProcess& process, int ms)
{
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms);
}

// What keeps a check from running here, or nothing: the built program and what its clients use.
inline std::string missingTools()
{
    if (!QFile::exists(program()))
        return "build the velorin program first";
    if (!QFile::exists(kBusLauncher))
        return "at-spi2-core is missing: run scripts/setup";
    if (!pyatspiInstalled())
        return "python3-pyatspi is missing: run scripts/setup";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return "xdotool is missing: run scripts/setup";
    return {};
}

// Waits up to ms for a client checking the planner. Empty when it passed and the planner still
// runs (what the client printed goes to the standard output), else what both printed.
inline std::string clientFailure(QProcess& client, QProcess& planner, int ms)
{
    const bool done = finishes(client, ms);
    const QByteArray said = client.readAll();
    const bool passed = done && client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
    const bool stillRunning = planner.state() == QProcess::Running;
    if (passed && stillRunning) {
        std::cout << said.toStdString();
        return {};
    }
    const QByteArray programOutput = planner.readAll();
    return std::string(done ? "" : "the check did not finish in time\n") + (stillRunning ? "" : "the program ended\n") +
           "client:\n" + said.toStdString() + "program:\n" + programOutput.right(20000).toStdString();
}

// The processes of one session, ended in the reverse order of their start.
class Session {
public:
    Session() : home_(), runtime_(home_.file(QStringLiteral("runtime")))
    {
        QDir().mkpath(runtime_);
        QFile::setPermissions(runtime_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~Session()
    {
        for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
            QProcess& process = **it;
            if (process.state() == QProcess::NotRunning)
                continue;
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(2000);
            }
        }
    }

    const PrivateBus& bus() const { return bus_; }
    // The HOME of the processes started.
    QString home() const { return home_.path(); }
    QString runtimeFolder() const { return runtime_; }
    // A variable for every process started from now on, over the session's own.
    void setVariable(const QString& name, const QString& value) { extra_.insert(name, value); }
    QString stopFile() const { return home_.file(QStringLiteral("stop")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home_.file(QStringLiteral(".cache")));
        environment.remove(QStringLiteral("XDG_DATA_HOME"));
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
        environment.insert(QStringLiteral("DISPLAY"), display_);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        for (auto it = extra_.cbegin(); it != extra_.cend(); ++it)
            environment.insert(it.key(), it.value());
        return environment;
    }

    QProcess& start(const QString& program, const QStringList& arguments,
                    QProcess::ProcessChannelMode channels = QProcess::MergedChannels)
    {
        processes_.push_back(std::make_unique<QProcess>());
        QProcess& process = *processes_.back();
        // The quit signals with their default action, whatever the runner was started with.
        process.setChildProcessModifier([] {
            ::signal(SIGTERM, SIG_DFL);
            ::signal(SIGINT, SIG_DFL);
        });
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(channels);
        process.start(program, arguments);
        process.waitForStarted(10000);
        return process;
    }

    // A virtual X server on a free display, which it names on its standard output.
    bool startDisplay(const QString& screen = QStringLiteral("1280x860x24"))
    {
        QProcess& server =
            start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                   screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                  QProcess::SeparateChannels);
        QByteArray line;
        const QDeadlineTimer deadline(20000);
        while (!line.contains('\n') && server.state() == QProcess::Running && !deadline.hasExpired()) {
            server.waitForReadyRead(200);
            line += server.readAllStandardOutput();
        }
        const QByteArray number = line.trimmed();
        if (number.isEmpty())
            return false;
        display_ = QStringLiteral(":") + QString::fromLatin1(number);
        return true;
    }

    // A reparenting window manager on the display, as on a desktop: openbox, ready once it has
    // named its check window on the root window.
    bool startWindowManager()
    {
        QProcess& manager = start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (manager.state() != QProcess::Running)
            return false;
        QProcess probe;
        probe.setProcessEnvironment(environment());
        probe.start(kPython, {script("window_manager.py"), QStringLiteral("20")});
        return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0 &&
               manager.state() == QProcess::Running;
    }

    // The accessibility bus, announced on the private session bus as org.a11y.Bus.
    bool startAccessibilityBus()
    {
        start(kBusLauncher, {QStringLiteral("--launch-immediately")});
        QDBusConnection connection = bus_.connect();
        return QTest::qWaitFor(
            [&] { return connection.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); }, 20000);
    }

private:
    TempDir home_;
    QString runtime_;
    PrivateBus bus_;
    QString display_;
    QMap<QString, QString> extra_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

// How a client check runs: under a window manager or none, and how long it may take.
struct ClientRun {
    bool windowManager = false;
    int ms = 120000;
};

// Runs a client beside this file (its arguments: the mode, then the program's process id)
// against a fresh start of the program in a session of its own, typing through the X server;
// empty when it passed, else what the client and the program printed. prepareHome, when given,
// fills the session's HOME first (a returning student's home), answering what went wrong.
inline std::string failedClientCheck(const char* client, const QString& mode, ClientRun run = {},
                                     const std::function<std::string(const QString& home)>& prepareHome = {})
{
    if (std::string missing = missingTools(); !missing.empty())
        return missing;
    if (run.windowManager && QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        return "openbox is missing: run scripts/setup";

    Session session;
    if (!session.bus().started())
        return "the private session bus did not start";
    if (!session.startDisplay())
        return "Xvfb did not start";
    if (run.windowManager && !session.startWindowManager())
        return "openbox did not start";
    if (!session.startAccessibilityBus())
        return "the accessibility bus did not start";
    if (prepareHome) {
        if (std::string failure = prepareHome(session.home()); !failure.empty())
            return failure;
    }
    QProcess& planner = session.start(program(), {});
    if (planner.state() != QProcess::Running)
        return "the program did not start";
    QProcess& check = session.start(kPython, {script(client), mode, QString::number(planner.processId())});
    return clientFailure(check, planner, run.ms);
}

} // namespace velorin::test::a11y
