#pragma once

#include "application/account/account_services.h"
#include "application/reminders/reminder_services.h"
#include "application/workspace/workspace_parts.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velorin {

class AccountWorkspaceController;
class DataSpaceStore;
class ReminderPrompts;
class TimerSource;

// The long-lived services of one run that the workspace bootstrap builds before it starts the
// workspace controller. The running program uses platform(); tests pass their own.
class WorkspaceEnvironment {
public:
    virtual ~WorkspaceEnvironment() = default;

    virtual std::unique_ptr<AccountAuthGateway> createAccountGateway() = 0;
    virtual std::unique_ptr<DataSpaceStore> createStore() = 0;
    virtual std::unique_ptr<ReminderGateway> createReminderGateway() = 0;
    // The parts of each bundle; the account-bound gateways take their tokens from auth.
    virtual std::unique_ptr<WorkspaceParts> createParts(AccountAuthGateway& auth) = 0;
    virtual TimerSource& timers() = 0;

    // A new workspace controller over fresh services of this environment; the caller owns it.
    AccountWorkspaceController* createController(std::function<QCoro::Task<>()> endOfFrame);

    // The program's own folders and services; prompts are the screens' questions about
    // notifications (none: never asked, the notification settings cannot be opened).
    static std::unique_ptr<WorkspaceEnvironment> platform(std::shared_ptr<ReminderPrompts> prompts = nullptr);
};

} // namespace velorin
