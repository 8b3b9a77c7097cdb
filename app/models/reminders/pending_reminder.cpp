/*
 * Decides whether a notification read back from the system queue is one of the program's
 * reminders. read passes the payload through a chain of checks, and each failed check returns an
 * entry holding the id alone, so a caller can tell the two cases apart by whether key is set.
 */
#include "models/reminders/pending_reminder.h"

#include "models/common/row_fields.h"
#include "models/reminders/reminder_group.h"
#include "platform/json_value.h"

namespace velorin {

PendingReminder::PendingReminder(qint64 id, std::optional<QString> key, std::optional<QString> fingerprint,
                                 std::optional<qint64> fireAt)
    : id_(id), key_(std::move(key)), fingerprint_(std::move(fingerprint)), fireAt_(fireAt)
{
}

PendingReminder PendingReminder::read(qint64 id, const std::optional<QString>& payload)
{
    try {
        const JsonValue value = JsonValue::parse(payload.value_or(QString()));
        if (!value.isObject())
            return PendingReminder(id);
        const JsonObject& object = value.toObject();
        const JsonValue marker = object.value(QStringLiteral("velorin_reminder"));
        const JsonValue key = object.value(QStringLiteral("key"));
        const JsonValue fingerprint = object.value(QStringLiteral("fingerprint"));
        const JsonValue fireAt = object.value(QStringLiteral("fire_at"));
        // The type is tested before the value is read, so a marker stored as the text "1" is
        // refused too.
        if (!marker.isInteger() || marker.toInteger() != 1)
            return PendingReminder(id);
        if (!key.isString() || !reminderGroupForKey(key.toString()))
            return PendingReminder(id);
        if (!fingerprint.isString() || fingerprint.toString().isEmpty())
            return PendingReminder(id);
        // Both bounds are inclusive: a fire time equal to kInstantLimit is kept, one more makes
        // the entry foreign.
        if (!fireAt.isInteger() || fireAt.toInteger() < -fields::kInstantLimit ||
            fireAt.toInteger() > fields::kInstantLimit)
            return PendingReminder(id);
        return PendingReminder(id, key.toString(), fingerprint.toString(), fireAt.toInteger());
    } catch (...) {
        // A payload that cannot be read makes this entry foreign, never the whole list.
        return PendingReminder(id);
    }
}

} // namespace velorin
