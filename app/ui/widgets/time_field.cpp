/*
 * Converts between typed text and an optional time, with the line's text as the source: the
 * picker's answer goes into that text through setTime, and reread parses the text into time_ and
 * reports a change.
 */
#include "ui/widgets/time_field.h"

#include "platform/detached.h"
#include "platform/text.h"
#include "ui/widgets/time_picker_dialog.h"

#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>

namespace velorin {

namespace {

QCoro::Task<> choose(QPointer<TimeField> field, QString title, QTime proposal)
{
    const std::optional<QTime> chosen = co_await TimePickerDialog::pick(field, title, proposal, field);
    // The field may be destroyed while the dialog waits; a dismissed dialog leaves the text alone.
    if (!field || !chosen)
        co_return;
    field->setTime(*chosen);
}

} // namespace

TimeField::TimeField(QWidget* parent)
    : PickerField({QStringLiteral("time-field"), QStringLiteral("HH:mm"), Qt::ImhTime | Qt::ImhPreferNumbers,
                   QStringLiteral("schedule"), QStringLiteral("选择时间")},
                  parent)
{
}

std::optional<QTime> TimeField::parse(const QString& text)
{
    // The ranges in the pattern let only valid times through, so "23:59" passes and "24:00" does
    // not.
    static const QRegularExpression form(QStringLiteral("^([01][0-9]|2[0-3]):([0-5][0-9])$"));
    const QRegularExpressionMatch match = form.match(trimText(text));
    if (!match.hasMatch())
        return std::nullopt;
    return QTime(match.captured(1).toInt(), match.captured(2).toInt());
}

QString TimeField::format(const QTime& time) { return time.toString(QStringLiteral("HH:mm")); }

void TimeField::setTime(std::optional<QTime> time)
{
    lineEdit()->setText(time ? format(*time) : QString());
}

void TimeField::reread()
{
    const std::optional<QTime> time = parse(text());
    // Compared before time_ is overwritten: going from "8" to "8:0" stays without a time and emits
    // nothing.
    const bool timeMoved = time != time_;
    time_ = time;
    settle(time.has_value());
    if (timeMoved)
        Q_EMIT timeChanged();
}

void TimeField::openPicker()
{
    const QTime now = QTime::currentTime();
    const QTime proposal = time_.value_or(QTime(now.hour(), now.minute()));
    startDetached(choose(QPointer<TimeField>(this), pickerTitle(), proposal), "Time picker");
}

} // namespace velorin
