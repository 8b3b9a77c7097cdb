#pragma once

#include "platform/zone_database.h"

#include <QString>

#include <optional>

namespace velorin {

// Where UTC instants and wall-clock readings of a school zone meet. A wall time that a
// daylight-saving change skips or repeats is refused, never guessed.
class SchoolTime {
public:
    // The zone of a canonical name; FormatError "学校时区无效。" otherwise.
    static Zone location(const QString& zone);
    // The reading of the instant in the zone (the offset in force at that instant).
    static ZonedReading local(qint64 instant, const QString& zone);
    // "HH:mm" of local.
    static QString clock(qint64 instant, const QString& zone);
    // The one instant whose reading in the zone is that date and time (second 0); FormatError
    // for a malformed date or time, an unknown zone, or a skipped or repeated wall time.
    static qint64 resolve(const QString& date, const QString& time, const QString& zone);

    // For drawing code, which must not throw: none when the zone is unknown to this machine.
    static std::optional<ZonedReading> tryLocal(qint64 instant, const QString& zone);
};

} // namespace velorin
