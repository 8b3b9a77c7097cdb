#include "platform/zone_database.h"

#include "platform/civil_date.h"

#include <QDateTime>
#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QThreadPool>
#include <QTimeZone>

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>

Q_LOGGING_CATEGORY(lcZones, "velorin.zones")

namespace velorin {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Where date/tz reads the system's compiled zones (its build uses the OS database).
const QString kZoneInfoDir = QStringLiteral("/usr/share/zoneinfo");

// The third column of a zone table: the zone names of the main data, no aliases.
QStringList readZoneTable(const QString& fileName)
{
    QStringList names;
    QFile file(kZoneInfoDir + u'/' + fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return names;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        if (fields.size() >= 3 && !fields[2].isEmpty())
            names.append(fields[2]);
    }
    return names;
}

// The zones of the Etc area that are zones of their own (Etc/GMT+0, Etc/UCT and the like are
// aliases).
QStringList etcZones()
{
    QStringList names{QStringLiteral("Etc/GMT"), QStringLiteral("Etc/UTC")};
    for (int hours = 1; hours <= 14; ++hours)
        names.append(QStringLiteral("Etc/GMT-%1").arg(hours));
    for (int hours = 1; hours <= 12; ++hours)
        names.append(QStringLiteral("Etc/GMT+%1").arg(hours));
    return names;
}

const date::time_zone* locate(const QString& name) noexcept
{
    try {
        return date::locate_zone(name.toStdString());
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Whether a line of the zone table lists the name in its third column; listsAny tells whether the
// table lists any zone at all.
bool tableLists(const QString& fileName, QByteArrayView name, bool& listsAny)
{
    QFile file(kZoneInfoDir + u'/' + fileName);
    listsAny = false;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    for (QByteArrayView rest(bytes); !rest.isEmpty();) {
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView line = rest.first(end < 0 ? rest.size() : end).trimmed();
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // code(s), coordinates, zone, comments: the zone is what follows the second tab.
        const qsizetype first = line.indexOf('\t');
        const qsizetype second = first < 0 ? -1 : line.indexOf('\t', first + 1);
        if (second < 0)
            continue;
        line = line.sliced(second + 1);
        const qsizetype third = line.indexOf('\t');
        const QByteArrayView zone = third < 0 ? line : line.first(third);
        if (zone.isEmpty())
            continue;
        listsAny = true;
        if (zone == name)
            return true;
    }
    return false;
}

// The catalogue's rule for one name, without building it: the zone table that serves (zone1970.tab,
// else zone.tab when that one lists nothing) or the Etc zones and Factory, and a zone the machine
// can load.
bool canonical(const QString& name)
{
    bool listed = name == QLatin1String("Factory") || etcZones().contains(name);
    if (!listed) {
        const QByteArray utf8 = name.toUtf8();
        bool listsAny = false;
        listed = tableLists(QStringLiteral("zone1970.tab"), utf8, listsAny);
        if (!listed && !listsAny)
            listed = tableLists(QStringLiteral("zone.tab"), utf8, listsAny);
    }
    return listed && locate(name);
}

struct Catalogue {
    QStringList names;
    QSet<QString> set;
};

const Catalogue& catalogue()
{
    static const Catalogue instance = [] {
        QStringList candidates = readZoneTable(QStringLiteral("zone1970.tab"));
        if (candidates.isEmpty())
            candidates = readZoneTable(QStringLiteral("zone.tab"));
        candidates += etcZones();
        candidates += QStringLiteral("Factory");
        Catalogue result;
        for (const QString& name : candidates) {
            if (result.set.contains(name) || !locate(name))
                continue;
            result.set.insert(name);
            result.names.append(name);
        }
        std::sort(result.names.begin(), result.names.end());
        if (result.names.isEmpty())
            qCWarning(lcZones) << "load zones: no zone database";
        return result;
    }();
    return instance;
}

// The compiled zone files hold explicit transitions up to 2037; later ones follow the rule at
// the end of each file, which date/tz's reader of the system files does not apply (it keeps the
// last period for ever, so New York would stay on winter time from 2038). From there on the
// offset comes from Qt's reader of the same files, which applies that rule.
constexpr qint64 kExplicitHorizonMs = 2'145'916'800'000LL; // 2038-01-01T00:00:00Z
const date::sys_seconds kOpenEnded = date::sys_days(date::year(9999) / 1 / 1);

bool beyondExplicitData(const date::sys_info& info, qint64 instant)
{
    return instant >= kExplicitHorizonMs && info.end >= kOpenEnded;
}

int ruleOffset(const QString& name, qint64 instant)
{
    const QTimeZone zone(name.toUtf8());
    if (!zone.isValid())
        return std::numeric_limits<int>::min();
    return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC));
}

ZonedReading breakDown(qint64 instant, int offsetSeconds)
{
    const qint64 local = instant + qint64(offsetSeconds) * 1000;
    const qint64 days = floorDays(local);
    const qint64 msOfDay = local - days * kMsPerDay;
    const CivilDate date = civilFromDays(days);
    ZonedReading reading;
    reading.instant = instant;
    reading.year = int(date.year);
    reading.month = date.month;
    reading.day = date.day;
    reading.hour = int(msOfDay / 3'600'000);
    reading.minute = int(msOfDay / 60'000 % 60);
    reading.second = int(msOfDay / 1000 % 60);
    reading.millisecond = int(msOfDay % 1000);
    reading.weekday = isoWeekday(days);
    reading.offsetSeconds = offsetSeconds;
    return reading;
}

} // namespace

ZonedReading Zone::reading(qint64 instant) const
{
    const date::sys_info info =
        zone_->get_info(date::sys_time<milliseconds>(milliseconds(instant)));
    int offset = int(info.offset.count());
    if (beyondExplicitData(info, instant)) {
        const int fromRule = ruleOffset(name_, instant);
        if (fromRule != std::numeric_limits<int>::min())
            offset = fromRule;
    }
    return breakDown(instant, offset);
}

ZoneOffsetSpan Zone::offsetSpan(qint64 instant) const
{
    const date::sys_info info =
        zone_->get_info(date::sys_time<milliseconds>(milliseconds(instant)));
    if (beyondExplicitData(info, instant)) {
        // The rule's offset may change anywhere past the explicit data: a span of one instant.
        const int fromRule = ruleOffset(name_, instant);
        return {instant, instant + 1,
                fromRule != std::numeric_limits<int>::min() ? fromRule : int(info.offset.count())};
    }
    qint64 to = std::chrono::time_point_cast<milliseconds>(info.end).time_since_epoch().count();
    // Past the explicit data the open-ended period no longer holds for sure.
    if (info.end >= kOpenEnded)
        to = std::min(to, kExplicitHorizonMs);
    return {std::chrono::time_point_cast<milliseconds>(info.begin).time_since_epoch().count(), to,
            int(info.offset.count())};
}

QList<int> Zone::historicOffsets() const
{
    static std::mutex mutex;
    static std::map<QString, QList<int>> cache;
    std::lock_guard lock(mutex);
    auto found = cache.find(name_);
    if (found != cache.end())
        return found->second;

    QList<int> offsets;
    const date::sys_seconds last = date::sys_days(date::year(9999) / 12 / 31);
    date::sys_seconds at = date::sys_days(date::year(-9999) / 1 / 1);
    // Walk the zone's periods from its first to its last transition.
    for (int guard = 0; guard < 100'000; ++guard) {
        const date::sys_info info = zone_->get_info(at);
        const int offset = int(info.offset.count());
        if (!offsets.contains(offset))
            offsets.append(offset);
        if (info.end <= at || info.end >= last)
            break;
        at = info.end;
    }
    std::sort(offsets.begin(), offsets.end());
    cache.emplace(name_, offsets);
    return offsets;
}

qint64 Zone::startOfDay(int year, int month, int day) const
{
    const qint64 days = daysFromCivil(year, month, day);
    if (days * kMsPerDay > kExplicitHorizonMs + kMsPerDay) {
        const QTimeZone zone(name_.toUtf8());
        const date::sys_info last = zone_->get_info(date::sys_days(date::year(2038) / 1 / 1));
        if (zone.isValid() && last.end >= kOpenEnded)
            return QDate(year, month, day).startOfDay(zone).toMSecsSinceEpoch();
    }
    const date::local_seconds midnight{seconds(days * 86'400)};
    const date::local_info info = zone_->get_info(midnight);
    if (info.result == date::local_info::nonexistent) {
        const auto start = std::chrono::time_point_cast<milliseconds>(info.first.end);
        return start.time_since_epoch().count();
    }
    // Unique, or the earlier of two readings.
    return (midnight.time_since_epoch() - info.first.offset).count() * 1000;
}

const QStringList& ZoneDatabase::names() { return catalogue().names; }

bool ZoneDatabase::contains(const QString& name)
{
    // Opening a space checks its few zone names; the whole catalogue (every zone looked up) is for
    // the lists that show it. Each name is judged once.
    static std::mutex mutex;
    static QHash<QString, bool> judged;
    std::lock_guard lock(mutex);
    const auto found = judged.constFind(name);
    if (found != judged.constEnd())
        return *found;
    const bool result = canonical(name);
    judged.insert(name, result);
    return result;
}

void ZoneDatabase::readAhead()
{
    QThreadPool::globalInstance()->start([] {
        try {
            // The list is made once, by whichever thread asks first; the others wait for it.
            (void)date::get_tzdb();
        } catch (const std::exception&) {
            // A machine without a readable zone database answers its lookups as before.
        }
    });
}

std::optional<Zone> ZoneDatabase::find(const QString& name)
{
    if (!contains(name))
        return std::nullopt;
    const date::time_zone* zone = locate(name);
    if (!zone)
        return std::nullopt;
    return Zone(zone, name);
}

} // namespace velorin
