// The time picker's hour and minute columns as a screen reader meets them: spin buttons named
// 小时 and 分钟 that read the chosen value and step through Increase and Decrease, so the time
// can be set without seeing the lists.

#include "dialogs_fixture.h"

#include "support/async.h"
#include "ui/widgets/time_picker_dialog.h"

#include <QLabel>
#include <QPushButton>

#include <memory>

using namespace velorin;
using namespace velorin::test;

namespace {

using TimePickerA11yTest = PickerA11yTest;

TEST_F(TimePickerA11yTest, TheColumnsAreSpinButtonsThatReadAndStepTheTime)
{
    auto picking = TimePickerDialog::pick(window.get(), QStringLiteral("选择开始时间"), QTime(8, 59), nullptr);
    auto* dialog = waitForDialog<TimePickerDialog>();
    ASSERT_NE(dialog, nullptr);

    (void)focusOnceActive(dialog);
    QAccessibleInterface* hours = nodeIn(dialog, QStringLiteral("小时"), QAccessible::SpinBox);
    QAccessibleInterface* minutes = nodeIn(dialog, QStringLiteral("分钟"), QAccessible::SpinBox);
    ASSERT_NE(hours, nullptr) << AccessibleTree::dump().toStdString();
    ASSERT_NE(minutes, nullptr);
    EXPECT_EQ(hours->text(QAccessible::Value), QStringLiteral("08"));
    EXPECT_EQ(minutes->text(QAccessible::Value), QStringLiteral("59"));
    // Sixty rows are not read out one by one.
    EXPECT_EQ(minutes->childCount(), 0);

    const struct {
        QAccessibleInterface* column;
        QString action;
        QString shown;
    } steps[] = {
        {hours, QAccessibleActionInterface::increaseAction(), QStringLiteral("09:59")},
        {minutes, QAccessibleActionInterface::increaseAction(), QStringLiteral("09:59")}, // stays at its end
        {minutes, QAccessibleActionInterface::decreaseAction(), QStringLiteral("09:58")},
        {hours, QAccessibleActionInterface::decreaseAction(), QStringLiteral("08:58")},
    };
    auto* value = findByName<QLabel>(dialog, QStringLiteral("time-picker-value"));
    ASSERT_NE(value, nullptr);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.shown.toStdString());
        ASSERT_TRUE(AccessibleTree::act(step.column, step.action));
        EXPECT_EQ(value->text(), step.shown);
    }

    QAccessibleValueInterface* hourValue = hours->valueInterface();
    ASSERT_NE(hourValue, nullptr);
    EXPECT_EQ(hourValue->maximumValue().toInt(), 23);
    hourValue->setCurrentValue(17);
    EXPECT_EQ(hours->text(QAccessible::Value), QStringLiteral("17"));

    ASSERT_TRUE(AccessibleTree::press(nodeIn(dialog, QStringLiteral("确定"), QAccessible::Button)));
    EXPECT_EQ(await(std::move(picking)), std::optional<QTime>(QTime(17, 58)));
}

} // namespace
