#pragma once

#include "application/account/account_services.h"
#include "application/reminders/reminder_services.h"
#include "application/workspace/workspace_parts.h"
#include "data/attachments/local_attachment_store.h"

namespace velorin {

// What the running program uses for the neighbours that this build does not have yet. Each one
// says so honestly instead of pretending: no account service, no cloud sync.

// No account service: the configuration carries the reason, every sign-in is refused with it.
class UnconfiguredAccountGateway final : public AccountAuthGateway {
public:
    static QString configurationErrorText();

    AccountConfig config() const override;
    AccountAuthStatus status() const override { return {}; }
    QCoro::Task<> initialize() override;
    QCoro::Task<AccountIdentity> signIn(QString email, QString password) override;
    QCoro::Task<AccountSignUpResult> signUp(QString email, QString password) override;
    QCoro::Task<> signOut() override;
    QCoro::Task<> dispose() override;
};

// The parts of a bundle until all real controllers exist: the real academic (with the space's
// attachment files), task and personal-schedule views, their reminders, the backup service and the
// local inventory; no cloud sync, no assistant.
class StandInWorkspaceParts final : public WorkspaceParts {
public:
    static QString noCloudSyncText();

    SpaceViews createViews(Database& database, const DataSpace& space, DataSpaceStore& store) override;
    std::unique_ptr<SpaceReminders> createReminders(const ReminderInputs& inputs) override;
    std::unique_ptr<SpaceBackup> createBackup(Database& database, const DataSpace& space, DataSpaceStore& store) override;
    CloudSyncParts createCloudSync(Database& database, const AccountIdentity& identity,
                                   CloudApplyCallbacks callbacks) override;
    std::unique_ptr<SpaceController> createSyncPreparation(Database& database, SpaceBackup& backup) override;
    std::unique_ptr<AutoSyncControl> createAutoSync(const QString& settingsFile, AutoSyncRun run) override;
    std::unique_ptr<SponsoredAiGateway> createSponsoredAiGateway(const AccountIdentity& identity) override;
};

} // namespace velorin
