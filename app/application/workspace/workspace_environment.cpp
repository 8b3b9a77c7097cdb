#include "application/workspace/workspace_environment.h"

#include "application/reminders/plugin_reminder_gateway.h"
#include "application/reminders/reminder_prompts.h"
#include "application/workspace/account_workspace_controller.h"
#include "application/workspace/stand_in_services.h"
#include "data/data_space_store.h"
#include "platform/clock.h"
#include "platform/timer_source.h"

#include <QDBusConnection>

namespace velorin {

namespace {

class PlatformEnvironment final : public WorkspaceEnvironment {
public:
    explicit PlatformEnvironment(std::shared_ptr<ReminderPrompts> prompts) : prompts_(std::move(prompts)) {}

    std::unique_ptr<AccountAuthGateway> createAccountGateway() override
    {
        return std::make_unique<UnconfiguredAccountGateway>();
    }
    std::unique_ptr<DataSpaceStore> createStore() override
    {
        return std::make_unique<DataSpaceStore>(DataSpaceStore::platform());
    }
    std::unique_ptr<ReminderGateway> createReminderGateway() override
    {
        return std::make_unique<PluginReminderGateway>(QDBusConnection::sessionBus(),
                                                       PluginReminderGateway::defaultAgentProgram(),
                                                       SystemClock::instance(), TimerSource::system(), prompts_);
    }
    std::unique_ptr<WorkspaceParts> createParts(AccountAuthGateway&) override
    {
        return std::make_unique<StandInWorkspaceParts>();
    }
    TimerSource& timers() override { return TimerSource::system(); }

private:
    std::shared_ptr<ReminderPrompts> prompts_;
};

} // namespace

AccountWorkspaceController* WorkspaceEnvironment::createController(std::function<QCoro::Task<>()> endOfFrame)
{
    auto auth = createAccountGateway();
    auto store = createStore();
    auto reminderGateway = createReminderGateway();
    auto parts = createParts(*auth);
    return new AccountWorkspaceController(std::move(auth), std::move(reminderGateway), std::move(endOfFrame),
                                          std::move(store), std::move(parts), timers());
}

std::unique_ptr<WorkspaceEnvironment> WorkspaceEnvironment::platform(std::shared_ptr<ReminderPrompts> prompts)
{
    return std::make_unique<PlatformEnvironment>(std::move(prompts));
}

} // namespace velorin
