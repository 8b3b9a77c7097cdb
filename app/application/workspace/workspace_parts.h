#pragma once

#include "application/ai/sponsored_ai_gateway.h"
#include "application/sync/cloud_sync_services.h"
#include "application/sync/sync_preparation_controller.h"
#include "application/reminders/reminder_services.h"
#include "application/workspace/space_controller.h"
#include "data/backup/local_backup_service.h"
#include "models/workspace/data_space.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class Database;
class DataSpaceStore;
class AcademicController;
class PersonalScheduleController;
class TaskController;

// The backup service of one open space (LocalBackupService in the running program): export and
// verification for the sync preparation page, the checked read of an offline backup for the
// first import. Each answers none when the user cancelled a dialog and throws the user's
// sentence (FormatError or StateError) otherwise.
class SpaceBackup : public SyncBackupService {
public:
    // Without a path the open dialog is shown.
    virtual QCoro::Task<std::optional<VerifiedLocalBackup>> readForImport(std::optional<QString> path) = 0;
};

// The three view controllers of a space, built in this order: academic, tasks (which reads the
// academic controller), personal schedules.
struct SpaceViews {
    std::unique_ptr<SpaceViewController> academic;
    std::unique_ptr<SpaceViewController> tasks;
    std::unique_ptr<SpaceViewController> personal;
    // The real personal-schedule controller behind `personal`, for the screens; none in tests
    // that use fakes.
    PersonalScheduleController* personalSchedules = nullptr;
    // The real academic controller behind `academic`, likewise.
    AcademicController* academicController = nullptr;
    // The real task controller behind `tasks`, likewise.
    TaskController* taskController = nullptr;
};

// What the reminders of a space are built from.
struct ReminderInputs {
    Database& database;
    // The registry's one counter of system-notification ids.
    std::function<qint64()> allocateNotificationId;
    SpaceViewController& academic;
    SpaceViewController& tasks;
    SpaceViewController& personal;
    ReminderGateway& gateway;
    // The real controllers behind the three views, for the reminder engine; none with fakes.
    AcademicController* academicController = nullptr;
    TaskController* taskController = nullptr;
    PersonalScheduleController* personalSchedules = nullptr;
};

struct CloudSyncParts {
    std::unique_ptr<SyncMetadataSource> repository;
    std::unique_ptr<CloudSyncControl> controller;
};

// Builds what a workspace bundle holds for one open space, and the account-bound gateways.
// The workspace decides when and in which order; the parts only know how.
class WorkspaceParts {
public:
    virtual ~WorkspaceParts() = default;

    virtual SpaceViews createViews(Database& database, const DataSpace& space, DataSpaceStore& store) = 0;
    virtual std::unique_ptr<SpaceReminders> createReminders(const ReminderInputs& inputs) = 0;
    virtual std::unique_ptr<SpaceBackup> createBackup(Database& database, const DataSpace& space,
                                                      DataSpaceStore& store) = 0;
    // Account spaces only: the sync repository and the cloud sync controller with the account's
    // gateway.
    virtual CloudSyncParts createCloudSync(Database& database, const AccountIdentity& identity,
                                           CloudApplyCallbacks callbacks) = 0;
    virtual std::unique_ptr<SpaceController> createSyncPreparation(Database& database, SpaceBackup& backup) = 0;
    // The automatic-sync scheduler with its settings file.
    virtual std::unique_ptr<AutoSyncControl> createAutoSync(const QString& settingsFile, AutoSyncRun run) = 0;
    // The sponsored assistant's gateway of an account, or none when this build has none.
    virtual std::unique_ptr<SponsoredAiGateway> createSponsoredAiGateway(const AccountIdentity& identity) = 0;
};

} // namespace velorin
