#include "application/schedule_query.h"

#include "application/academic_validation.h"
#include "application/school_time.h"
#include "platform/civil_date.h"
#include "platform/device_zone.h"
#include "platform/errors.h"

namespace velorin {

namespace {

qint64 dayNumber(const QString& date) { return AcademicValidation::dayNumber(date); }

} // namespace

qint64 ScheduleQuery::boundary(const QString& date, const std::optional<QString>& zone,
                               const DeviceZone& device)
{
    const CivilDate day = civilFromDays(dayNumber(date));
    if (!zone)
        // QDate counts no year 0: astronomical year 0 is its year -1.
        return device.startOfDay(
            QDate(int(day.year <= 0 ? day.year - 1 : day.year), day.month, day.day));
    return SchoolTime::location(*zone).startOfDay(int(day.year), day.month, day.day);
}

QString ScheduleQuery::shift(const QString& date, qint64 days)
{
    return dateText(civilFromDays(dayNumber(date) + days));
}

QString ScheduleQuery::monday(const QString& date)
{
    return shift(date, 1 - isoWeekday(dayNumber(date)));
}

ZonedReading ScheduleQuery::local(qint64 instant, const std::optional<QString>& zone,
                                  const DeviceZone& device)
{
    if (zone)
        return SchoolTime::local(instant, *zone);
    const QDateTime value = device.local(instant);
    const QDate date = value.date();
    const QTime time = value.time();
    ZonedReading reading;
    reading.instant = instant;
    reading.year = date.year();
    reading.month = date.month();
    reading.day = date.day();
    reading.hour = time.hour();
    reading.minute = time.minute();
    reading.second = time.second();
    reading.millisecond = time.msec();
    reading.weekday = date.dayOfWeek();
    reading.offsetSeconds = value.offsetFromUtc();
    return reading;
}

bool ScheduleQuery::intersects(qint64 start, std::optional<qint64> end, qint64 from, qint64 to)
{
    if (!end)
        return from <= start && start < to;
    return start < to && *end > from;
}

} // namespace velorin
