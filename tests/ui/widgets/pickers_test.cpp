/*
 * Checks how the date and time fields read text and how their pickers answer. The two parse tests
 * feed tables of text straight to the static parsers; the field tests then watch the same rules
 * through validity, text and change signals. The picker tests open a dialog, wait for it, choose
 * or dismiss, and read the result, either from the pending answer that pick returned or from the
 * field whose button opened it. Events are run before a field is read, so that the dialog's answer
 * can arrive.
 */
#include "kit_fixture.h"

#include "support/async.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/time_field.h"
#include "ui/widgets/time_picker_dialog.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

using namespace velorin;
using namespace velorin::test;

namespace {

using PickersTest = KitTest;

TEST(DateFieldParse, OnlyRealDatesInTheExactFormCount)
{
    struct Case {
        const char* text;
        // An invalid date here means that parse should give nothing at all.
        QDate expected;
    };
    // Surrounding blanks are dropped, the wide U+3000 included, but the rest must match exactly.
    // February 29 passes in 2024 and fails in 2025, which is no leap year. Full-width digits are
    // refused although Unicode counts them as digits.
    const Case cases[] = {
        {"2026-09-14", QDate(2026, 9, 14)},
        {"  2026-09-14\u3000", QDate(2026, 9, 14)},
        {"2024-02-29", QDate(2024, 2, 29)},
        {"2026-02-30", QDate()},
        {"2025-02-29", QDate()},
        {"2026/09/14", QDate()},
        {"2026-9-14", QDate()},
        {"20260914", QDate()},
        {"2026-09-14 08:00", QDate()},
        {"2026-13-01", QDate()},
        {"2026-00-10", QDate()},
        {"\uFF12\uFF10\uFF12\uFF16-09-14", QDate()},
        {"", QDate()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QDate> parsed = DateField::parse(QString::fromUtf8(c.text));
        // Also fails a parser that wraps an invalid date in a filled optional instead of returning
        // none.
        EXPECT_EQ(parsed.has_value(), c.expected.isValid());
        if (parsed) {
            EXPECT_EQ(*parsed, c.expected);
        }
    }
}

TEST(TimeFieldParse, OnlyTwentyFourHourHoursAndMinutesCount)
{
    struct Case {
        const char* text;
        // A default QTime is invalid and differs from midnight, so "00:00" is expected to parse
        // while "24:00" is not.
        QTime expected;
    };
    const Case cases[] = {
        {"08:05", QTime(8, 5)},   {"00:00", QTime(0, 0)}, {"23:59", QTime(23, 59)}, {" 12:30 ", QTime(12, 30)},
        {"24:00", QTime()},       {"8:05", QTime()},      {"12:60", QTime()},       {"12:5", QTime()},
        {"7:30 pm", QTime()},     {"12.30", QTime()},     {"\uFF11\uFF12:00", QTime()}, {"", QTime()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QTime> parsed = TimeField::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.has_value(), c.expected.isValid());
        if (parsed) {
            EXPECT_EQ(*parsed, c.expected);
        }
    }
}

TEST_F(PickersTest, ADateFieldKeepsMalformedTextAndSaysItIsInvalid)
{
    auto* field = new DateField(window.get());
    field->show();
    // Both spies start on a shown, empty field, so the counts below cover just the edits made
    // here.
    QSignalSpy validity(field, &DateField::validityChanged);
    QSignalSpy changes(field, &DateField::dateChanged);

    typeText(field, QStringLiteral("2026-02-30"));
    EXPECT_FALSE(field->isValid());
    EXPECT_FALSE(field->date().has_value());
    EXPECT_EQ(field->text(), QStringLiteral("2026-02-30"));
    EXPECT_TRUE(field->lineEdit()->property("invalid").toBool());
    // Fatal on failure, because the next line reads the first recorded signal.
    ASSERT_EQ(validity.count(), 1);
    EXPECT_FALSE(validity.at(0).at(0).toBool());
    // The field had no date before the bad text and has none after it, so there is no change to
    // announce.
    EXPECT_EQ(changes.count(), 0);

    field->lineEdit()->setText(QStringLiteral("2026-09-14"));
    EXPECT_TRUE(field->isValid());
    EXPECT_EQ(field->date(), QDate(2026, 9, 14));
    EXPECT_FALSE(field->lineEdit()->property("invalid").toBool());
    EXPECT_EQ(validity.count(), 2);
    EXPECT_EQ(changes.count(), 1);

    // Outside the range counts as no date.
    field->lineEdit()->setText(QStringLiteral("1999-12-31"));
    // A real date in the right form, one day before 2000, so the range alone makes it invalid.
    EXPECT_FALSE(field->isValid());
    field->lineEdit()->clear();
    // An empty field is valid as long as it is optional. Making it required turns the same empty
    // text invalid at once, with no further edit.
    EXPECT_TRUE(field->isValid());
    field->setRequired(true);
    EXPECT_FALSE(field->isValid());
}

TEST_F(PickersTest, ATimeFieldTakesOnlyHoursAndMinutes)
{
    auto* field = new TimeField(window.get());
    field->show();
    QSignalSpy validity(field, &TimeField::validityChanged);
    field->lineEdit()->setText(QStringLiteral("24:00"));
    EXPECT_FALSE(field->isValid());
    EXPECT_FALSE(field->time().has_value());
    field->lineEdit()->setText(QStringLiteral("23:59"));
    EXPECT_TRUE(field->isValid());
    EXPECT_EQ(field->time(), QTime(23, 59));
    // One signal for turning invalid at "24:00" and one for turning valid again at "23:59".
    EXPECT_EQ(validity.count(), 2);
    field->setTime(QTime(7, 5));
    // Written with leading zeros, the form that parse demands: "7:05" would not be read back.
    EXPECT_EQ(field->text(), QStringLiteral("07:05"));
}

TEST_F(PickersTest, TheDatePickerAnswersTheChosenDateOrNothing)
{
    {
        // Returns while the dialog is still open. The test has to answer the dialog first and
        // await the result afterwards, or the wait would have nothing to end it.
        auto picked = DatePickerDialog::pick(window.get(), QStringLiteral("选择截止日期"), QDate(2026, 9, 14));
        auto* dialog = waitForDialog<DatePickerDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->selectedDate(), QDate(2026, 9, 14));
        clickOutside(dialog);
        EXPECT_EQ(await(std::move(picked)), std::nullopt);
    }
    {
        // A proposal outside the range opens at the nearest allowed date.
        auto picked = DatePickerDialog::pick(window.get(), QStringLiteral("选择截止日期"), QDate(2150, 1, 1));
        auto* dialog = waitForDialog<DatePickerDialog>();
        ASSERT_NE(dialog, nullptr);
        // The proposal of 2150 is pulled back to the last allowed day, not dropped in favour of
        // today.
        EXPECT_EQ(dialog->selectedDate(), QDate(2100, 12, 31));
        dialog->calendar()->setSelectedDate(QDate(2026, 10, 1));
        EXPECT_TRUE(clickByName(dialog, QStringLiteral("date-picker-ok")));
        EXPECT_EQ(await(std::move(picked)), QDate(2026, 10, 1));
    }
}

TEST_F(PickersTest, TheFieldsButtonsFillThemFromTheirPickers)
{
    auto* date = new DateField(window.get());
    auto* time = new TimeField(window.get());
    date->move(20, 20);
    time->move(20, 100);
    date->show();
    time->show();

    clickCentre(date->pickButton());
    auto* datePicker = waitForDialog<DatePickerDialog>();
    ASSERT_NE(datePicker, nullptr);
    datePicker->calendar()->setSelectedDate(QDate(2026, 9, 30));
    EXPECT_TRUE(clickByName(datePicker, QStringLiteral("date-picker-ok")));
    flushEvents();
    EXPECT_EQ(date->date(), QDate(2026, 9, 30));

    // Gives the picker a time to open at, which the check on selectedTime then finds.
    time->setTime(QTime(8, 0));
    clickCentre(time->pickButton());
    auto* timePicker = waitForDialog<TimePickerDialog>();
    ASSERT_NE(timePicker, nullptr);
    EXPECT_EQ(timePicker->selectedTime(), QTime(8, 0));
    // Rows count from zero as hours and minutes do, so row 23 is hour 23 and row 59 below is
    // minute 59.
    findByName<QListWidget>(timePicker, QStringLiteral("time-picker-hours"))->setCurrentRow(23);
    findByName<QListWidget>(timePicker, QStringLiteral("time-picker-minutes"))->setCurrentRow(59);
    // The label follows the lists before OK is pressed, while the field still holds 08:00.
    EXPECT_EQ(findByName<QLabel>(timePicker, QStringLiteral("time-picker-value"))->text(), QStringLiteral("23:59"));
    EXPECT_TRUE(clickByName(timePicker, QStringLiteral("time-picker-ok")));
    flushEvents();
    EXPECT_EQ(time->time(), QTime(23, 59));

    // Dismissing a picker leaves the field as it was.
    clickCentre(time->pickButton());
    timePicker = waitForDialog<TimePickerDialog>();
    ASSERT_NE(timePicker, nullptr);
    // The field keeps the 23:59 from the round before, so a dismissal that cleared or rewrote it
    // would show.
    pressKey(timePicker, Qt::Key_Escape);
    flushEvents();
    EXPECT_EQ(time->text(), QStringLiteral("23:59"));
}

} // namespace
