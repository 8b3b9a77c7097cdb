#pragma once

#include "domain/agenda/schedule_query.h"

#include <QList>

#include <optional>

namespace velorin {

class DeviceZone;

// Where one agenda entry sits on a day's 24-hour timeline, in minutes of the day (0 is 00:00,
// 1440 is 24:00; seconds are fractions of a minute).
struct TimelinePlacement {
    ScheduleEntry entry;
    // The entry's own times on this day, clamped to the day; end equals start for a point.
    double start = 0;
    double end = 0;
    // The box: at least 30 minutes high and never starting after 23:30.
    double top = 0;
    double bottom = 0;
    // 0-based column within its group of overlapping boxes, and the group's column count.
    int column = 0;
    int columnCount = 1;

    // A task with a start and no end: only its start is marked.
    bool isPoint() const { return !entry.end().has_value(); }
};

// Places the entries of one agenda day on the timeline: boxes that overlap go side by side.
class ScheduleTimelineLayout {
public:
    static constexpr double kLatestTop = 1410;
    static constexpr double kMinimumHeight = 30;
    static constexpr double kDayLength = 1440;

    // One placement per entry of the day, group after group, each group by top, then longest
    // box first, then key. The zone is the one the agenda was built in (none: the device zone).
    static QList<TimelinePlacement>
    arrange(const ScheduleDay& day, const std::optional<QString>& zone, const DeviceZone& device);
};

} // namespace velorin
