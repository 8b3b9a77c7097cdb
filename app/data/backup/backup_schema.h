#pragma once

#include "data/migrations/migrations.h"
#include "platform/row_map.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <vector>

namespace velorin {

class SqlExecutor;

// The oldest schema version a backup may have.
inline constexpr int kOldestBackupSchemaVersion = 15;

// The schema a backup database of each supported version must have, taken from the migration
// chain itself: the chain run once on an empty in-memory database, its schema read after every
// version from kOldestBackupSchemaVersion on. A new migration thus changes the expected schema of
// its own version only, and older backups keep verifying against what the chain made of them.
//
// Schema texts are compared with the spacing between their tokens made canonical, so that two
// texts of the same table that differ only in layout (the platform's documented creation texts of
// the version-15 reminder tables and this chain's own) are one schema.
class BackupSchemas {
public:
    // Runs the whole chain. std::logic_error when the chain is shorter than the oldest version or
    // creates a table that the business table definitions do not name.
    explicit BackupSchemas(std::span<const Migration> chain);
    // The space database's chain, run once per process on first use; safe from any thread.
    static const BackupSchemas& current();

    int newestVersion() const { return kOldestBackupSchemaVersion + int(versions_.size()) - 1; }
    bool supports(int version) const
    {
        return version >= kOldestBackupSchemaVersion && version <= newestVersion();
    }
    // The signature of that version's schema. FormatError "备份数据库版本不受支持。".
    const QString& signature(int version) const;
    // The business tables of that version, in the order of the table definitions.
    // FormatError "备份数据库版本不受支持。".
    const QStringList& tableNames(int version) const;

    // A database's schema signature, its schema rows as JSON, described at the given version
    // (default: its own user version); a database of a newer version described at an older one
    // is the chain's schema of that version. FormatError "备份数据库版本不受支持。", "备份中的
    // Android 系统表结构异常。" or "数据库包含不支持的表结构，无法处理备份。".
    QString signatureOf(const SqlExecutor& database, std::optional<int> version = std::nullopt) const;

private:
    struct Version {
        QString signature;
        QStringList tables;
    };
    const Version& at(int version) const;

    std::vector<Version> versions_;
};

// Whether a schema row is the standard platform locale table, the one foreign table a space
// database may hold.
bool isAndroidLocaleMetadata(const RowMap& row);

// BackupSchemas::current().signatureOf(database, version).
QString backupSchemaSignature(const SqlExecutor& database, std::optional<int> version = std::nullopt);

// The text with the spacing between its SQL tokens made canonical: no spacing next to
// punctuation, one space between words and between operator characters that were apart;
// quoted texts, quoted names and comments stay as written.
QString canonicalSqlSpacing(const QString& sql);

} // namespace velorin
