#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace date {
class time_zone;
}

namespace velorin {

// An instant together with its wall-clock fields in one zone.
struct ZonedReading {
    qint64 instant = 0; // ms since the Unix epoch (UTC)
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 4;          // ISO: Monday 1 ... Sunday 7
    int offsetSeconds = 0;    // offset from UTC in force at the instant
};

// The instants [from, to) (ms since the Unix epoch) over which one UTC offset is in force.
struct ZoneOffsetSpan {
    qint64 from = 0;
    qint64 to = 0;
    int offsetSeconds = 0;

    bool contains(qint64 instant) const { return from <= instant && instant < to; }
};

// One IANA zone of the machine's zone database (a cheap handle; the data lives in date/tz).
class Zone {
public:
    const QString& name() const { return name_; }
    ZonedReading reading(qint64 instant) const;
    // The span of the offset in force at the instant, so that callers reading many nearby
    // instants look the zone up once: reading(i).offsetSeconds is span.offsetSeconds for every
    // instant i of the span.
    ZoneOffsetSpan offsetSpan(qint64 instant) const;
    // Every distinct UTC offset the zone has used in its history, in seconds, ascending.
    QList<int> historicOffsets() const;
    // The first instant whose reading in the zone has the given date; a skipped midnight gives
    // the instant the day begins after the gap, a repeated one the earlier of the two.
    qint64 startOfDay(int year, int month, int day) const;

private:
    friend class ZoneDatabase;
    Zone(const date::time_zone* zone, QString name) : zone_(zone), name_(std::move(name)) {}

    const date::time_zone* zone_;
    QString name_;
};

// The canonical IANA zone names of this machine: the geographic zones of zone1970.tab, the Etc
// zones and nothing that is only an alias (US/Eastern, Asia/Chongqing, UTC). Read on first use
// from any thread, and never changed afterwards.
class ZoneDatabase {
public:
    // Sorted in ascending code-unit order; the whole list is built on the first call.
    static const QStringList& names();
    // Whether names() holds it, judged for this name alone (each name once).
    static bool contains(const QString& name);
    // None when the name is not canonical or the machine cannot load it.
    static std::optional<Zone> find(const QString& name);
    // Starts reading the machine's list of zones on a worker, so that the first zone a page looks
    // up on the window's thread finds it read (or waits only for the rest of it).
    static void readAhead();
};

} // namespace velorin
