#include "data/backup/backup_schema.h"
#include "data/space_database.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/sqlite.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QSet>

namespace velorin {
namespace {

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
    live.execute(QStringLiteral("VACUUM INTO ?"), {dir.file("copy.sqlite")});
    Database copy = Database::open(dir.file("copy.sqlite"));
    EXPECT_EQ(backupSchemaSignature(live), backupSchemaSignature(copy));

    // The live schema described at version 16 no longer names the resolution history.
    const auto tablesOf = [](const QString& signature) {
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
    const std::vector<Case> cases = {
        {"locale table", "CREATE TABLE android_metadata (locale TEXT)", "<accepted>"},
        {"odd locale table", "CREATE TABLE android_metadata (locale TEXT, x INTEGER)",
         QStringLiteral("备份中的 Android 系统表结构异常。")},
        {"extra table", "CREATE TABLE evil (x)", unsupported},
        {"view", "CREATE VIEW v AS SELECT 1", unsupported},
        {"dropped table", "DROP TABLE IF EXISTS cloud_sync_resolutions", unsupported},
        {"unsupported version", QStringLiteral("PRAGMA user_version = %1").arg(kSpaceSchemaVersion + 1),
         QStringLiteral("备份数据库版本不受支持。")},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        Database db = initializeDatabase(dir.file("space.sqlite"));
        db.exec(c.sql);
        EXPECT_EQ(signatureError(db), c.expected) << c.what;
    }
}

} // namespace
} // namespace velorin
