#include "application/workspace/stand_in_services.h"

#include "application/academic/academic_view.h"
#include "application/personal/personal_schedule_view.h"
#include "application/tasks/task_space_view.h"
#include "platform/errors.h"

namespace velorin {

namespace {

class IdleSpaceController final : public SpaceController {
public:
    bool busy() const override { return false; }
    void dispose() override {}
};

class NoReminders final : public SpaceReminders {
public:
    QCoro::Task<> load() override { co_return; }
    void refresh() override {}
    QCoro::Task<> suspendAndClearForSpaceSwitch() override { co_return; }
    QCoro::Task<> suspendForCloudApply() override { co_return; }
    void resumeAfterFailedSpaceSwitch() override {}
    void dispose() override {}
};

class NoBackup final : public SpaceBackup {};

} // namespace

QString UnconfiguredAccountGateway::configurationErrorText() { return QStringLiteral("此版本未配置账号服务。"); }

AccountConfig UnconfiguredAccountGateway::config() const
{
    AccountConfig config;
    config.configurationError = configurationErrorText();
    return config;
}

QCoro::Task<> UnconfiguredAccountGateway::initialize() { co_return; }

QCoro::Task<AccountIdentity> UnconfiguredAccountGateway::signIn(QString, QString)
{
    throw AccountAuthException(configurationErrorText());
    co_return AccountIdentity{};
}

QCoro::Task<AccountSignUpResult> UnconfiguredAccountGateway::signUp(QString, QString)
{
    throw AccountAuthException(configurationErrorText());
    co_return AccountSignUpResult{};
}

QCoro::Task<> UnconfiguredAccountGateway::signOut()
{
    Q_EMIT statusChanged(AccountAuthStatus{});
    co_return;
}

QCoro::Task<> UnconfiguredAccountGateway::dispose() { co_return; }

QCoro::Task<> NoReminderGateway::initialize() { co_return; }

QCoro::Task<ReminderPermission> NoReminderGateway::permission() { co_return ReminderPermission{false}; }

QCoro::Task<int> NoReminderGateway::pendingCount() { co_return 0; }

QCoro::Task<> NoReminderGateway::clearForSpaceSwitch() { co_return; }

QString StandInWorkspaceParts::noCloudSyncText() { return QStringLiteral("此版本尚未提供云同步。"); }

SpaceViews StandInWorkspaceParts::createViews(Database& database, const DataSpace& space, DataSpaceStore&)
{
    SpaceViews views;
    auto academic = std::make_unique<AcademicView>(database, space.owner());
    views.academicController = &academic->controller();
    auto tasks = std::make_unique<TaskSpaceView>(database, academic->controller(), space.owner());
    views.taskController = &tasks->controller();
    views.academic = std::move(academic);
    views.tasks = std::move(tasks);
    auto personal = std::make_unique<PersonalScheduleView>(database, space.owner());
    views.personalSchedules = &personal->controller();
    views.personal = std::move(personal);
    return views;
}

std::unique_ptr<SpaceReminders> StandInWorkspaceParts::createReminders(const ReminderInputs&)
{
    return std::make_unique<NoReminders>();
}

std::unique_ptr<SpaceBackup> StandInWorkspaceParts::createBackup(Database&, const DataSpace&, DataSpaceStore&)
{
    return std::make_unique<NoBackup>();
}

CloudSyncParts StandInWorkspaceParts::createCloudSync(Database&, const AccountIdentity&, CloudApplyCallbacks)
{
    throw StateError(noCloudSyncText());
}

std::unique_ptr<SpaceController> StandInWorkspaceParts::createSyncPreparation(Database&, SpaceBackup&)
{
    return std::make_unique<IdleSpaceController>();
}

std::unique_ptr<AutoSyncControl> StandInWorkspaceParts::createAutoSync(const QString&, AutoSyncRun)
{
    return nullptr;
}

std::unique_ptr<SponsoredAiGateway> StandInWorkspaceParts::createSponsoredAiGateway(const AccountIdentity&)
{
    return nullptr;
}

} // namespace velorin
