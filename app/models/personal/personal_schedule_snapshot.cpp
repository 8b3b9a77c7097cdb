/*
 * Turns both record lists into rows ordered by id and digests them together as one two-element
 * array, rules first, so a row moved from one list to the other changes the result.
 */
#include "models/personal/personal_schedule_snapshot.h"

#include "platform/digest.h"
#include "platform/json_value.h"

#include <algorithm>

namespace velorin {

namespace {

template <typename Record>
JsonArray rowsById(const QList<Record>& records)
{
    std::vector<const Record*> sorted;
    sorted.reserve(records.size());
    for (const Record& record : records)
        sorted.push_back(&record);
    // Sorts pointers, not records; rows sharing an id keep their list order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Record* a, const Record* b) {
        return QString::compare(a->id(), b->id()) < 0;
    });
    JsonArray rows;
    rows.reserve(sorted.size());
    for (const Record* record : sorted)
        rows.emplace_back(jsonFromRowMap(record->toMap()));
    return rows;
}

} // namespace

QString PersonalScheduleSnapshot::fingerprint() const
{
    return stableDigest(JsonValue(JsonArray{JsonValue(rowsById(rules_)), JsonValue(rowsById(schedules_))}));
}

} // namespace velorin
