// A screen reader on the built program: velorin under a virtual X server with the accessibility
// bus of at-spi2-core on a private session bus, read through AT-SPI by pyatspi clients
// (screen_reader.py beside this file) while one of them switches sections and opens and closes the
// task editor. A reader's requests for objects a page change took away (a scroll bar hidden, a
// list or page rebuilt) must not crash it.
#include "support/private_bus.h"
#include "support/printers.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <vector>

using namespace velorin;

namespace {

constexpr int kSwitches = 200;
const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kBusLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

QString stressProgram()
{
    // Another build of the program (one with AddressSanitizer) can be named for a local run.
    const QString named = qEnvironmentVariable("VELORIN_A11Y_PROGRAM");
    return named.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath("../host/velorin") : named;
}

QString readerScript()
{
    return QStringLiteral(VELORIN_TEST_SOURCE_DIR "/integration/a11y/screen_reader.py");
}

bool pyatspiInstalled()
{
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    return probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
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

    const test::PrivateBus& bus() const { return bus_; }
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
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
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
    bool startDisplay()
    {
        QProcess& server =
            start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1280x860x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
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

    // The accessibility bus, announced on the private session bus as org.a11y.Bus.
    bool startAccessibilityBus()
    {
        start(kBusLauncher, {QStringLiteral("--launch-immediately")});
        QDBusConnection connection = bus_.connect();
        return QTest::qWaitFor(
            [&] { return connection.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); }, 20000);
    }

private:
    test::TempDir home_;
    QString runtime_;
    test::PrivateBus bus_;
    QString display_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

bool finishes(QProcess& process, int ms)
{
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms);
}

} // namespace

TEST(ScreenReaderStressTest, ReadingTheTreeWhileSwitchingSectionsAndEditorsNeverCrashesTheProgram)
{
    ASSERT_TRUE(QFile::exists(stressProgram())) << "build the velorin program first";
    ASSERT_TRUE(QFile::exists(kBusLauncher)) << "at-spi2-core is missing: run scripts/setup";
    ASSERT_TRUE(pyatspiInstalled()) << "python3-pyatspi is missing: run scripts/setup";

    Session session;
    ASSERT_TRUE(session.bus().started());
    ASSERT_TRUE(session.startDisplay()) << "Xvfb did not start";
    ASSERT_TRUE(session.startAccessibilityBus()) << "the accessibility bus did not start";

    QProcess& program = session.start(stressProgram(), {});
    ASSERT_EQ(program.state(), QProcess::Running);
    const QString pid = QString::number(program.processId());

    // One reader walks the whole tree again and again; one follows the events and reads their
    // sources, as a screen reader does; the driver acts as its user.
    QProcess& reader = session.start(kPython, {readerScript(), QStringLiteral("read"), pid, session.stopFile()});
    QProcess& listener = session.start(kPython, {readerScript(), QStringLiteral("listen"), pid, session.stopFile()});
    QProcess& driver =
        session.start(kPython, {readerScript(), QStringLiteral("drive"), pid, QString::number(kSwitches)});

    // Generous for a loaded machine; it takes well under a minute on two idle cores.
    const bool driven = finishes(driver, 240000);
    const QByteArray driverOutput = driver.readAll();
    QFile stop(session.stopFile());
    ASSERT_TRUE(stop.open(QIODevice::WriteOnly));
    stop.close();
    const bool readersDone = finishes(reader, 60000) && finishes(listener, 60000);
    const QByteArray readerOutput = reader.readAll() + listener.readAll();

    const bool stillRunning = program.state() == QProcess::Running;
    if (stillRunning)
        ::kill(pid_t(program.processId()), SIGTERM);
    const bool ended = finishes(program, 30000);
    const QByteArray programOutput = program.readAll();
    const std::string report = "driver: " + driverOutput.toStdString() + "readers: " + readerOutput.toStdString() +
                               "program:\n" + programOutput.right(20000).toStdString();

    EXPECT_TRUE(driven);
    EXPECT_EQ(driver.exitCode(), 0);
    EXPECT_TRUE(driverOutput.contains(QByteArray(QByteArray::number(kSwitches) + " switches")));
    EXPECT_TRUE(readersDone);
    EXPECT_EQ(reader.exitCode(), 0);
    EXPECT_EQ(listener.exitCode(), 0);
    EXPECT_TRUE(stillRunning) << "the program ended while it was read";
    EXPECT_TRUE(ended);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // On a crash the exit code is the signal (11 for SIGSEGV).
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(programOutput.contains("AddressSanitizer"));
    if (HasFailure())
        ADD_FAILURE() << report;
    else
        std::cout << driverOutput.toStdString() << readerOutput.toStdString();
}
