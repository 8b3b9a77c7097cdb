#pragma once

#include "platform/row_map.h"

#include <QString>

namespace velorin {

// One row of reminder_registrations: the system notification id tied for good to a source key
// in this data space.
struct ReminderRegistration {
    QString sourceKey;
    qint64 platformId = 0;

    // source_key and platform_id; FormatError for a value of the wrong type.
    static ReminderRegistration fromMap(const RowMap& row);

    bool operator==(const ReminderRegistration& other) const = default;
};

} // namespace velorin
