// Where the keyboard comes back to as a screen reader and the X server see it: velorin under a
// virtual X server with no window manager, checked through AT-SPI by focus_returns.py beside this
// file, which types its keys through the X server.
#include "a11y_session.h"

#include <gtest/gtest.h>

using velorin::test::a11y::ClientRun;
using velorin::test::a11y::failedClientCheck;

namespace {

// A whole term is set up through the keyboard and the AT-SPI tree before the checks begin.
constexpr ClientRun kTermSetUp{false, 180000};

} // namespace

// Return on a focused button of the dialogs that are not the kit's own editors or questions does
// what a click does: 返回修改 and 确认并保存 in 确认课表变化, 重新读取 and 关闭 in 管理附件,
// 取消 and 完成 in the AI settings, 编辑任务 and 关闭 in an agenda entry.
TEST(FocusReturnsTest, ReturnPressesTheFocusedButtonOfEveryDialog)
{
    const std::string failure = failedClientCheck("focus_returns.py", "dialogs", kTermSetUp);
    EXPECT_TRUE(failure.empty()) << failure;
}

// Completing deadline rows of 今日 from the keyboard: the first hands the focus to the next row,
// the last to the one before it, the only one left to the heading 截止事项 · 0, each time to one
// named object.
TEST(FocusReturnsTest, ADeadlineRowLeavingTheAgendaHandsTheFocusOn)
{
    const std::string failure = failedClientCheck("focus_returns.py", "deadlines");
    EXPECT_TRUE(failure.empty()) << failure;
}

// After the task, course and rule editors are saved from the keyboard (the rule through its plan
// preview), the one focus claim is the button that opened them; after the first semester, whose
// button is gone then, the courses page's entry.
TEST(FocusReturnsTest, AfterAnEditorSavesItsOpenerHasTheFocus)
{
    const std::string failure = failedClientCheck("focus_returns.py", "openers", kTermSetUp);
    EXPECT_TRUE(failure.empty()) << failure;
}

// The title of 关于 Velorin and the heading 已完成 draw the theme's focus ring while they hold
// the focus and not once it left; a Tab walk of the task page never stops on 已完成.
TEST(FocusReturnsTest, AFocusedHeadingShowsTheFocusAndIsNoTabStopBesideControls)
{
    const std::string failure = failedClientCheck("focus_returns.py", "headings");
    EXPECT_TRUE(failure.empty()) << failure;
}
