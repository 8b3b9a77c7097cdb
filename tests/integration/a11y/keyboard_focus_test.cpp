// The keyboard and the focus as a screen reader and the X server see them: velorin under a virtual
// X server with no window manager, checked through AT-SPI by keyboard_and_focus.py beside this
// file, which types its keys through the X server.
#include "a11y_session.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test::a11y;

namespace {

// Runs one check of the client against a fresh start of the program; empty when it passed,
// else what the client and the program printed.
std::string failedCheck(const char* mode)
{
    if (std::string missing = missingTools(); !missing.empty())
        return missing;

    Session session;
    if (!session.bus().started())
        return "the private session bus did not start";
    if (!session.startDisplay())
        return "Xvfb did not start";
    if (!session.startAccessibilityBus())
        return "the accessibility bus did not start";
    QProcess& planner = session.start(program(), {});
    if (planner.state() != QProcess::Running)
        return "the program did not start";
    QProcess& client = session.start(
        kPython, {script("keyboard_and_focus.py"), QString::fromLatin1(mode), QString::number(planner.processId())});
    return clientFailure(client, planner, 120000);
}

} // namespace

// After a section is chosen, a screen reader that asks what has the focus hears that section's
// entry, and nothing else claims the focus.
TEST(KeyboardAndFocusTest, OnlyTheChosenSectionsEntryClaimsTheFocus)
{
    const std::string failure = failedCheck("focus");
    EXPECT_TRUE(failure.empty()) << failure;
}

// The time picker's columns are spin buttons over the bridge: a value, no rows to read one by
// one, and Increase and Decrease that step it.
TEST(KeyboardAndFocusTest, TheTimeColumnsAreSpinButtonsThatIncreaseSteps)
{
    const std::string failure = failedCheck("time-columns");
    EXPECT_TRUE(failure.empty()) << failure;
}

// With no window manager to hand windows the keyboard, the pickers, the menu and the question
// take it when they open, and the window below gets it back when they close; while another
// program has the keyboard, a dialog that opens leaves it there.
TEST(KeyboardAndFocusTest, DialogsHaveTheKeyboardOnceTheyOpenWithoutAWindowManager)
{
    const std::string failure = failedCheck("keyboard");
    EXPECT_TRUE(failure.empty()) << failure;
}
