#pragma once

#include "platform/zone_database.h"

#include <QString>

#include <optional>

namespace velorin {

class DeviceZone;

// The date functions of the agenda: "YYYY-MM-DD" day texts and the instants of their days.
class ScheduleQuery {
public:
    // The instant of 00:00 of the date: device-local without a zone, else in that school zone
    // (no refusal: a skipped midnight gives the first instant of the day, a repeated one the
    // earlier). FormatError for a malformed date or an unknown zone.
    static qint64 boundary(const QString& date, const std::optional<QString>& zone,
                           const DeviceZone& device);
    // The date n calendar days later (n may be negative).
    static QString shift(const QString& date, qint64 days);
    // The Monday of the ISO week that holds the date.
    static QString monday(const QString& date);
    // The instant as device-local wall time without a zone, else as SchoolTime::local.
    static ZonedReading local(qint64 instant, const std::optional<QString>& zone,
                              const DeviceZone& device);
    // Whether an item lies in [from, to): a point (no end) when from <= start < to, a span
    // when start < to and end > from.
    static bool intersects(qint64 start, std::optional<qint64> end, qint64 from, qint64 to);
};

} // namespace velorin
