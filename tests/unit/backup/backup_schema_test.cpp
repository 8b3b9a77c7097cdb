/*
 * Checks the schema signature by which a backup is recognised as a database of a supported
 * version. One side of a comparison comes from a database file, the other from the signatures that
 * BackupSchemas derives from a migration chain, and both must agree however the creation texts are
 * spaced. A newer live database can also be described as an older version, which is compared with
 * files migrated only that far. The last tests append a scratch migration to the chain to show
 * that older backups still verify.
 */
#include "data/backup/backup_schema.h"
#include "data/backup/backup_snapshot.h"
#include "data/migrations/migration_support.h"
#include "data/migrations/migrations.h"
#include "data/space_database.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/sqlite.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QSet>

#include <stdexcept>
#include <vector>

namespace velorin {
namespace {

// Without a version the database's own user_version decides, which the version cases below depend
// on. Only FormatError is turned into text.
QString signatureError(const SqlExecutor& db, std::optional<int> version = std::nullopt)
{
    try {
        backupSchemaSignature(db, version);
    } catch (const FormatError& error) {
        return error.text();
    }
    return QStringLiteral("<accepted>");
}

TEST(BackupSchema, SnapshotOfASpaceHasTheSameSignature)
{
    test::TempDir dir;
    Database live = initializeDatabase(dir.file("space.sqlite"));
    // VACUUM INTO writes a rebuilt copy, so the signature may depend on the schema but not on how
    // pages are laid out in the file.
    live.execute(QStringLiteral("VACUUM INTO ?"), {dir.file("copy.sqlite")});
    Database copy = Database::open(dir.file("copy.sqlite"));
    EXPECT_EQ(backupSchemaSignature(live), backupSchemaSignature(copy));

    // The live schema described at version 16 no longer names the resolution history.
    const auto tablesOf = [](const QString& signature) {
        // Reads the signature as a JSON array of objects and collects their tbl_name values; the
        // set folds several objects of one table into one name.
        QSet<QString> tables;
        const JsonValue rows = JsonValue::parse(signature);
        for (const auto& row : rows.toArray())
            tables.insert(row.toObject().value("tbl_name").toString());
        return tables;
    };
    EXPECT_TRUE(tablesOf(backupSchemaSignature(live)).contains("cloud_sync_resolutions"));
    EXPECT_TRUE(tablesOf(backupSchemaSignature(live, 17)).contains("cloud_sync_resolutions"));
    EXPECT_FALSE(tablesOf(backupSchemaSignature(live, 16)).contains("cloud_sync_resolutions"));
    EXPECT_FALSE(tablesOf(backupSchemaSignature(live, 15)).contains("cloud_sync_state"));
    // The description as version 15 drops later tables but still carries the constraint texts of
    // those that remain, in compact spacing.
    EXPECT_TRUE(backupSchemaSignature(live, 15).contains(QStringLiteral("CHECK(id=1)")));
}

TEST(BackupSchema, ForeignObjectsAreRefused)
{
    const QString unsupported = QStringLiteral("数据库包含不支持的表结构，无法处理备份。");
    struct Case {
        const char* what;
        QString sql;
        QString expected;
    };
    // Each statement changes one thing. The Android locale table is tolerated only in its exact
    // one-column form, a dropped table is refused just like an added one, and the versions lie one
    // step outside the supported range at either end.
    const std::vector<Case> cases = {
        {"locale table", "CREATE TABLE android_metadata (locale TEXT)", "<accepted>"},
        {"odd locale table", "CREATE TABLE android_metadata (locale TEXT, x INTEGER)",
         QStringLiteral("备份中的 Android 系统表结构异常。")},
        {"extra table", "CREATE TABLE evil (x)", unsupported},
        {"view", "CREATE VIEW v AS SELECT 1", unsupported},
        {"dropped table", "DROP TABLE IF EXISTS cloud_sync_resolutions", unsupported},
        {"unsupported version", QStringLiteral("PRAGMA user_version = %1").arg(kSpaceSchemaVersion + 1),
         QStringLiteral("备份数据库版本不受支持。")},
        {"version before the oldest", QStringLiteral("PRAGMA user_version = %1").arg(kOldestBackupSchemaVersion - 1),
         QStringLiteral("备份数据库版本不受支持。")},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // A new database for each case keeps the changes from adding up.
        Database db = initializeDatabase(dir.file("space.sqlite"));
        db.exec(c.sql);
        EXPECT_EQ(signatureError(db), c.expected) << c.what;
    }
}

// The reminder tables of version 15 as the platform documents their creation texts; this
// chain's own texts lay the same tables out differently.
const char kDocumentedReminderTables[] =
    "DROP TABLE reminder_settings;\n"
    "CREATE TABLE reminder_settings (\n"
    "    id INTEGER PRIMARY KEY NOT NULL CHECK(id=1),\n"
    "    revision INTEGER NOT NULL DEFAULT 1 CHECK(revision>0),\n"
    "    course_enabled INTEGER NOT NULL DEFAULT 0 CHECK(course_enabled IN (0,1)),\n"
    "    course_lead_minutes INTEGER NOT NULL DEFAULT 15 CHECK(course_lead_minutes BETWEEN 0 AND 1440),\n"
    "    personal_enabled INTEGER NOT NULL DEFAULT 0 CHECK(personal_enabled IN (0,1)),\n"
    "    personal_lead_minutes INTEGER NOT NULL DEFAULT 5 CHECK(personal_lead_minutes BETWEEN 0 AND 1440)\n"
    "  );\n"
    "INSERT INTO reminder_settings (id) VALUES (1);\n"
    "DROP TABLE reminder_registrations;\n"
    "CREATE TABLE reminder_registrations (\n"
    "    platform_id INTEGER PRIMARY KEY AUTOINCREMENT CHECK(platform_id BETWEEN 1 AND 2147483645),\n"
    "    source_key TEXT NOT NULL UNIQUE CHECK(\n"
    "      length(source_key)<=256 AND\n"
    "      ((substr(source_key,1,7)='course:' AND length(source_key)>7) OR\n"
    "       (substr(source_key,1,9)='personal:' AND length(source_key)>9))\n"
    "    )\n"
    "  );\n"
    "CREATE TRIGGER reminder_registration_identity_immutable BEFORE UPDATE ON reminder_registrations\n"
    "WHEN OLD.platform_id IS NOT NEW.platform_id OR OLD.source_key IS NOT NEW.source_key\n"
    "BEGIN\n"
    "  SELECT RAISE(ABORT, 'Reminder identity cannot change');\n"
    "END;";

TEST(BackupSchemas, EveryVersionIsWhatTheChainMakesOfAFile)
{
    const BackupSchemas& schemas = BackupSchemas::current();
    EXPECT_EQ(schemas.newestVersion(), kSpaceSchemaVersion);
    test::TempDir dir;
    Database live = initializeDatabase(dir.file("live.sqlite"));
    // Version 16 adds the sync state, 17 the recovery history, 19 the change generation's row.
    const std::vector<std::pair<int, qsizetype>> tableCounts = {{15, 22}, {16, 23}, {17, 24}, {18, 24}, {19, 25}};
    // Three sources must agree for each version: a file migrated only that far, the live file
    // described as that version, and the derived schema. Version 18 has the same 24 tables as 17,
    // so the table count alone cannot tell them apart.
    for (const auto& [version, tables] : tableCounts) {
        Database old = openSpaceDatabaseAt(dir.file(QStringLiteral("v%1.sqlite").arg(version)), version);
        EXPECT_EQ(backupSchemaSignature(old), schemas.signature(version)) << version;
        EXPECT_EQ(backupSchemaSignature(live, version), schemas.signature(version)) << version;
        EXPECT_EQ(schemas.tableNames(version).size(), tables) << version;
    }
    EXPECT_FALSE(schemas.tableNames(15).contains("cloud_sync_state"));
    EXPECT_FALSE(schemas.tableNames(16).contains("cloud_sync_resolutions"));
    EXPECT_TRUE(schemas.tableNames(17).contains("cloud_sync_resolutions"));
    EXPECT_FALSE(schemas.tableNames(18).contains("cloud_sync_generation"));
    EXPECT_TRUE(schemas.tableNames(19).contains("cloud_sync_generation"));
    // Just below the oldest and just above the newest version; signature throws there, so callers
    // need supports to ask without an exception.
    for (int version : {kOldestBackupSchemaVersion - 1, kSpaceSchemaVersion + 1}) {
        EXPECT_FALSE(schemas.supports(version));
        EXPECT_THROW(schemas.signature(version), FormatError);
    }
}

TEST(BackupSchemas, DocumentedReminderTextsReadAsTheChainsOwnAndAChangedRuleDoesNot)
{
    const BackupSchemas& schemas = BackupSchemas::current();
    for (int version : {15, 17}) {
        test::TempDir dir;
        Database old = openSpaceDatabaseAt(dir.file("old.sqlite"), version);
        // Replaces the chain's reminder tables with the same tables in the documented layout.
        old.exec(QString::fromUtf8(kDocumentedReminderTables));
        // Makes sure the stored text really has the documented spacing; otherwise the comparison
        // below could pass on the chain's own text.
        ASSERT_TRUE(old.scalar("SELECT sql FROM sqlite_master WHERE name = 'reminder_settings'")
                        .toString()
                        .contains("CHECK(id=1)"));
        EXPECT_EQ(backupSchemaSignature(old), schemas.signature(version)) << version;

        QString changed = QString::fromUtf8(kDocumentedReminderTables);
        // The pattern includes the closing of the table, so it hits only personal_lead_minutes,
        // the last column, and lowers its upper bound from 1440 to 1439.
        changed.replace("BETWEEN 0 AND 1440)\n  );", "BETWEEN 0 AND 1439)\n  );");
        // The script can run a second time because it drops both tables first, and SQLite drops a
        // table's trigger along with it.
        old.exec(changed);
        EXPECT_NE(backupSchemaSignature(old), schemas.signature(version)) << version;
    }
}

TEST(BackupSchemas, CanonicalSpacingJoinsLayoutsOfTheSameTextOnly)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Spaces beside brackets, commas and comparison signs vanish, and a run between words shrinks
    // to one space. Quoted text and comments keep theirs. Spaces that hold tokens apart must stay
    // as well: joining the signs in "x - -1" would start a comment, and "< =" is not "<=".
    const Case cases[] = {
        {"CHECK(id = 1)", "CHECK(id=1)", true},
        {"CREATE TABLE t (\n  a INTEGER,\n  b TEXT\n)", "CREATE TABLE t(a INTEGER,b TEXT)", true},
        {"IN (0, 1)", "IN(0,1)", true},
        {"x <= 256 AND y", "x<=256 AND y", true},
        {"substr(k, 1, 7) = 'course:'", "substr(k,1,7)='course:'", true},
        {"a\tAND\r\nb", "a AND b", true},
        {"NOT NULL", "NOTNULL", false},
        {"'a  b'", "'a b'", false},
        {"\"my  name\"", "\"my name\"", false},
        {"'it''s' ,x", "'it''s',x", true},
        {"[a  b] , c", "[a  b],c", true},
        {"x - -1", "x --1\n", false},
        {"x < = 1", "x <= 1", false},
        {"a -- note\n, b", "a -- note , b", false},
        {"a /* c  d */ b", "a /* c d */ b", false},
        {"CHECK(x>1)", "CHECK(x>2)", false},
        {"名称 TEXT", "名称TEXT", false},
    };
    for (const Case& c : cases) {
        const QString a = canonicalSqlSpacing(QString::fromUtf8(c.a));
        const QString b = canonicalSqlSpacing(QString::fromUtf8(c.b));
        EXPECT_EQ(a == b, c.same) << c.a << " | " << c.b << " -> " << a.toStdString() << " | " << b.toStdString();
    }
    // Equality alone would also hold if both sides were mangled alike, so one result is pinned
    // exactly.
    EXPECT_EQ(canonicalSqlSpacing("CREATE TABLE t (\n  a INTEGER CHECK(a IN (0, 1))\n)"),
              "CREATE TABLE t(a INTEGER CHECK(a IN(0,1)))");
}

// A scratch next version, as a maintainer would add one: it changes tables every supported
// version already has.
void migrateScratchNextVersion(const MigrationContext& context)
{
    // SQLite adds a NOT NULL column only with a non-null default, so both new columns have one.
    migration::run(context, "ALTER TABLE tasks ADD COLUMN scratch_note TEXT NOT NULL DEFAULT '';\n"
                            "CREATE INDEX scratch_tasks_by_title ON tasks(title);\n"
                            "ALTER TABLE reminder_settings ADD COLUMN scratch_enabled INTEGER NOT NULL DEFAULT 0;");
    migration::recordHistory(context, {{kSpaceSchemaVersion + 1, QStringLiteral("试验迁移")}});
}

void migrateScratchUndefinedTable(const MigrationContext& context)
{
    // Adds a table that the backup schemas have no definition for, the case the last check expects
    // to be rejected.
    migration::run(context, "CREATE TABLE scratch_notes (id TEXT PRIMARY KEY NOT NULL);");
}

// Works on a copy, so the real chain stays as it is. The added step comes last and stands for the
// version after kSpaceSchemaVersion.
std::vector<Migration> chainWith(Migration next)
{
    std::vector<Migration> chain(spaceMigrations().begin(), spaceMigrations().end());
    chain.push_back(next);
    return chain;
}

TEST(BackupSchemas, ANewMigrationLeavesBackupsOfEveryOlderVersionVerifying)
{
    const std::vector<Migration> chain = chainWith(migrateScratchNextVersion);
    const int next = kSpaceSchemaVersion + 1;
    const BackupSchemas scratch(chain);
    ASSERT_EQ(scratch.newestVersion(), next);

    test::TempDir dir;
    Database live = openMigratedDatabase(dir.file("live.sqlite"), chain, next);
    EXPECT_EQ(scratch.signatureOf(live), scratch.signature(next));
    // The new step must show in the signature; if it did not, the comparisons with older versions
    // would prove nothing.
    EXPECT_NE(scratch.signature(next), scratch.signature(kSpaceSchemaVersion));
    for (int version = kOldestBackupSchemaVersion; version < next; ++version) {
        // Appending a migration must leave the signatures of earlier versions untouched, or
        // backups already made would stop verifying.
        EXPECT_EQ(scratch.signature(version), BackupSchemas::current().signature(version)) << version;
        // The live file already has the scratch columns and index, so describing it as an older
        // version has to leave them out.
        EXPECT_EQ(scratch.signatureOf(live, version), scratch.signature(version)) << version;
        // A backup of that version as the chain left it passes the snapshot check.
        const QString path = dir.file(QStringLiteral("v%1.sqlite").arg(version));
        // Closed at once, so the snapshot check works on a finished file with no connection open
        // here.
        openMigratedDatabase(path, chain, version).close();
        BackupSnapshotOptions options;
        // The check is told which version to expect, matching the signature passed with it.
        options.schemaVersion = version;
        EXPECT_NO_THROW(inspectBackupSnapshot(path, scratch.signature(version), options)) << version;
    }

    // An undefined table is reported when the schemas are built, as a logic_error rather than the
    // FormatError used for bad backups.
    EXPECT_THROW(BackupSchemas{chainWith(migrateScratchUndefinedTable)}, std::logic_error);
}

} // namespace
} // namespace velorin
