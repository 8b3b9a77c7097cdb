// The business database's schema history: one migration per version, run in order on every open.
//
// A new schema version takes exactly these edits:
// - the migration, in a file of its own (migration_vNN.cpp, picked up by the build), declared in
//   migrations.h, with its row of migration_history and its foreign-key check;
// - its entry at the end of kMigrations below;
// - kSpaceSchemaVersion (models/workspace/space_schema.h) raised to it; one without the other
//   does not build.
// What follows from the chain needs no edit: new files are made by running it (at build time into
// the model that new spaces copy, data/space_model.h, or at the open when no model serves), older
// files are brought up by its later steps, and the schema a backup of each version must have, its table set
// and the range of accepted backup versions are read from the chain run on an empty database
// (data/backup/backup_schema.h), so backups of older versions keep verifying.
// A migration that adds a business table also gives it its definition (models/sync/
// sync_table_definitions.h), through which the write gate, the owner checks, the inventory and
// the backup reach it; building the backup schemas refuses a chain whose table has none. The
// storage tests list each version's history text and new objects, and fail until the new
// version's are added there.
// A migration that changes one of the 17 synchronised tables changes the sync contract with it
// (the head of models/sync/cloud_sync_tables.cpp lists what else that takes), and it carries the
// stored sync state over: a space that synchronised before the upgrade keeps its baseline and its
// pending batch in cloud_sync_state, and four datasets a row in cloud_sync_resolutions, all
// written without the new column; left so, its next sync refuses them and the space stops
// synchronising. A migration that adds a column calls migration::addColumnToStoredSyncDatasets
// (data/migrations/stored_sync_datasets.h) after its ALTER TABLE, with the column's default; a
// column removed or renamed, or a table added, needs the like for its own change. The sync tests
// run every step of the chain over stored datasets and name the migration that leaves them behind.

#include "data/migrations/migrations.h"

#include "data/space_database.h"
#include "data/versioned_database.h"
#include "platform/errors.h"

#include <QLoggingCategory>

#include <array>

namespace velorin {

namespace {

// Index i holds the migration that produces version i + 1.
constexpr auto kMigrations = std::to_array<Migration>({
    createV1,   migrateV2,  migrateV3,  migrateV4,  migrateV5,  migrateV6,
    migrateV7,  migrateV8,  migrateV9,  migrateV10, migrateV11, migrateV12,
    migrateV13, migrateV14, migrateV15, migrateV16, migrateV17, migrateV18,
    migrateV19,
});
static_assert(kMigrations.size() == kSpaceSchemaVersion,
              "kSpaceSchemaVersion is the version the last migration of kMigrations produces");

// A few hundred changed rows, not the whole dataset of a sync, before a worker copies them.
constexpr int kCheckpointPages = 1000;

// From this version on a space's file gives back what the sync history's trimming frees.
constexpr int kIncrementalVacuumVersion = 19;

Q_LOGGING_CATEGORY(lcMigrations, "velorin.storage")

// A file made before its version gave back no free pages: it is rewritten once, which also drops
// the pages the old history left free. A failure (another connection reading, a full disk) only
// leaves the file as it was, to be tried at the next open.
void useIncrementalVacuum(Database& db)
{
    if (db.scalar(QStringLiteral("PRAGMA auto_vacuum")).toLongLong() == 2)
        return;
    try {
        db.exec(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL"));
        db.exec(QStringLiteral("VACUUM"));
    } catch (const SqliteError&) {
        qCWarning(lcMigrations) << "Space file not compacted: VACUUM failed";
    }
}

} // namespace

std::span<const Migration> spaceMigrations() { return kMigrations; }

void useWriteAheadLog(Database& db)
{
    // Set only once the file is at its version: a file refused or left at its old version keeps
    // its journal as it was. A file system without the shared memory WAL needs keeps the rollback
    // journal, and readers then read on the writer's connection.
    const QString mode = db.scalar(QStringLiteral("PRAGMA journal_mode = WAL")).toString();
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
        db.checkpointInBackground(kCheckpointPages);
}

void runMigrations(const MigrationContext& context, std::span<const Migration> chain, int fromVersion, int toVersion)
{
    if (fromVersion < 0 || toVersion > int(chain.size()) || fromVersion >= toVersion)
        throw ArgumentError("runMigrations: versions out of order");
    // Foreign keys stay on for the whole open (they cannot be switched off inside a transaction)
    // and are deferred to its commit: each migration's own foreign-key check judges the rows, and
    // the commit refuses whatever is still unresolved.
    //
    // That carries the rebuilds of this chain (copy into a new table, drop the old one, rename the
    // new one into its place) only because no table rebuilt so far was referenced by another table
    // at its version. Dropping a referenced table counts one deferred violation for every child
    // row; renaming the copy into its place brings the parent rows back but never takes those
    // counts back. PRAGMA foreign_key_check then finds nothing, the migration's own check passes
    // and the commit fails with SQLite's "FOREIGN KEY constraint failed", which rolls back the
    // whole open. The rename also fails while a trigger of another table names the dropped table
    // in its body. SQLite's documented procedure for such a change turns foreign keys off, which
    // this schema does not allow. A future rebuild of a referenced table has to copy its rows
    // aside, drop it, create the new table under its own name, insert the rows back from the copy
    // (each inserted row settles the counts of its children), drop the copy, re-create the table's
    // indexes and triggers and end with the foreign-key check.
    context.tx.exec(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
    for (int version = fromVersion + 1; version <= toVersion; ++version) {
        chain[std::size_t(version - 1)](context);
        if (context.hook)
            context.hook(context.tx, version, MigrationStage::finished);
    }
}

Database openMigratedDatabase(const QString& path, std::span<const Migration> chain, int targetVersion,
                              const MigrationHook& hook, const Clock& clock)
{
    if (targetVersion < 1 || targetVersion > int(chain.size()))
        throw ArgumentError("openMigratedDatabase: unknown schema version");
    SchemaSteps steps;
    steps.version = targetVersion;
    // A new file gives back the pages its deletions free (useIncrementalVacuum below); an existing
    // one is not touched before its version is judged.
    steps.configure = [](Database& db) {
        db.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        if (db.scalar(QStringLiteral("PRAGMA page_count")).toLongLong() == 0)
            db.exec(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL"));
    };
    steps.create = [&](Transaction& tx) { runMigrations(MigrationContext{tx, clock, hook}, chain, 0, targetVersion); };
    steps.upgrade = [&](Transaction& tx, int storedVersion) {
        runMigrations(MigrationContext{tx, clock, hook}, chain, storedVersion, targetVersion);
    };
    return openVersionedDatabase(path, steps);
}

Database openSpaceDatabaseAt(const QString& path, int targetVersion, const MigrationHook& hook, const Clock& clock)
{
    if (targetVersion < 1 || targetVersion > kSpaceSchemaVersion)
        throw ArgumentError("openSpaceDatabaseAt: unknown schema version");
    Database db = openMigratedDatabase(path, kMigrations, targetVersion, hook, clock);
    if (targetVersion >= kIncrementalVacuumVersion)
        useIncrementalVacuum(db);
    useWriteAheadLog(db);
    return db;
}

} // namespace velorin
