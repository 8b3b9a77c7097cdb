#include "domain/academic/school_time.h"

#include "domain/academic/academic_validation.h"
#include "platform/civil_date.h"
#include "platform/errors.h"

#include <QSet>

namespace velorin {

Zone SchoolTime::location(const QString& zone)
{
    std::optional<Zone> found = ZoneDatabase::find(zone);
    if (!found)
        throw FormatError(QStringLiteral("学校时区无效。"));
    return *found;
}

namespace {

// A zone and its historic offsets, looked up once per thread for the zone last used: planning
// resolves and reads hundreds of times in one school zone.
struct ResolvingZone {
    QString name;
    std::optional<Zone> place;
    QList<int> offsets;
};

const ResolvingZone& resolvingZone(const QString& zone)
{
    thread_local ResolvingZone cached;
    if (!cached.place || cached.name != zone) {
        Zone place = SchoolTime::location(zone);
        cached.offsets = place.historicOffsets();
        cached.place = std::move(place);
        cached.name = zone;
    }
    return cached;
}

} // namespace

ZonedReading SchoolTime::local(qint64 instant, const QString& zone)
{
    return resolvingZone(zone).place->reading(instant);
}

QString SchoolTime::clock(qint64 instant, const QString& zone)
{
    const ZonedReading reading = local(instant, zone);
    return QStringLiteral("%1:%2")
        .arg(reading.hour, 2, 10, QLatin1Char('0'))
        .arg(reading.minute, 2, 10, QLatin1Char('0'));
}

qint64 SchoolTime::resolve(const QString& date, const QString& time, const QString& zone)
{
    const std::optional<qint64> day = AcademicValidation::parseDate(date);
    const std::optional<int> minutes = AcademicValidation::minutes(time);
    if (!day || !minutes)
        throw FormatError(QStringLiteral("日期或时间无效，请使用 YYYY-MM-DD 和 HH:mm。"));
    const ResolvingZone& resolving = resolvingZone(zone);
    const Zone& place = *resolving.place;
    const QList<int>& offsets = resolving.offsets;
    const qint64 wall = *day + qint64(*minutes) * 60'000; // the reading taken as if it were UTC

    // Every candidate below lies in [wall - max offset, wall - min offset]. When one offset
    // span covers all of that, each candidate reads with that offset s, so the candidate of
    // offset o reads back as the wall time exactly when 0 <= s - o < 60 (same minute): the
    // search below would find just those, without looking the zone up per offset.
    if (!offsets.isEmpty()) {
        const qint64 earliest = wall - qint64(offsets.last()) * 1000;
        const qint64 latest = wall - qint64(offsets.first()) * 1000;
        const ZoneOffsetSpan span = place.offsetSpan(earliest);
        if (span.contains(earliest) && span.contains(latest)) {
            std::optional<int> only;
            int found = 0;
            for (int offset : offsets) {
                const int ahead = span.offsetSeconds - offset;
                if (ahead >= 0 && ahead < 60) {
                    only = offset;
                    ++found;
                }
            }
            if (found == 1)
                return wall - qint64(*only) * 1000;
        }
    }

    const CivilDate wallDate = civilFromDays(floorDays(*day));
    const int hour = *minutes / 60;
    const int minute = *minutes % 60;

    // Try every offset the zone has ever used; keep the candidates that read back exactly.
    QSet<qint64> matches;
    for (int offset : offsets) {
        const qint64 candidate = wall - qint64(offset) * 1000;
        const ZonedReading reading = place.reading(candidate);
        if (reading.year == wallDate.year && reading.month == wallDate.month
            && reading.day == wallDate.day && reading.hour == hour && reading.minute == minute)
            matches.insert(candidate);
    }
    if (matches.size() == 1)
        return *matches.begin();
    throw FormatError(date + QStringLiteral(" ") + time + QStringLiteral(" 在 ") + zone
                      + QStringLiteral(" ")
                      + (matches.isEmpty() ? QStringLiteral("因夏令时不存在")
                                           : QStringLiteral("有两个可能时刻"))
                      + QStringLiteral("，请调整为明确的时间。"));
}

std::optional<ZonedReading> SchoolTime::tryLocal(qint64 instant, const QString& zone)
{
    const std::optional<Zone> place = ZoneDatabase::find(zone);
    if (!place)
        return std::nullopt;
    return place->reading(instant);
}

} // namespace velorin
