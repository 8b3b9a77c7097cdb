/*
 * Converts between epoch milliseconds and local dates through timeZone(), the one part an
 * implementation supplies; the system one asks Qt on each call.
 */
#include "platform/device_zone.h"

namespace velorin {

QDateTime DeviceZone::local(qint64 instant) const
{
    return QDateTime::fromMSecsSinceEpoch(instant, timeZone());
}

qint64 DeviceZone::startOfDay(QDate date) const
{
    return date.startOfDay(timeZone()).toMSecsSinceEpoch();
}

QTimeZone SystemDeviceZone::timeZone() const { return QTimeZone::systemTimeZone(); }

SystemDeviceZone& SystemDeviceZone::instance()
{
    static SystemDeviceZone zone;
    return zone;
}

} // namespace velorin
