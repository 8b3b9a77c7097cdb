// Where the planner's dialogs and their controls say they are over AT-SPI, against where the X
// server draws them: velorin under a virtual X server, with a reparenting window manager (openbox)
// and without one, checked by dialog_positions.py beside this file.
#include "a11y_session.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test::a11y;

namespace {

std::string failedCheck(bool windowManager, int rounds)
{
    if (std::string missing = missingTools(); !missing.empty())
        return missing;
    if (windowManager && QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        return "openbox is missing: run scripts/setup";

    Session session;
    if (!session.bus().started())
        return "the private session bus did not start";
    if (!session.startDisplay())
        return "Xvfb did not start";
    if (windowManager && !session.startWindowManager())
        return "openbox did not start";
    if (!session.startAccessibilityBus())
        return "the accessibility bus did not start";
    QProcess& planner = session.start(program(), {});
    if (planner.state() != QProcess::Running)
        return "the program did not start";
    QProcess& client = session.start(
        kPython, {script("dialog_positions.py"), QString::number(planner.processId()), QString::number(rounds)});
    return clientFailure(client, planner, 150000);
}

} // namespace

// The date and time pickers, the task menu and the deletion question report the screen rectangle
// they are drawn in, and every control inside them lies within it; so do the task editor and its
// first fields. This holds with a window manager framing the planner's windows and with none.
TEST(DialogPositionsTest, ControlsInsideDialogsReportWhereTheDialogIsDrawn)
{
    // Under a window manager the position went wrong on some openings only (one in ten or so):
    // each dialog opens there many times.
    struct Case {
        const char* desktop;
        bool windowManager;
        int rounds;
    };
    for (const Case& c : {Case{"under openbox", true, 8}, Case{"without a window manager", false, 2}}) {
        SCOPED_TRACE(c.desktop);
        const std::string failure = failedCheck(c.windowManager, c.rounds);
        EXPECT_TRUE(failure.empty()) << failure;
    }
}
