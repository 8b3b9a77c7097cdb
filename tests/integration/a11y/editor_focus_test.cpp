// The focus through an editor's own work as a screen reader and the X server see it: velorin
// under a virtual X server with no window manager, checked through AT-SPI by editor_focus.py
// beside this file, which types its keys through the X server.
#include "a11y_session.h"

#include <gtest/gtest.h>

using namespace velorin::test::a11y;

// A save the controller refuses and plan previews declined (with Escape and with 返回修改) leave
// the focus on the field that had it, alone, and a typed key lands there; the editor's button
// keeps its name while its preview is open.
TEST(EditorFocusTest, AfterARefusedSaveOrADeclinedPreviewTheFieldThatHadTheFocusHasItAgain)
{
    const std::string failure = failedClientCheck("editor_focus.py", "work");
    EXPECT_TRUE(failure.empty()) << failure;
}
