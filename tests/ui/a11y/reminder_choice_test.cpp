// The reminder settings' presets and switches, toggled by a screen reader: the field, the ticks
// and the unsaved state follow as they do for a click.
#include "support/accessible_tree.h"
#include "ui/reminders/reminder_screen_fixture.h"
#include "ui/widgets/chip.h"

#include <QCheckBox>

using namespace velorin;
using namespace velorin::test;

namespace {

// Toggles presets and a switch through the accessibility tree, then reads the result from the
// widgets themselves, so both sides must agree. Each test opens the screen with default settings,
// checks that nothing is edited yet, toggles a node found by named(), and lets the screen settle
// before it looks.
class ReminderChoiceTest : public ReminderScreenTest {
protected:
    QAccessibleInterface* named(const QString& key)
    {
        QWidget* widget = find(key);
        if (!widget)
            return nullptr;
        // The widget only supplies its accessible name; the node is then searched for in the tree,
        // so a control missing there under that name fails with a dump.
        QAccessibleInterface* node = AccessibleTree::find(widget->accessibleName());
        EXPECT_NE(node, nullptr) << key.toStdString() << "\n" << AccessibleTree::dump().toStdString();
        return node;
    }
    bool ticked(const QString& key) { return find<QAbstractButton>(key)->isChecked(); }
};

TEST_F(ReminderChoiceTest, APresetToggledByAScreenReaderFillsTheFieldAndIsTheOnlyOneTicked)
{
    start(ReminderSettings());
    open();
    const QString minutes = QStringLiteral("reminder-course-minutes");
    const QString before = find<QLineEdit>(minutes)->text();
    // If the field already held 60, the check after the toggle would pass even if the toggle did
    // nothing.
    ASSERT_NE(before, QStringLiteral("60"));
    ASSERT_FALSE(screen->edited());

    ASSERT_TRUE(AccessibleTree::toggle(named(QStringLiteral("reminder-course-preset-60"))));
    settleScreen();
    EXPECT_EQ(find<QLineEdit>(minutes)->text(), QStringLiteral("60"));
    EXPECT_TRUE(screen->edited());
    // Preset 60 must be ticked and every other one unticked, so a second tick left behind fails
    // under its own number.
    for (int preset : ReminderSettingsScreen::kPresets)
        EXPECT_EQ(ticked(QStringLiteral("reminder-course-preset-%1").arg(preset)), preset == 60) << preset;

    // Toggling the ticked preset keeps it, as a click on it does.
    ASSERT_TRUE(AccessibleTree::toggle(named(QStringLiteral("reminder-course-preset-60"))));
    settleScreen();
    EXPECT_TRUE(ticked(QStringLiteral("reminder-course-preset-60")));
    EXPECT_EQ(find<QLineEdit>(minutes)->text(), QStringLiteral("60"));
}

TEST_F(ReminderChoiceTest, AGroupSwitchedByAScreenReaderCountsAsAnEdit)
{
    start(ReminderSettings());
    open();
    const QString enabled = QStringLiteral("reminder-course-enabled");
    // Compared with afterwards, so the test holds whichever way the default is set.
    const bool was = ticked(enabled);
    ASSERT_FALSE(screen->edited());
    ASSERT_TRUE(AccessibleTree::toggle(named(enabled)));
    settleScreen();
    EXPECT_NE(ticked(enabled), was);
    EXPECT_TRUE(screen->edited());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("save-reminder-settings"))->isEnabled());
}

} // namespace
