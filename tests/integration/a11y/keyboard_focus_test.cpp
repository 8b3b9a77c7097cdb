// The keyboard and the focus as a screen reader and the X server see them: velorin under a virtual
// X server with no window manager, checked through AT-SPI by keyboard_and_focus.py beside this
// file, which types its keys through the X server.
#include "a11y_session.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test::a11y;

namespace {

std::string failedCheck(const char* mode)
{
    return failedClientCheck("keyboard_and_focus.py", QString::fromLatin1(mode));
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
