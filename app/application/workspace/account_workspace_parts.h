#pragma once

#include "application/account/account_services.h"
#include "application/workspace/workspace_parts.h"
#include "models/account/supabase_account_config.h"

#include <QPointer>

#include <memory>

namespace velorin {

class Clock;
class DeviceZone;
class IdSource;
class TimerSource;

// The parts of a build configured for a backend project: each account space gets its sync state
// store, its cloud sync gateway (tokens from the account gateway) and controller, and its
// automatic sync on the space's auto_sync.json, and the sponsored assistant the relay gateway of the
// signed-in account (tokens from the account gateway). Everything else comes from the inner parts.
class AccountWorkspaceParts final : public WorkspaceParts {
public:
    AccountWorkspaceParts(std::unique_ptr<WorkspaceParts> inner, SupabaseAccountConfig config, AccountAuthGateway& auth,
                          Clock& clock, TimerSource& timers, IdSource& ids);
    // aiRelayUrl is the sponsored relay's base address; empty: this build has no relay.
    AccountWorkspaceParts(std::unique_ptr<WorkspaceParts> inner, SupabaseAccountConfig config, AccountAuthGateway& auth,
                          Clock& clock, TimerSource& timers, IdSource& ids, const DeviceZone& zone, QString aiRelayUrl);
    ~AccountWorkspaceParts() override;

    SpaceViews createViews(Database& database, const DataSpace& space, DataSpaceStore& store) override;
    std::unique_ptr<SpaceReminders> createReminders(const ReminderInputs& inputs) override;
    std::unique_ptr<SpaceBackup> createBackup(Database& database, const DataSpace& space,
                                              DataSpaceStore& store) override;
    CloudSyncParts createCloudSync(Database& database, const AccountIdentity& identity,
                                   CloudApplyCallbacks callbacks) override;
    std::unique_ptr<SpaceController> createSyncPreparation(Database& database, SpaceBackup& backup) override;
    std::unique_ptr<AutoSyncControl> createAutoSync(const QString& settingsFile, AutoSyncRun run) override;
    std::unique_ptr<SponsoredAiGateway> createSponsoredAiGateway(const AccountIdentity& identity) override;

private:
    std::unique_ptr<WorkspaceParts> inner_;
    SupabaseAccountConfig config_;
    QPointer<AccountAuthGateway> auth_;
    Clock& clock_;
    TimerSource& timers_;
    IdSource& ids_;
    const DeviceZone& zone_;
    QString aiRelayUrl_;
};

} // namespace velorin
