#include "data/migrations/migrations.h"

#include "data/space_database.h"
#include "data/versioned_database.h"
#include "platform/errors.h"

#include <array>

namespace velorin {

namespace {

using Migration = void (*)(const MigrationContext&);

// Index i holds the migration that produces version i + 1.
constexpr std::array<Migration, kSpaceSchemaVersion> kMigrations{
    createV1,   migrateV2,  migrateV3,  migrateV4,  migrateV5,  migrateV6,
    migrateV7,  migrateV8,  migrateV9,  migrateV10, migrateV11, migrateV12,
    migrateV13, migrateV14, migrateV15, migrateV16, migrateV17, migrateV18,
};

} // namespace

void runMigrations(const MigrationContext& context, int fromVersion, int toVersion)
{
    if (fromVersion < 0 || toVersion > kSpaceSchemaVersion || fromVersion >= toVersion)
        throw ArgumentError("runMigrations: versions out of order");
    // Foreign keys stay on for the whole open and cannot be switched off inside the transaction.
    // Deferring them lets the rebuilds copy rows freely; each migration's own foreign-key check
    // decides, and anything left over still fails the commit.
    context.tx.exec(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
    for (int version = fromVersion + 1; version <= toVersion; ++version) {
        kMigrations[std::size_t(version - 1)](context);
        if (context.hook)
            context.hook(context.tx, version, MigrationStage::finished);
    }
}

Database openSpaceDatabaseAt(const QString& path, int targetVersion, const MigrationHook& hook, const Clock& clock)
{
    if (targetVersion < 1 || targetVersion > kSpaceSchemaVersion)
        throw ArgumentError("openSpaceDatabaseAt: unknown schema version");
    SchemaSteps steps;
    steps.version = targetVersion;
    steps.configure = [](Database& db) { db.exec(QStringLiteral("PRAGMA foreign_keys = ON")); };
    steps.create = [&](Transaction& tx) { runMigrations(MigrationContext{tx, clock, hook}, 0, targetVersion); };
    steps.upgrade = [&](Transaction& tx, int storedVersion) {
        runMigrations(MigrationContext{tx, clock, hook}, storedVersion, targetVersion);
    };
    return openVersionedDatabase(path, steps);
}

} // namespace velorin
