#pragma once

#include "data/reminders/reminder_repository.h"

#include <functional>

namespace velorin {

class Database;

// The reminder tables of one space's business database. Both tables are local to this machine
// and stay writable while a switch has half closed the space's write gate. Errors pass through.
class SqliteReminderRepository final : public ReminderRepository {
public:
    // The allocator hands out the next number of the registry's one notification-id counter; it
    // commits in the registry, independently of this database. The database must outlive the
    // repository.
    SqliteReminderRepository(Database& database, std::function<qint64()> allocateId);

    ReminderSettings loadSettings() override;
    void saveSettings(const ReminderSettings& settings, qint64 expectedRevision) override;
    QList<ReminderRegistration> loadRegistrations() override;
    qint64 reserveId(const QString& sourceKey) override;

private:
    Database& database_;
    std::function<qint64()> allocateId_;
};

} // namespace velorin
