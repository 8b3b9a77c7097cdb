#pragma once

#include "platform/clock.h"
#include "platform/sqlite.h"

#include <functional>
#include <span>

namespace velorin {

// Where a migration stands when it reports to its hook.
enum class MigrationStage {
    copied,   // a rebuilt table has been filled; its row counts are not compared yet
    finished, // the migration has run completely, history row and checks included
};

// Observes the chain inside the open's transaction; an exception thrown from it aborts the open
// like a failing migration. Production opens pass none.
using MigrationHook = std::function<void(Transaction&, int version, MigrationStage)>;

// What every migration runs with: the open's exclusive transaction, the clock of its history row
// and the optional hook.
struct MigrationContext {
    Transaction& tx;
    const Clock& clock;
    const MigrationHook& hook;
};

void createV1(const MigrationContext& context);
void migrateV2(const MigrationContext& context);
void migrateV3(const MigrationContext& context);
void migrateV4(const MigrationContext& context);
void migrateV5(const MigrationContext& context);
void migrateV6(const MigrationContext& context);
void migrateV7(const MigrationContext& context);
void migrateV8(const MigrationContext& context);
void migrateV9(const MigrationContext& context);
void migrateV10(const MigrationContext& context);
void migrateV11(const MigrationContext& context);
void migrateV12(const MigrationContext& context);
void migrateV13(const MigrationContext& context);
void migrateV14(const MigrationContext& context);
void migrateV15(const MigrationContext& context);
void migrateV16(const MigrationContext& context);
void migrateV17(const MigrationContext& context);
void migrateV18(const MigrationContext& context);
void migrateV19(const MigrationContext& context);

// One step of a chain: brings the file from the version before it to its own.
using Migration = void (*)(const MigrationContext& context);

// The space database's chain: entry i produces version i + 1, the last kSpaceSchemaVersion.
std::span<const Migration> spaceMigrations();

// Runs, in order, every step of `chain` above fromVersion up to toVersion (chain[i] produces
// version i + 1; fromVersion 0: a new file), reporting each finished one to the hook.
void runMigrations(const MigrationContext& context, std::span<const Migration> chain, int fromVersion, int toVersion);

// Opens or creates a file and brings it to targetVersion with `chain`, as every business database
// is opened: foreign keys on, then the steps above the stored version and the new user_version in
// one exclusive transaction that any failure rolls back. Tests run scratch chains through it.
Database openMigratedDatabase(const QString& path, std::span<const Migration> chain, int targetVersion,
                              const MigrationHook& hook = {}, const Clock& clock = SystemClock::instance());

// Puts a space's business database into WAL mode, in which a worker's reading connection and the
// writing one never wait for each other, with its checkpoints on a worker.
void useWriteAheadLog(Database& db);

// Opens or creates the business database like initializeDatabase, but brings it only to
// targetVersion (1 to kSpaceSchemaVersion). Fixtures use it to make files of older versions; the
// hook lets tests watch the chain or make a migration fail.
Database openSpaceDatabaseAt(const QString& path, int targetVersion,
                             const MigrationHook& hook = {},
                             const Clock& clock = SystemClock::instance());

} // namespace velorin
