#include "domain/agenda/schedule_timeline_layout.h"

#include "domain/academic/academic_validation.h"
#include "domain/academic/school_time.h"
#include "platform/civil_date.h"
#include "platform/text.h"

#include <algorithm>

namespace velorin {

namespace {

// The minute of the instant's wall-clock reading on the day: 0 before the day, 1440 after it.
// The school zone is looked up once per offset span (a day's entries nearly always share one),
// not once per instant.
double minuteOfDay(qint64 instant, qint64 dayNumber, const std::optional<Zone>& school,
                   ZoneOffsetSpan& span, const DeviceZone& device)
{
    if (!school) {
        const ZonedReading reading = ScheduleQuery::local(instant, std::nullopt, device);
        // Day numbers order dates as their texts do, without building the text.
        const qint64 readingDay = daysFromCivil(reading.year, reading.month, reading.day);
        if (readingDay < dayNumber)
            return 0;
        if (readingDay > dayNumber)
            return ScheduleTimelineLayout::kDayLength;
        return reading.hour * 60.0 + reading.minute + reading.second / 60.0;
    }
    if (!span.contains(instant))
        span = school->offsetSpan(instant);
    // The zone's reading broken down as Zone::reading does, without the calendar date.
    const qint64 local = instant + qint64(span.offsetSeconds) * 1000;
    const qint64 readingDay = floorDays(local);
    if (readingDay < dayNumber)
        return 0;
    if (readingDay > dayNumber)
        return ScheduleTimelineLayout::kDayLength;
    const qint64 msOfDay = local - readingDay * kMsPerDay;
    const int hour = int(msOfDay / 3'600'000);
    const int minute = int(msOfDay / 60'000 % 60);
    const int second = int(msOfDay / 1000 % 60);
    return hour * 60.0 + minute + second / 60.0;
}

} // namespace

QList<TimelinePlacement> ScheduleTimelineLayout::arrange(const ScheduleDay& day,
                                                         const std::optional<QString>& zone,
                                                         const DeviceZone& device)
{
    const qint64 dayNumber = AcademicValidation::dayNumber(day.date);
    const std::optional<Zone> school =
        zone ? std::optional<Zone>(SchoolTime::location(*zone)) : std::nullopt;
    ZoneOffsetSpan span;
    QList<TimelinePlacement> items;
    items.reserve(day.entries.size());
    for (const ScheduleEntry& entry : day.entries) {
        TimelinePlacement item{.entry = entry};
        item.start = minuteOfDay(entry.start(), dayNumber, school, span, device);
        // An end before the start never turns a box upside down.
        item.end =
            entry.end()
                ? std::max(item.start, minuteOfDay(*entry.end(), dayNumber, school, span, device))
                : item.start;
        item.top = std::min(item.start, kLatestTop);
        item.bottom = std::min(kDayLength, std::max(item.end, item.top + kMinimumHeight));
        items.append(std::move(item));
    }

    std::sort(items.begin(), items.end(),
              [](const TimelinePlacement& a, const TimelinePlacement& b) {
                  if (a.top != b.top)
                      return a.top < b.top;
                  if (a.bottom != b.bottom)
                      return a.bottom > b.bottom;
                  return utf16Less(a.entry.key(), b.entry.key());
              });

    // Groups of boxes linked by overlap; inside a group, each box takes the first column that
    // is free at its top. Boxes that only touch fall into different groups.
    QList<double> columnBottoms;
    qsizetype groupStart = 0;
    double groupBottom = 0;
    const auto closeGroup = [&](qsizetype groupEnd) {
        for (qsizetype i = groupStart; i < groupEnd; ++i)
            items[i].columnCount = int(columnBottoms.size());
        columnBottoms.clear();
        groupStart = groupEnd;
    };
    for (qsizetype i = 0; i < items.size(); ++i) {
        TimelinePlacement& item = items[i];
        if (i > groupStart && item.top >= groupBottom)
            closeGroup(i);
        groupBottom = i == groupStart ? item.bottom : std::max(groupBottom, item.bottom);
        qsizetype column = 0;
        while (column < columnBottoms.size() && columnBottoms.at(column) > item.top)
            ++column;
        if (column == columnBottoms.size())
            columnBottoms.append(item.bottom);
        else
            columnBottoms[column] = item.bottom;
        item.column = int(column);
    }
    closeGroup(items.size());
    return items;
}

} // namespace velorin
