#pragma once

#include "models/reminders/reminder_candidate.h"
#include "models/reminders/reminder_settings.h"
#include "models/tasks/velo_task.h"

#include <QList>

namespace velorin {

class AcademicSnapshot;
class DeviceZone;
class PersonalScheduleSnapshot;

// Turns the class sessions, personal schedules and tasks of a space into the notifications that
// should be queued now. Pure and stateless apart from the device zone task bodies are written in.
class ReminderEngine {
public:
    // The zone must outlive the engine.
    explicit ReminderEngine(const DeviceZone& deviceZone) : deviceZone_(deviceZone) {}

    // The candidates firing after now, sorted by fire time, then by key (UTF-16 order). tasks are
    // those whose sources are available. FormatError for invalid settings or an unknown zone;
    // a malformed override time in a patch fails too. Nothing is returned on a failure.
    QList<ReminderCandidate> build(const AcademicSnapshot& academic, qint64 now,
                                   const PersonalScheduleSnapshot& personal, const ReminderSettings& settings,
                                   const QList<VeloTask>& tasks) const;

    // "YYYY-MM-DD HH:mm" of wall-clock fields.
    static QString wallText(int year, int month, int day, int hour, int minute);

private:
    const DeviceZone& deviceZone_;
};

} // namespace velorin
