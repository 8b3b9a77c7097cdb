#include "application/workspace/workspace_environment.h"

#include "application/account/supabase_account_auth_gateway.h"
#include "application/reminders/plugin_reminder_gateway.h"
#include "application/reminders/reminder_prompts.h"
#include "application/workspace/account_workspace_controller.h"
#include "application/workspace/account_workspace_parts.h"
#include "application/workspace/stand_in_services.h"
#include "data/data_space_store.h"
#include "platform/clock.h"
#include "platform/id_source.h"
#include "platform/secure_store.h"
#include "platform/timer_source.h"

#include <QDBusConnection>

namespace velorin {

namespace {

// A build names a backend project when any of its account settings is set; a project that does
// not pass validation is then reported by the account gateway itself.
bool backendConfigured(const SupabaseAccountSettings& settings)
{
    // One setting is enough: a key with a blank address counts as configured, while two settings
    // of spaces only do not.
    return !settings.projectUrl.trimmed().isEmpty() || !settings.publishableKey.trimmed().isEmpty();
}

class PlatformEnvironment final : public WorkspaceEnvironment {
public:
    explicit PlatformEnvironment(std::shared_ptr<ReminderPrompts> prompts) : prompts_(std::move(prompts)) {}

    std::unique_ptr<AccountAuthGateway> createAccountGateway() override
    {
        if (!backendConfigured(SupabaseAccountSettings::fromBuild()))
            return std::make_unique<UnconfiguredAccountGateway>();
        const SupabaseAccountConfig config;
        auto sessions = std::make_unique<SecureAccountSessionStore>(std::make_shared<KeychainSecureStore>(),
                                                                    config.sessionStorageKey());
        return std::make_unique<SupabaseAccountAuthGateway>(config, std::move(sessions), SystemClock::instance(),
                                                            TimerSource::system());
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
    std::unique_ptr<WorkspaceParts> createParts(AccountAuthGateway& auth) override
    {
        if (!backendConfigured(SupabaseAccountSettings::fromBuild()))
            return std::make_unique<StandInWorkspaceParts>();
        return std::make_unique<AccountWorkspaceParts>(std::make_unique<StandInWorkspaceParts>(), SupabaseAccountConfig(),
                                                       auth, SystemClock::instance(), TimerSource::system(),
                                                       RandomIdSource::instance());
    }
    TimerSource& timers() override { return TimerSource::system(); }

private:
    // Shared with the code that called platform(); null when the program gave no prompts.
    std::shared_ptr<ReminderPrompts> prompts_;
};

} // namespace

AccountWorkspaceController* WorkspaceEnvironment::createController(std::function<QCoro::Task<>()> endOfFrame)
{
    // The gateway comes first because createParts() takes a reference to it. Moving the unique_ptr
    // into the controller below leaves the gateway object at its address, so a reference held by
    // the parts stays good as long as the controller keeps the gateway alive.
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
