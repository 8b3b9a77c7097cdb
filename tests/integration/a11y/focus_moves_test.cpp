// Where the focus lands as a screen reader and the X server see it: velorin under a virtual X
// server with no window manager, checked through AT-SPI by focus_moves.py beside this file, which
// types its keys through the X server.
#include "a11y_session.h"

#include <gtest/gtest.h>

using velorin::test::a11y::failedClientCheck;

// A page that opens gives the focus to one named object, its first control or else its title, so
// that a reader hears where the student is: the welcome page, 关于 Velorin, a statistics page; the
// date picker gives it to the chosen day alone. Back gives it to the control that opened the page.
TEST(FocusMovesTest, PagesAndTheDatePickerGiveTheFocusToOneNamedObject)
{
    const std::string failure = failedClientCheck("focus_moves.py", "pages");
    EXPECT_TRUE(failure.empty()) << failure;
}

// Return presses the focused button of a page as Space does: a counter tile opens its statistics
// page, a link of 今日 its page, 新建任务 the editor.
TEST(FocusMovesTest, ReturnPressesTheFocusedButtonOfAPage)
{
    const std::string failure = failedClientCheck("focus_moves.py", "return-key");
    EXPECT_TRUE(failure.empty()) << failure;
}

// A card that leaves its list under the focus (completed or deleted from the keyboard) hands it to
// the next card, the one before it at the end, and the list's heading once the list is empty.
TEST(FocusMovesTest, ACardLeavingItsListHandsTheFocusToTheNextCard)
{
    const std::string failure = failedClientCheck("focus_moves.py", "lists");
    EXPECT_TRUE(failure.empty()) << failure;
}

// Narrowed from 1120 to 390 px, the window keeps the focused counter tile in view.
TEST(FocusMovesTest, AResizeKeepsTheFocusedControlInsideTheWindow)
{
    const std::string failure = failedClientCheck("focus_moves.py", "resize");
    EXPECT_TRUE(failure.empty()) << failure;
}
