// The date and time pickers where a compositor places every window itself (Wayland): inside the
// window of their field, below it, a dialog to screen readers, with the keyboard kept in them
// (Tab goes round their own controls, Escape and a click outside dismiss them) and given back
// to the field's button when they close. The choice of platform itself is proven under weston
// (tests/integration/desktop).

#include "kit_fixture.h"

#include "support/accessible_tree.h"
#include "support/screenshot.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/popup_placement.h"
#include "ui/widgets/time_field.h"
#include "ui/widgets/time_picker_dialog.h"

#include <QAccessible>
#include <QDialog>
#include <QListWidget>
#include <QPointer>
#include <QTest>

using namespace velorin;
using namespace velorin::test;

namespace {

class PickerInsideWindowTest : public KitTest {
protected:
    void SetUp() override
    {
        setPickerHostForTesting(PickerHost::InsideWindow);
        KitTest::SetUp();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override
    {
        KitTest::TearDown();
        setPickerHostForTesting(std::nullopt);
    }

    // The shown picker inside the test window, waiting for it to open.
    QDialog* openedPicker() const
    {
        QDialog* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QDialog* dialog : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
                    if (dialog->isVisible())
                        found = dialog;
                return found != nullptr;
            },
            2000);
        return found;
    }
};

TEST(PickerHost, OnlyWaylandPutsPickersInsideWindows)
{
    // The tests run offscreen (or on X11): pickers are windows of their own there.
    EXPECT_EQ(pickerHost(), PickerHost::OwnWindow);
    setPickerHostForTesting(PickerHost::InsideWindow);
    EXPECT_EQ(pickerHost(), PickerHost::InsideWindow);
    setPickerHostForTesting(std::nullopt);
    EXPECT_EQ(pickerHost(), PickerHost::OwnWindow);
}

TEST_F(PickerInsideWindowTest, TheDatePickerLiesBelowItsFieldAndKeepsTheKeyboard)
{
    auto* field = new DateField(window.get());
    field->setGeometry(40, 80, 320, 48);
    field->show();
    const QDate start(2026, 9, 14);
    field->setDate(start);
    // Opened from the keyboard, as a keyboard user does.
    field->pickButton()->setFocus(Qt::TabFocusReason);
    pressKey(field->pickButton(), Qt::Key_Space);
    QDialog* picker = openedPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(isInsideWindow(picker));
    EXPECT_FALSE(picker->isWindow());
    EXPECT_EQ(QApplication::activeWindow(), window.get());

    const QRect box(picker->mapTo(window.get(), QPoint(0, 0)), picker->size());
    const QRect fieldBox(field->mapTo(window.get(), QPoint(0, 0)), field->size());
    EXPECT_TRUE(window->rect().contains(box));
    EXPECT_GT(box.top(), fieldBox.bottom());
    EXPECT_LE(box.top() - fieldBox.bottom(), 24);
    // For a person to look at: the picker over the window it lies in.
    EXPECT_TRUE(window->grab().save(screenshotPath(QStringLiteral("widgets"), QStringLiteral("date-picker-inside-window"),
                                                   window->width())));

    // A dialog in the accessible tree, named by its title, inside the window's tree.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(picker);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Dialog);
    EXPECT_EQ(face->text(QAccessible::Name), picker->windowTitle());
    EXPECT_NE(AccessibleTree::find(picker->windowTitle(), QAccessible::Dialog), nullptr);

    // The keyboard starts in the picker and Tab never leaves it.
    ASSERT_TRUE(picker->isAncestorOf(QApplication::focusWidget()));
    for (int press = 0; press < 12; ++press) {
        pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(picker->isAncestorOf(QApplication::focusWidget()))
            << press << ": " << QApplication::focusWidget()->objectName().toStdString();
    }
    // Escape dismisses it; the field keeps its date and its button the keyboard.
    const QPointer<QWidget> guard(picker);
    pressKey(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntilClosed(guard));
    flushEvents();
    EXPECT_EQ(field->date(), start);
    EXPECT_EQ(QApplication::focusWidget(), field->pickButton());
}

TEST_F(PickerInsideWindowTest, AClickOutsideDismissesTheTimePickerAndOkAnswers)
{
    auto* field = new TimeField(window.get());
    field->setGeometry(40, 600, 320, 48);
    field->show();
    field->setTime(QTime(8, 0));
    clickCentre(field->pickButton());
    QDialog* picker = openedPicker();
    ASSERT_NE(picker, nullptr);
    // No room below the field: above it, still inside the window.
    const QRect box(picker->mapTo(window.get(), QPoint(0, 0)), picker->size());
    EXPECT_TRUE(window->rect().contains(box));
    EXPECT_LT(box.bottom(), field->mapTo(window.get(), QPoint(0, 0)).y());

    QPointer<QWidget> guard(picker);
    clickOutside(picker);
    ASSERT_TRUE(waitUntilClosed(guard));
    EXPECT_EQ(field->time(), QTime(8, 0));

    clickCentre(field->pickButton());
    picker = openedPicker();
    ASSERT_NE(picker, nullptr);
    findByName<QListWidget>(picker, QStringLiteral("time-picker-hours"))->setCurrentRow(9);
    EXPECT_TRUE(clickByName(picker, QStringLiteral("time-picker-ok")));
    flushEvents();
    EXPECT_EQ(field->time(), QTime(9, 0));
}

} // namespace
