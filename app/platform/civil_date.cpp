#include "platform/civil_date.h"

namespace velorin {

// Day arithmetic after H. Hinnant's public-domain civil calendar algorithms.
qint64 daysFromCivil(qint64 year, int month, int day) noexcept
{
    const qint64 y = month <= 2 ? year - 1 : year;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civilFromDays(qint64 days) noexcept
{
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

int isoWeekday(qint64 days) noexcept
{
    // 1970-01-01 was a Thursday.
    const qint64 w = ((days % 7) + 7 + 3) % 7; // Monday 0
    return int(w) + 1;
}

qint64 floorDays(qint64 ms) noexcept
{
    qint64 days = ms / kMsPerDay;
    if (ms % kMsPerDay < 0)
        --days;
    return days;
}

QString dateText(qint64 year, int month, int day)
{
    // Written digit by digit from the end: agendas and plans format a text for every day they
    // look at, and QString::arg costs many times more.
    char buffer[32];
    char* const end = buffer + sizeof buffer;
    char* p = end;
    const auto twoDigits = [&p](int value) {
        *--p = char('0' + value % 10);
        *--p = char('0' + value / 10 % 10);
    };
    twoDigits(day);
    *--p = '-';
    twoDigits(month);
    *--p = '-';
    quint64 rest = year < 0 ? 0 - quint64(year) : quint64(year);
    int digits = 0;
    do {
        *--p = char('0' + rest % 10);
        rest /= 10;
        ++digits;
    } while (rest != 0);
    for (; digits < 4; ++digits)
        *--p = '0';
    if (year < 0)
        *--p = '-';
    return QString::fromLatin1(p, end - p);
}

} // namespace velorin
