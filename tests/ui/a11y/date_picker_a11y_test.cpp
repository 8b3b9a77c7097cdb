// The date picker's grid of days as a screen reader meets it: only the day under the cursor claims
// the focus, and only while the grid has the keyboard; a day reads its number and its date, and
// Toggle chooses it. (The focus events a reader hears are checked over AT-SPI, in focus_moves.py.)

#include "dialogs_fixture.h"

#include "support/async.h"
#include "ui/widgets/date_picker_dialog.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QTableView>

#include <memory>

using namespace velorin;
using namespace velorin::test;

namespace {

class DatePickerA11yTest : public PickerA11yTest {
protected:
    // Every shown object that claims the focus: role, name and description.
    static QStringList claims()
    {
        QStringList found;
        const auto nodes = AccessibleTree::shown();
        for (QAccessibleInterface* node : nodes) {
            if (node->state().focused)
                found.append(QString::number(node->role(), 16) + QLatin1Char(' ') + node->text(QAccessible::Name) +
                             QLatin1Char('|') + node->text(QAccessible::Description));
        }
        return found;
    }
    static QString cell(const QString& day, const QString& date)
    {
        return QString::number(QAccessible::Cell, 16) + QLatin1Char(' ') + day + QLatin1Char('|') + date;
    }
};

TEST_F(DatePickerA11yTest, OnlyTheDayUnderTheCursorClaimsTheFocusAndItsDateIsRead)
{
    auto picking = DatePickerDialog::pick(window.get(), QStringLiteral("选择截止日期"), QDate(2026, 9, 14));
    auto* dialog = waitForDialog<DatePickerDialog>();
    ASSERT_NE(dialog, nullptr);
    QWidget* grid = focusOnceActive(dialog);
    ASSERT_EQ(grid, dialog->calendar()->findChild<QTableView*>());
    flushEvents();

    // Neither the calendar nor its grid: the chosen day alone.
    EXPECT_EQ(claims(), QStringList({cell(QStringLiteral("14"), QStringLiteral("2026-09-14"))}));
    pressKey(grid, Qt::Key_Right);
    EXPECT_EQ(claims(), QStringList({cell(QStringLiteral("15"), QStringLiteral("2026-09-15"))}));

    // The typed line has the keyboard: the day under the cursor no longer claims it.
    dialog->textLine()->setFocus(Qt::BacktabFocusReason);
    const QStringList inLine = claims();
    ASSERT_EQ(inLine.size(), 1);
    EXPECT_TRUE(inLine.first().contains(QStringLiteral("选择截止日期（YYYY-MM-DD）"))) << inLine.first().toStdString();

    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(waitUntilClosed(QPointer<QWidget>(dialog)));
}

TEST_F(DatePickerA11yTest, ToggleOnADayChoosesItEvenFromTheNextMonth)
{
    auto picking = DatePickerDialog::pick(window.get(), QStringLiteral("选择截止日期"), QDate(2026, 9, 14));
    auto* dialog = waitForDialog<DatePickerDialog>();
    ASSERT_NE(dialog, nullptr);
    (void)focusOnceActive(dialog);

    // The grid of September 2026 ends with the first days of October; the days before 1 September
    // begin it (the week starts on Monday, 1 September is a Tuesday).
    const struct {
        QString date;
        QString name;
    } days[] = {
        {QStringLiteral("2026-10-01"), QStringLiteral("1")},
        {QStringLiteral("2026-09-30"), QStringLiteral("30")},
        {QStringLiteral("2026-08-31"), QStringLiteral("31")},
    };
    for (const auto& day : days) {
        SCOPED_TRACE(day.date.toStdString());
        dialog->calendar()->setSelectedDate(QDate(2026, 9, 14));
        flushEvents();
        QAccessibleInterface* found = nullptr;
        const auto nodes = AccessibleTree::shown();
        for (QAccessibleInterface* node : nodes) {
            if (node->role() == QAccessible::Cell && node->text(QAccessible::Description) == day.date)
                found = node;
        }
        ASSERT_NE(found, nullptr) << AccessibleTree::dump().toStdString();
        EXPECT_EQ(found->text(QAccessible::Name), day.name);
        ASSERT_TRUE(AccessibleTree::toggle(found));
        EXPECT_EQ(dialog->selectedDate(), QDate::fromString(day.date, Qt::ISODate));
        EXPECT_EQ(dialog->textLine()->text(), day.date);
    }
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(waitUntilClosed(QPointer<QWidget>(dialog)));
}

} // namespace
