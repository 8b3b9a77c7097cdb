/*
 * Helper steps the version migrations share for running fixed SQL, logging versions and checking
 * results, all on the transaction and clock in the MigrationContext they are given. A check that
 * fails throws a StateError, so the rest of that migration does not run.
 */
#include "data/migrations/migration_support.h"

#include "platform/errors.h"

namespace velorin::migration {

void run(const MigrationContext& context, const char* sql)
{
    context.tx.exec(QString::fromUtf8(sql));
}

// The version is the primary key of migration_history, so recording one twice fails. The table
// itself exists only once version 2 has created it.
void recordHistory(const MigrationContext& context, std::initializer_list<std::pair<int, QString>> rows)
{
    const qint64 appliedAt = context.clock.now();
    for (const auto& [version, description] : rows) {
        context.tx.execute(QStringLiteral("INSERT INTO migration_history (version, description, applied_at) "
                                          "VALUES (?1, ?2, ?3)"),
                           {version, description, appliedAt});
    }
}

void requireNoForeignKeyViolations(const MigrationContext& context, const QString& failureText)
{
    if (context.tx.queryOne(QStringLiteral("PRAGMA foreign_key_check")))
        throw StateError(failureText);
}

void reportCopied(const MigrationContext& context, int version)
{
    if (context.hook)
        context.hook(context.tx, version, MigrationStage::copied);
}

void requireSameRowCount(const MigrationContext& context, int version, const char* oldTable,
                         const char* newTable, const QString& failureText)
{
    reportCopied(context, version);
    // A table name cannot be a bound parameter in SQL, so it is joined into the text.
    const auto count = [&](const char* table) {
        return context.tx.scalar(QStringLiteral("SELECT count(*) FROM ") + QString::fromLatin1(table)).toLongLong();
    };
    if (count(oldTable) != count(newTable))
        throw StateError(failureText);
}

} // namespace velorin::migration
