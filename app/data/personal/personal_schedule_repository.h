#pragma once

#include "data/space_workers.h"
#include "domain/imports/personal_schedule_import_service.h"
#include "models/imports/personal_schedule_import_plan.h"
#include "models/personal/personal_schedule_plan.h"

#include <QString>

#include <memory>
#include <optional>

namespace velorin {

class Clock;
class Database;
class SqlExecutor;
class Transaction;

// The store of a data space's personal schedules and weekly rules, and the only writer of its
// personal import batches. Each operation is one transaction that re-checks what it is given
// against what it reads inside it; any failure rolls the whole operation back. No cache.
class SqlitePersonalScheduleRepository {
public:
    // ownerId: the data space's owner, none in the offline space. The clock tells when a
    // commit runs (an occurrence that started since its preview refuses the commit); the
    // factory makes the import service that an import commit replays.
    SqlitePersonalScheduleRepository(Database& database, std::optional<QString> ownerId,
                                     const Clock& clock,
                                     PersonalScheduleImportServiceFactory importServices = {});

    const std::optional<QString>& ownerId() const { return ownerId_; }
    const PersonalScheduleImportServiceFactory& importServices() const { return importServices_; }

    // Every rule and schedule in id order, soft-deleted rows included.
    PersonalScheduleSnapshot loadSnapshot();
    // The same read through the space's workers, off the window's thread where the file allows
    // it (SpaceWorkers).
    QCoro::Task<PersonalScheduleSnapshot> loadSnapshotOffThread();
    // Completes once no read of loadSnapshotOffThread runs any more.
    QCoro::Task<> settle();
    // A one-off, or a single edit, cancellation, restoration or soft deletion of any schedule.
    void save(const PersonalSchedule& schedule);
    // Replays the engine with the plan's clock value and ids and writes the rule, then its
    // occurrences, only when the replay agrees and nothing started meanwhile.
    void applyRulePlan(const PersonalSchedulePlan& plan);
    // The same for an import: batch row, then rules, then schedules. A plan without changes
    // writes nothing.
    void applyImportPlan(const PersonalScheduleImportPlan& plan);

private:
    static PersonalScheduleSnapshot readSnapshot(const SqlExecutor& transaction, const std::optional<QString>& ownerId);

    Database& database_;
    std::optional<QString> ownerId_;
    const Clock& clock_;
    PersonalScheduleImportServiceFactory importServices_;
    // Made on the first read that needs them.
    std::unique_ptr<SpaceWorkers> workers_;
};

} // namespace velorin
