#pragma once

#include "platform/zone_database.h"

#include <QString>

#include <optional>

namespace velorin {

class DeviceZone;

// Wall-clock readings for drawing code, which must never throw: the instant in the IANA zone (none:
// the device's zone); a zone this machine does not know gives the UTC reading, unconverted.
namespace agendaclock {

ZonedReading reading(qint64 instant, const std::optional<QString>& zone, const DeviceZone& device);
// Whether the zone is none or one this machine knows.
bool known(const std::optional<QString>& zone);
// "HH:mm".
QString clock(const ZonedReading& reading);
// "YYYY-MM-DD".
QString date(const ZonedReading& reading);
// 周一 … 周日 for ISO weekdays 1 … 7.
QString weekday(int isoWeekday);

} // namespace agendaclock

} // namespace velorin
