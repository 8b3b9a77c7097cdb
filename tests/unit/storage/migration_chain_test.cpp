// What the migration runner's deferred foreign keys carry: a scratch chain, run through the same
// opener as the business database, rebuilds a table nothing refers to, a table other rows refer to
// and a table a trigger names.

#include "data/migrations/migration_support.h"
#include "data/migrations/migrations.h"
#include "platform/errors.h"
#include "support/temp_dir.h"
#include "schema_test_support.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace velorin;

namespace {

// Version 1: notes refer to folders; tags stand alone.
void createScratchV1(const MigrationContext& context)
{
    migration::run(context, R"sql(CREATE TABLE folders (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL);
CREATE TABLE notes (id TEXT PRIMARY KEY NOT NULL, folder_id TEXT NOT NULL REFERENCES folders(id), body TEXT NOT NULL);
CREATE INDEX notes_folder ON notes (folder_id);
CREATE TABLE tags (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL);)sql");
}

const char* const kScratchRows = "INSERT INTO folders VALUES ('f1', '课程'), ('f2', '生活');"
                                 "INSERT INTO notes VALUES ('n1', 'f1', '极限'), ('n2', 'f1', '导数'), "
                                 "('n3', 'f2', '买书');"
                                 "INSERT INTO tags VALUES ('g1', '重要'), ('g2', '稍后');";

// The chain's own way: a new table under a temporary name, the copy, the count, drop and rename.
// Both scratch tables have the same two columns; the rebuild adds a third.
void rebuildByRename(const MigrationContext& context, const char* table)
{
    const QString name = QString::fromLatin1(table);
    const QByteArray copy = (name + QStringLiteral("_v2")).toLatin1();
    context.tx.exec(QStringLiteral("CREATE TABLE %1_v2 (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, "
                                   "color TEXT NOT NULL DEFAULT '');"
                                   "INSERT INTO %1_v2 (id, name) SELECT id, name FROM %1;")
                        .arg(name));
    migration::requireSameRowCount(context, 2, table, copy.constData(), QStringLiteral("重建数量校验失败"));
    context.tx.exec(QStringLiteral("DROP TABLE %1; ALTER TABLE %1_v2 RENAME TO %1;").arg(name));
    migration::requireNoForeignKeyViolations(context, QStringLiteral("重建外键校验失败"));
}

void rebuildTagsByRename(const MigrationContext& context)
{
    rebuildByRename(context, "tags");
}

void rebuildFoldersByRename(const MigrationContext& context)
{
    rebuildByRename(context, "folders");
}

// The way a referenced table has to be rebuilt: rows aside, the table re-created under its own
// name and the rows inserted back into it.
void rebuildFoldersByReinsert(const MigrationContext& context)
{
    migration::run(context, R"sql(CREATE TABLE folders_copy (id TEXT NOT NULL, name TEXT NOT NULL);
INSERT INTO folders_copy (id, name) SELECT id, name FROM folders;
DROP TABLE folders;
CREATE TABLE folders (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, color TEXT NOT NULL DEFAULT '');
INSERT INTO folders (id, name) SELECT id, name FROM folders_copy;)sql");
    migration::requireSameRowCount(context, 2, "folders_copy", "folders", QStringLiteral("重建数量校验失败"));
    migration::run(context, "DROP TABLE folders_copy;");
    migration::requireNoForeignKeyViolations(context, QStringLiteral("重建外键校验失败"));
}

struct ChainCase {
    const char* name;
    Migration rebuild;
    // Run on the version-1 file before the upgrade, after the rows.
    const char* extra;
    // Empty: the upgrade succeeds and keeps every row.
    QString failure;
    int failureCode;
    // Whether the rebuild, its own checks included, ran to its end before the open failed.
    bool rebuildFinished;
};

std::vector<ChainCase> chainCases()
{
    return {
        {"unreferenced_table_renamed", rebuildTagsByRename, nullptr, {}, 0, true},
        // Dropping folders counts a violation per note; the rename never clears them, so the
        // migration's own check passes and the commit refuses.
        {"referenced_table_renamed", rebuildFoldersByRename, nullptr, QStringLiteral("FOREIGN KEY constraint failed"),
         SQLITE_CONSTRAINT_FOREIGNKEY, true},
        {"referenced_table_reinserted", rebuildFoldersByReinsert, nullptr, {}, 0, true},
        {"table_named_by_a_trigger_renamed", rebuildTagsByRename,
         "CREATE TRIGGER notes_tagged AFTER UPDATE ON notes BEGIN UPDATE tags SET name = name WHERE id = 'g1'; END;",
         QStringLiteral("error in trigger notes_tagged: no such table: main.tags"), SQLITE_ERROR, false},
    };
}

} // namespace

TEST(MigrationChain, DeferredForeignKeysCarryOnlyRebuildsNothingRefersTo)
{
    for (const ChainCase& c : chainCases()) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString path = dir.file("scratch.db");
        const std::array<Migration, 2> chain{createScratchV1, c.rebuild};
        QMap<QString, QStringList> rowsBefore;
        QString notesBefore;
        {
            Database db = openMigratedDatabase(path, chain, 1);
            db.exec(kScratchRows);
            if (c.extra)
                db.exec(c.extra);
            rowsBefore = test::contents(db);
            notesBefore = db.scalar("SELECT sql FROM sqlite_master WHERE name = 'notes'").toString();
        }
        const QByteArray bytes = test::fileBytes(path);
        ASSERT_FALSE(bytes.isEmpty());

        QList<int> finished;
        const MigrationHook hook = [&](Transaction&, int version, MigrationStage stage) {
            if (stage == MigrationStage::finished)
                finished << version;
        };
        if (c.failure.isEmpty()) {
            Database db = openMigratedDatabase(path, chain, 2, hook);
            EXPECT_EQ(finished, QList<int>{2});
            EXPECT_EQ(db.userVersion(), 2);
            EXPECT_TRUE(db.query("PRAGMA foreign_key_check").isEmpty());
            EXPECT_EQ(db.scalar("SELECT sql FROM sqlite_master WHERE name = 'notes'").toString(), notesBefore);
            for (const QString& table : rowsBefore.keys()) {
                SCOPED_TRACE(table.toStdString());
                QStringList columns = test::columnNames(db, table);
                columns.removeAll(QStringLiteral("color"));
                EXPECT_EQ(test::tableRows(db, table, columns), rowsBefore.value(table));
            }
            // The notes still refer to the rebuilt folders, with foreign keys enforced.
            EXPECT_THROW(db.exec("INSERT INTO notes VALUES ('n9', 'missing', '孤立')"), SqliteError);
            continue;
        }
        try {
            openMigratedDatabase(path, chain, 2, hook);
            ADD_FAILURE() << "the upgrade succeeded";
        } catch (const SqliteError& error) {
            EXPECT_EQ(error.message(), c.failure);
            EXPECT_EQ(error.code(), c.failureCode);
        }
        EXPECT_EQ(finished, c.rebuildFinished ? QList<int>{2} : QList<int>{});
        EXPECT_EQ(test::fileBytes(path), bytes);
        EXPECT_FALSE(QFile::exists(path + "-journal"));
    }
}
