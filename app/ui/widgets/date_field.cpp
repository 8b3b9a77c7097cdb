/*
 * Keeps a date in step with the text of a picker field. The text comes first: setDate() only
 * writes the line, and reread() is where date_ is derived from it, checked against the range and
 * announced. The calendar button starts a detached coroutine that brings its answer back through
 * setDate().
 */
#include "ui/widgets/date_field.h"

#include "platform/detached.h"
#include "platform/text.h"
#include "ui/widgets/date_picker_dialog.h"

#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>

namespace velorin {

namespace {

QCoro::Task<> choose(QPointer<DateField> field, QString title, QDate proposal, QDate minimum, QDate maximum)
{
    const std::optional<QDate> chosen =
        co_await DatePickerDialog::pick(field, title, proposal, minimum, maximum, field);
    // The field may be destroyed while the picker is open, which leaves the QPointer null; a
    // cancelled pick keeps the text as it is.
    if (!field || !chosen)
        co_return;
    field->setDate(*chosen);
}

} // namespace

DateField::DateField(QWidget* parent)
    : PickerField({QStringLiteral("date-field"), QStringLiteral("YYYY-MM-DD"), Qt::ImhDate | Qt::ImhPreferNumbers,
                   QStringLiteral("calendar_today"), QStringLiteral("选择日期")},
                  parent)
{
}

std::optional<QDate> DateField::parse(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const QRegularExpressionMatch match = form.match(trimText(text));
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // The pattern checks only the digits: 2025-13-01 matches it and is turned down here.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString DateField::format(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

void DateField::setDate(std::optional<QDate> date)
{
    lineEdit()->setText(date ? format(*date) : QString());
}

void DateField::setRange(const QDate& minimum, const QDate& maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
    reread();
}

void DateField::reread()
{
    std::optional<QDate> date = parse(text());
    if (date && (*date < minimum_ || *date > maximum_))
        date.reset();
    // Compared before date_ is overwritten; the signal goes out last, so a listener that calls
    // date() gets the new value.
    const bool dateMoved = date != date_;
    date_ = date;
    settle(date.has_value());
    if (dateMoved)
        Q_EMIT dateChanged();
}

void DateField::openPicker()
{
    // Without a date that counts, today is proposed; the dialog moves it into the range.
    const QDate proposal = date_.value_or(QDate::currentDate());
    startDetached(choose(QPointer<DateField>(this), pickerTitle(), proposal, minimum_, maximum_), "Date picker");
}

} // namespace velorin
