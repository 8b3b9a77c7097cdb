/*
 * Holds one planned notification and writes the part of it that must survive in the system queue;
 * title and body stay out of the payload.
 */
#include "models/reminders/reminder_candidate.h"

#include "platform/json_value.h"

namespace velorin {

ReminderCandidate::ReminderCandidate(QString key, QString title, QString body, QString fingerprint, ReminderGroup group,
                                     qint64 fireAt)
    : key_(std::move(key)), title_(std::move(title)), body_(std::move(body)), fingerprint_(std::move(fingerprint)),
      group_(group), fireAt_(fireAt)
{
}

QString ReminderCandidate::payload() const
{
    // Member names and value types must match the checks in PendingReminder::read, or the reminder
    // comes back with only its id.
    return JsonValue(JsonObject{{QStringLiteral("velorin_reminder"), 1},
                                {QStringLiteral("key"), key_},
                                {QStringLiteral("fingerprint"), fingerprint_},
                                {QStringLiteral("fire_at"), fireAt_}})
        .toText();
}

} // namespace velorin
