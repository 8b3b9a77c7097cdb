#pragma once

#include "models/reminders/reminder_registration.h"
#include "models/reminders/reminder_settings.h"

#include <QList>
#include <QString>

namespace velorin {

// The reminder state of one data space: the settings row and the registrations that tie each
// source key to a system notification id for good.
class ReminderRepository {
public:
    virtual ~ReminderRepository() = default;

    virtual ReminderSettings loadSettings() = 0;
    // An optimistic update: settings.revision must be expectedRevision + 1.
    virtual void saveSettings(const ReminderSettings& settings, qint64 expectedRevision) = 0;
    // Ordered by id.
    virtual QList<ReminderRegistration> loadRegistrations() = 0;
    // The id registered for the key, or a new one from the registry's counter.
    virtual qint64 reserveId(const QString& sourceKey) = 0;
};

} // namespace velorin
