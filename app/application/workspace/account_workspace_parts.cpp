#include "application/workspace/account_workspace_parts.h"

#include "application/sync/auto_sync_controller.h"
#include "application/sync/cloud_sync_controller.h"
#include "application/sync/supabase_cloud_sync_gateway.h"
#include "data/sync/sqlite_cloud_sync_repository.h"

namespace velorin {

namespace {

// The space's sync state store as the workspace reads it; the cloud sync controller works on the
// store inside it, which therefore lives as long as the bundle's repository slot.
class SqliteSyncMetadata final : public SyncMetadataSource {
public:
    SqliteSyncMetadata(Database& database, const QString& ownerId) : repository_(database, ownerId) {}
    LocalSyncMetadata metadata() override { return repository_.metadata(); }
    SqliteCloudSyncRepository& repository() { return repository_; }

private:
    SqliteCloudSyncRepository repository_;
};

} // namespace

AccountWorkspaceParts::AccountWorkspaceParts(std::unique_ptr<WorkspaceParts> inner, SupabaseAccountConfig config,
                                             AccountAuthGateway& auth, Clock& clock, TimerSource& timers,
                                             IdSource& ids)
    : inner_(std::move(inner)), config_(std::move(config)), auth_(&auth), clock_(clock), timers_(timers), ids_(ids)
{
}

AccountWorkspaceParts::~AccountWorkspaceParts() = default;

SpaceViews AccountWorkspaceParts::createViews(Database& database, const DataSpace& space, DataSpaceStore& store)
{
    return inner_->createViews(database, space, store);
}

std::unique_ptr<SpaceReminders> AccountWorkspaceParts::createReminders(const ReminderInputs& inputs)
{
    return inner_->createReminders(inputs);
}

std::unique_ptr<SpaceBackup> AccountWorkspaceParts::createBackup(Database& database, const DataSpace& space,
                                                                 DataSpaceStore& store)
{
    return inner_->createBackup(database, space, store);
}

CloudSyncParts AccountWorkspaceParts::createCloudSync(Database& database, const AccountIdentity& identity,
                                                      CloudApplyCallbacks callbacks)
{
    auto metadata = std::make_unique<SqliteSyncMetadata>(database, identity.userId);
    const QPointer<AccountAuthGateway> auth = auth_;
    AccessTokenSource tokens = [auth](AccountIdentity who) {
        if (!auth)
            throw AccountAuthException(accountChangedForTokenText());
        return auth->accessTokenFor(std::move(who));
    };
    auto gateway = std::make_unique<SupabaseCloudSyncGateway>(config_, identity, std::move(tokens), clock_);
    auto controller = std::make_unique<CloudSyncController>(std::move(callbacks), std::move(gateway),
                                                            metadata->repository(), clock_, ids_);
    CloudSyncParts parts;
    parts.controller = std::move(controller);
    parts.repository = std::move(metadata);
    return parts;
}

std::unique_ptr<SpaceController> AccountWorkspaceParts::createSyncPreparation(Database& database, SpaceBackup& backup)
{
    return inner_->createSyncPreparation(database, backup);
}

std::unique_ptr<AutoSyncControl> AccountWorkspaceParts::createAutoSync(const QString& settingsFile, AutoSyncRun run)
{
    return std::make_unique<AutoSyncController>(std::make_unique<FileAutoSyncPreferencesStore>(settingsFile, ids_),
                                                std::move(run), timers_, clock_);
}

std::unique_ptr<SponsoredAiGateway> AccountWorkspaceParts::createSponsoredAiGateway(const AccountIdentity& identity)
{
    return inner_->createSponsoredAiGateway(identity);
}

} // namespace velorin
