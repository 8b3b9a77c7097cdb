#pragma once

#include <QString>
#include <QtGlobal>

namespace velorin {

// A proleptic Gregorian calendar date with a year 0 (as ISO 8601 counts), free of any zone.
struct CivilDate {
    qint64 year = 1970;
    int month = 1;
    int day = 1;

    bool operator==(const CivilDate&) const = default;
};

inline constexpr qint64 kMsPerDay = 86'400'000;

// Days since 1970-01-01 of a date whose month and day are in range.
qint64 daysFromCivil(qint64 year, int month, int day) noexcept;
CivilDate civilFromDays(qint64 days) noexcept;
// ISO weekday of a day count: Monday 1 ... Sunday 7.
int isoWeekday(qint64 days) noexcept;
// Day count of an instant in ms, rounded towards minus infinity.
qint64 floorDays(qint64 ms) noexcept;

// "YYYY-MM-DD": the year left-padded with "0" to at least four digits, month and day to two.
QString dateText(qint64 year, int month, int day);
inline QString dateText(const CivilDate& date) { return dateText(date.year, date.month, date.day); }

} // namespace velorin
