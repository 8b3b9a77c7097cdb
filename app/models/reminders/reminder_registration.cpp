/*
 * Builds a registration from a database row by reading its two columns through typed readers.
 */
#include "models/reminders/reminder_registration.h"

#include "models/common/row_fields.h"

namespace velorin {

ReminderRegistration ReminderRegistration::fromMap(const RowMap& row)
{
    return ReminderRegistration{fields::text(row, "source_key"), fields::integer(row, "platform_id")};
}

} // namespace velorin
