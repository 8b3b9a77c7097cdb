#pragma once

#include "data/migrations/migrations.h"

#include <QStringList>

// Steps shared by the migrations; used only inside app/data/migrations and by the chain's tests.
namespace velorin::migration {

// Runs one or more constant statements without parameters.
void run(const MigrationContext& context, const char* sql);

// Writes the migration_history rows of the given versions, all with one applied_at.
void recordHistory(const MigrationContext& context, std::initializer_list<std::pair<int, QString>> rows);

// Refuses with a state error when PRAGMA foreign_key_check reports any row.
void requireNoForeignKeyViolations(const MigrationContext& context, const QString& failureText);

// Tells the hook that the rebuilt table of `version` has been filled.
void reportCopied(const MigrationContext& context, int version);

// Reports the copy, then refuses with a state error when the old and the rebuilt table differ in
// their number of rows. Both names are constants of the migration.
void requireSameRowCount(const MigrationContext& context, int version, const char* oldTable,
                         const char* newTable, const QString& failureText);

// The names of the change-generation triggers of the 17 synchronised tables (v16), in order.
QStringList generationTriggerNames();
// Their CREATE TRIGGER statements, each running `statement` (a constant of a migration) after
// every row inserted, updated or deleted.
QStringList generationTriggers(const char* statement);

} // namespace velorin::migration
