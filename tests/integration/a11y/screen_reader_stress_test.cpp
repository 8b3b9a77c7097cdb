// A screen reader on the built program: velorin under a virtual X server with the accessibility
// bus of at-spi2-core on a private session bus, read through AT-SPI by pyatspi clients
// (screen_reader.py beside this file) while one of them switches sections and opens and closes the
// task editor. A reader's requests for objects a page change took away (a scroll bar hidden, a
// list or page rebuilt) must not crash it.
#include "a11y_session.h"
#include "support/child_signal.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace velorin;
using namespace velorin::test::a11y;

namespace {

constexpr int kSwitches = 200;

} // namespace

TEST(ScreenReaderStressTest, ReadingTheTreeWhileSwitchingSectionsAndEditorsNeverCrashesTheProgram)
{
    ASSERT_TRUE(QFile::exists(program())) << "build the velorin program first";
    ASSERT_TRUE(QFile::exists(kBusLauncher)) << "at-spi2-core is missing: run scripts/setup";
    ASSERT_TRUE(pyatspiInstalled()) << "python3-pyatspi is missing: run scripts/setup";

    Session session;
    ASSERT_TRUE(session.bus().started());
    ASSERT_TRUE(session.startDisplay()) << "Xvfb did not start";
    ASSERT_TRUE(session.startAccessibilityBus()) << "the accessibility bus did not start";

    QProcess& planner = session.start(program(), {});
    ASSERT_EQ(planner.state(), QProcess::Running);
    const QString pid = QString::number(planner.processId());

    // One reader walks the whole tree again and again; one follows the events and reads their
    // sources, as a screen reader does; the driver acts as its user.
    QProcess& reader =
        session.start(kPython, {script("screen_reader.py"), QStringLiteral("read"), pid, session.stopFile()});
    QProcess& listener =
        session.start(kPython, {script("screen_reader.py"), QStringLiteral("listen"), pid, session.stopFile()});
    QProcess& driver =
        session.start(kPython, {script("screen_reader.py"), QStringLiteral("drive"), pid, QString::number(kSwitches)});

    // Generous for a loaded machine; it takes well under a minute on two idle cores.
    const bool driven = finishes(driver, 240000);
    const QByteArray driverOutput = driver.readAll();
    QFile stop(session.stopFile());
    ASSERT_TRUE(stop.open(QIODevice::WriteOnly));
    stop.close();
    const bool readersDone = finishes(reader, 60000) && finishes(listener, 60000);
    const QByteArray readerOutput = reader.readAll() + listener.readAll();

    const bool stillRunning = planner.state() == QProcess::Running;
    if (stillRunning)
        test::signalRunningChild(planner, SIGTERM);
    const bool ended = finishes(planner, 30000);
    const QByteArray programOutput = planner.readAll();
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
    EXPECT_EQ(planner.exitStatus(), QProcess::NormalExit);
    // On a crash the exit code is the signal (11 for SIGSEGV).
    EXPECT_EQ(planner.exitCode(), 0);
    EXPECT_FALSE(programOutput.contains("AddressSanitizer"));
    if (HasFailure())
        ADD_FAILURE() << report;
    else
        std::cout << driverOutput.toStdString() << readerOutput.toStdString();
}
