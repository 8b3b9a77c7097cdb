/*
 * Converts between instants in milliseconds and the wall time of the device zone. Parsing is the
 * strict direction: the text is matched, checked as a calendar date and time, turned into an
 * instant, and then formatted back to prove that the instant and the text name each other
 * uniquely. The other functions go from instant to local time and refuse nothing. The zone is
 * passed in on each call, and no state is kept between calls.
 */
#include "domain/ai/ai_local_time.h"

#include "platform/device_zone.h"
#include "platform/errors.h"
#include "platform/json_value.h"

#include <QRegularExpression>

namespace velorin {

namespace {

const QString& timeText() { static const QString text = QStringLiteral("AI 日期或时间格式不完整。"); return text; }

QString wallText(qint64 instant, const DeviceZone& zone)
{
    return zone.local(instant).toString(QStringLiteral("yyyy-MM-ddTHH:mm"));
}

} // namespace

std::optional<qint64> parseAiLocalTime(const JsonValue* value, const DeviceZone& zone)
{
    // Absent and null both mean that no time was given; an empty string is a string and fails the
    // pattern.
    if (!value || value->isNull())
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2})$"));
    if (!value->isString())
        throw FormatError(timeText());
    const QString& text = value->toString();
    // \d would take other scripts' digits.
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            throw FormatError(timeText());
    }
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        throw FormatError(timeText());
    // The pattern admits impossible values such as 2026-02-30 or 24:00; QDate and QTime turn those
    // into invalid objects.
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt());
    if (!date.isValid() || !time.isValid() || date.year() < 2000 || date.year() > 2100)
        throw FormatError(timeText());
    const QDateTime local(date, time, zone.timeZone());
    if (!local.isValid())
        throw FormatError(timeText());
    // The comparison below also refuses a text with a final line feed, which $ in the pattern lets
    // through.
    const qint64 instant = local.toMSecsSinceEpoch();
    // A skipped wall time reads back as another one.
    if (wallText(instant, zone) != text)
        throw FormatError(timeText());
    // A repeated one is also shown by an instant up to two hours away.
    for (int shift : {-120, -60, -30, 30, 60, 120}) {
        // When clocks go back an hour and 02:30 occurs twice, the instant 60 minutes before or
        // after the chosen one reads 02:30 too, so the text is ambiguous and is refused. The
        // shorter and longer shifts cover zones that change by 30 minutes or two hours.
        if (wallText(instant + qint64(shift) * 60'000, zone) == text)
            throw FormatError(timeText());
    }
    return instant;
}

QString aiLocalTimeText(qint64 instant, const DeviceZone& zone)
{
    return zone.local(instant).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

int aiUtcOffsetMinutes(qint64 instant, const DeviceZone& zone)
{
    // An offset of -12600 seconds gives -210.
    return zone.local(instant).offsetFromUtc() / 60;
}

int aiWeekday(qint64 instant, const DeviceZone& zone) { return zone.local(instant).date().dayOfWeek(); }

AiClockStamp AiClockStamp::of(qint64 instant, const DeviceZone& zone)
{
    // Date and offset come from one conversion, so they describe the same moment.
    const QDateTime local = zone.local(instant);
    return {local.date().year(), local.date().month(), local.date().day(), local.offsetFromUtc() / 60};
}

} // namespace velorin
