// Where the planner's dialogs and their controls say they are over AT-SPI, against where the X
// server draws them: velorin under a virtual X server, with a reparenting window manager (openbox)
// and without one, checked by dialog_positions.py beside this file.
#include "a11y_session.h"

#include <gtest/gtest.h>

using namespace velorin::test::a11y;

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
        const std::string failure =
            failedClientCheck("dialog_positions.py", QString::number(c.rounds), {c.windowManager, 150000});
        EXPECT_TRUE(failure.empty()) << failure;
    }
}
