/*
 * Turns millisecond instants into calendar readings and formats them as text. reading() uses the
 * named zone, or the device's when none is named, and falls back to UTC if that fails.
 */
#include "ui/agenda/agenda_clock.h"

#include "domain/agenda/schedule_query.h"
#include "platform/civil_date.h"
#include "platform/device_zone.h"

namespace velorin::agendaclock {

namespace {

ZonedReading utcReading(qint64 instant)
{
    const qint64 days = floorDays(instant);
    const CivilDate civil = civilFromDays(days);
    const qint64 ms = instant - days * kMsPerDay;
    ZonedReading result;
    result.instant = instant;
    result.year = int(civil.year);
    result.month = civil.month;
    result.day = civil.day;
    // The remainder within the day is split up: 5,430,000 ms gives hour 1, minute 90 % 60 = 30 and
    // second 5430 % 60 = 30.
    result.hour = int(ms / 3'600'000);
    result.minute = int(ms / 60'000 % 60);
    result.second = int(ms / 1000 % 60);
    result.millisecond = int(ms % 1000);
    result.weekday = isoWeekday(days);
    return result;
}

} // namespace

// No zone counts as known, because it stands for the device's own.
bool known(const std::optional<QString>& zone)
{
    return !zone || ZoneDatabase::find(*zone).has_value();
}

ZonedReading reading(qint64 instant, const std::optional<QString>& zone, const DeviceZone& device)
{
    if (zone) {
        const std::optional<Zone> found = ZoneDatabase::find(*zone);
        // An unrecognised name is read as UTC, not in the device's zone; known() tells the two
        // cases apart.
        return found ? found->reading(instant) : utcReading(instant);
    }
    try {
        return ScheduleQuery::local(instant, std::nullopt, device);
    } catch (...) {
        return utcReading(instant);
    }
}

QString clock(const ZonedReading& reading)
{
    // Pads both parts to two digits, so 9 and 5 give "09:05".
    return QStringLiteral("%1:%2").arg(reading.hour, 2, 10, QLatin1Char('0')).arg(reading.minute, 2, 10, QLatin1Char('0'));
}

QString date(const ZonedReading& reading)
{
    return dateText(reading.year, reading.month, reading.day);
}

QString weekday(int isoWeekday)
{
    static const QString names[] = {QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"),
                                    QStringLiteral("周四"), QStringLiteral("周五"), QStringLiteral("周六"),
                                    QStringLiteral("周日")};
    // Monday is 1; a number outside 1 to 7 gives an empty string.
    return isoWeekday >= 1 && isoWeekday <= 7 ? names[isoWeekday - 1] : QString();
}

} // namespace velorin::agendaclock
