/*
 * Builds the local services of a data space on its SQLite database, and answers for the account
 * and cloud features that are not available here. Account sign-in and cloud sync fail with a fixed
 * sentence, while automatic sync and the sponsored AI gateway are reported as absent by a null
 * pointer. The views are built first; their controllers are then what the reminders work on, and
 * sync preparation is built on the backup.
 */
#include "application/workspace/stand_in_services.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/reminders/open_space_reminders.h"
#include "application/tasks/task_controller.h"
#include "application/sync/sync_preparation_controller.h"
#include "application/workspace/local_space_backup.h"
#include "application/workspace/space_view.h"
#include "data/academic/sqlite_academic_repository.h"
#include "data/data_space_store.h"
#include "data/personal/personal_schedule_repository.h"
#include "data/sync/sqlite_sync_preparation_repository.h"
#include "data/tasks/sqlite_task_repository.h"
#include "domain/imports/course_import_planner.h"
#include "domain/imports/personal_schedule_import_planner.h"
#include "models/account/supabase_account_config.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/device_zone.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/timer_source.h"


namespace velorin {

namespace {

// Reminders of a space whose views are fakes without the real controllers.
class NoReminders final : public SpaceReminders {
public:
    // Finishes at once, so the workspace can await and drive this object like real reminders
    // without a special case.
    QCoro::Task<> load() override { co_return; }
    void refresh() override {}
    QCoro::Task<> suspendAndClearForSpaceSwitch() override { co_return; }
    QCoro::Task<> suspendForCloudApply() override { co_return; }
    void resumeAfterFailedSpaceSwitch() override {}
    void dispose() override {}
};

// What each view of a space owns, on the space's database, the system clock and ids, and the
// owner (none offline).
struct AcademicParts {
    AcademicParts(Database& database, std::optional<QString> ownerId, QString filesRoot)
        : repository(database, SystemClock::instance()),
          attachments([filesRoot] { return filesRoot; }, SystemClock::instance(), RandomIdSource::instance()),
          controller(repository, attachments, std::move(ownerId), SystemClock::instance(), RandomIdSource::instance(),
                     std::make_shared<CourseImportPlanner>(SystemClock::instance(), RandomIdSource::instance()))
    {
    }
    // Members are built in the order declared here, not in the order of the initializer list. The
    // repository and attachments must stay above the controller, which receives references to
    // both.
    SqliteAcademicRepository repository;
    LocalAttachmentStore attachments;
    AcademicController controller;
};

// Tasks are checked against the space's academic controller.
struct TaskParts {
    // The academic controller belongs to another view, so that view has to exist before this one
    // is built and stay valid while tasks are checked against it.
    TaskParts(Database& database, AcademicController& academic, std::optional<QString> ownerId)
        : repository(database), controller(repository, academic, std::move(ownerId), SystemClock::instance(),
                                           RandomIdSource::instance(), SystemDeviceZone::instance())
    {
    }
    SqliteTaskRepository repository;
    TaskController controller;
};

// Here the owner goes to the repository as well as the controller, so it is not moved into either.
struct PersonalParts {
    PersonalParts(Database& database, const std::optional<QString>& ownerId)
        : repository(database, ownerId, SystemClock::instance(), PersonalScheduleImportPlanner::factory()),
          controller(repository, ownerId, SystemClock::instance(), RandomIdSource::instance())
    {
    }
    SqlitePersonalScheduleRepository repository;
    PersonalScheduleController controller;
};

} // namespace

// A build without backend settings: the sentence the configuration gives for empty settings.
QString UnconfiguredAccountGateway::configurationErrorText()
{
    return SupabaseAccountConfig::notConfiguredText();
}

AccountConfig UnconfiguredAccountGateway::config() const
{
    // Only the error is filled in; the other fields keep their defaults. It is the same sentence
    // that signIn and signUp throw.
    AccountConfig config;
    config.configurationError = configurationErrorText();
    return config;
}

QCoro::Task<> UnconfiguredAccountGateway::initialize() { co_return; }

QCoro::Task<AccountIdentity> UnconfiguredAccountGateway::signIn(QString, QString)
{
    throw AccountAuthException(configurationErrorText());
    // Not reached, but it makes the function a coroutine. The exception is therefore stored in the
    // task and thrown at the caller's co_await, not at the call.
    co_return AccountIdentity{};
}

QCoro::Task<AccountSignUpResult> UnconfiguredAccountGateway::signUp(QString, QString)
{
    throw AccountAuthException(configurationErrorText());
    // Keeps this a coroutine, as in signIn.
    co_return AccountSignUpResult{};
}

QCoro::Task<> UnconfiguredAccountGateway::signOut()
{
    // Listeners still get a default status, though no sign-in can have succeeded through this
    // gateway.
    Q_EMIT statusChanged(AccountAuthStatus{});
    co_return;
}

QCoro::Task<> UnconfiguredAccountGateway::dispose() { co_return; }

QString StandInWorkspaceParts::noCloudSyncText() { return QStringLiteral("此版本尚未提供云同步。"); }

SpaceViews StandInWorkspaceParts::createViews(Database& database, const DataSpace& space, DataSpaceStore& store)
{
    SpaceViews views;
    // Built before the tasks, whose controller takes a reference to this one. For an offline space
    // the owner is empty.
    auto academic = std::make_unique<SpaceView<AcademicParts>>(database, space.owner(), store.filesRoot(space));
    views.academicController = &academic->controller();
    auto tasks = std::make_unique<SpaceView<TaskParts>>(database, academic->controller(), space.owner());
    views.taskController = &tasks->controller();
    // The controller pointers were taken before these moves because the local pointers are null
    // afterwards. Moving a unique_ptr does not move the view, so they stay valid, but they own
    // nothing and last only as long as the views.
    views.academic = std::move(academic);
    views.tasks = std::move(tasks);
    auto personal = std::make_unique<SpaceView<PersonalParts>>(database, space.owner());
    views.personalSchedules = &personal->controller();
    views.personal = std::move(personal);
    return views;
}

std::unique_ptr<SpaceReminders> StandInWorkspaceParts::createReminders(const ReminderInputs& inputs)
{
    // One missing controller is enough to go without reminders: with tasks and academic present
    // but no personal schedules, nothing is scheduled for any of them. The dereferences below rely
    // on this test.
    if (!inputs.academicController || !inputs.taskController || !inputs.personalSchedules)
        return std::make_unique<NoReminders>();
    return std::make_unique<OpenSpaceReminders>(inputs.database, inputs.allocateNotificationId,
                                                *inputs.academicController, *inputs.taskController,
                                                *inputs.personalSchedules, inputs.gateway, SystemClock::instance(),
                                                SystemDeviceZone::instance(), TimerSource::system());
}

// The space's files folder is worked out once, at this call, whereas the work folder is passed as
// a function and looked up when that function is called.
std::unique_ptr<SpaceBackup> StandInWorkspaceParts::createBackup(Database& database, const DataSpace& space,
                                                                 DataSpaceStore& store)
{
    // Working copies go to the program's own work folder, where the next start or export finds
    // what a killed export left.
    return std::make_unique<LocalSpaceBackup>(database, store.filesRoot(space), SystemClock::instance(),
                                              RandomIdSource::instance(), [] { return AppPaths::platform().workFiles; });
}

// Not a coroutine, so the exception leaves the call itself and no parts are returned.
CloudSyncParts StandInWorkspaceParts::createCloudSync(Database&, const AccountIdentity&, CloudApplyCallbacks)
{
    throw StateError(noCloudSyncText());
}

// The controller takes ownership of its new repository, but works with the backup the caller
// already has.
std::unique_ptr<SpaceController> StandInWorkspaceParts::createSyncPreparation(Database& database, SpaceBackup& backup)
{
    return std::make_unique<SyncPreparationController>(
        backup, std::make_unique<SqliteSyncPreparationRepository>(database, SystemClock::instance()));
}

// Callers must expect null, which stands for no automatic sync; the run callback is dropped
// without being called.
std::unique_ptr<AutoSyncControl> StandInWorkspaceParts::createAutoSync(const QString&, AutoSyncRun)
{
    return nullptr;
}

// Null whichever account is given, so callers must test the result before using it.
std::unique_ptr<SponsoredAiGateway> StandInWorkspaceParts::createSponsoredAiGateway(const AccountIdentity&)
{
    return nullptr;
}

} // namespace velorin
