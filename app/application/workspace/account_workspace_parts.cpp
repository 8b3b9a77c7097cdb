/*
 * Builds the per-space objects of an account workspace as a layer over another WorkspaceParts:
 * views, reminders, backup and sync preparation are forwarded to it, while cloud sync, automatic
 * sync and the sponsored assistant are put together here. The clock, timers, ids and device zone
 * are kept by reference and passed on to what is built, so they have to outlive this object. The
 * account gateway is kept in a QPointer, which turns null once the gateway is destroyed; the token
 * callbacks test it at the moment a token is wanted, not when they are created.
 */
#include "application/workspace/account_workspace_parts.h"

#include "application/ai/http_sponsored_ai_gateway.h"
#include "application/sync/auto_sync_controller.h"
#include "application/sync/cloud_sync_controller.h"
#include "application/sync/supabase_cloud_sync_gateway.h"
#include "data/sync/sqlite_cloud_sync_repository.h"
#include "platform/device_zone.h"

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

// Uses the system's zone and the relay's default base address; whether the relay is then used
// depends on that address not being empty.
AccountWorkspaceParts::AccountWorkspaceParts(std::unique_ptr<WorkspaceParts> inner, SupabaseAccountConfig config,
                                             AccountAuthGateway& auth, Clock& clock, TimerSource& timers,
                                             IdSource& ids)
    : AccountWorkspaceParts(std::move(inner), std::move(config), auth, clock, timers, ids,
                            SystemDeviceZone::instance(), HttpSponsoredAiGateway::defaultBaseUrl())
{
}

AccountWorkspaceParts::AccountWorkspaceParts(std::unique_ptr<WorkspaceParts> inner, SupabaseAccountConfig config,
                                             AccountAuthGateway& auth, Clock& clock, TimerSource& timers,
                                             IdSource& ids, const DeviceZone& zone, QString aiRelayUrl)
    : inner_(std::move(inner))
    , config_(std::move(config))
    , auth_(&auth)
    , clock_(clock)
    , timers_(timers)
    , ids_(ids)
    , zone_(zone)
    , aiRelayUrl_(std::move(aiRelayUrl))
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
    // The callback gets its own copy of the guarded pointer instead of this, so a late token
    // request does not depend on the parts object still being there.
    const QPointer<AccountAuthGateway> auth = auth_;
    AccessTokenSource tokens = [auth](AccountIdentity who) {
        if (!auth)
            throw AccountAuthException(accountChangedForTokenText());
        return auth->accessTokenFor(std::move(who));
    };
    auto gateway = std::make_unique<SupabaseCloudSyncGateway>(config_, identity, std::move(tokens), clock_);
    // The controller is given the repository inside metadata while metadata is still a local.
    // Moving the unique_ptr into parts.repository below moves only the pointer, not the object, so
    // that reference stays valid.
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
    // The controller owns the preferences store, so the settings file is reached through this one
    // scheduler and given up with it.
    return std::make_unique<AutoSyncController>(std::make_unique<FileAutoSyncPreferencesStore>(settingsFile, ids_),
                                                std::move(run), timers_, clock_);
}

std::unique_ptr<SponsoredAiGateway> AccountWorkspaceParts::createSponsoredAiGateway(const AccountIdentity& identity)
{
    // Without a relay address the choice is left to the inner parts, and no token callback is
    // made.
    if (aiRelayUrl_.isEmpty())
        return inner_->createSponsoredAiGateway(identity);
    const QPointer<AccountAuthGateway> auth = auth_;
    // Every relay call asks for the token of the account the gateway was built for; a changed
    // sign-in makes the account gateway refuse it.
    HttpSponsoredAiGateway::TokenProvider tokens = [auth, identity]() -> QCoro::Task<QString> {
        if (!auth)
            throw AccountAuthException(accountChangedForTokenText());
        return auth->accessTokenFor(identity);
    };
    return std::make_unique<HttpSponsoredAiGateway>(std::move(tokens), zone_, aiRelayUrl_);
}

} // namespace velorin
