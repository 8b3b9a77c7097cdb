// A space's business database in WAL mode: the log files it makes beside the database, the
// reading connection of a worker, the checkpoints and what is left once it closes.

#include "data/migrations/migrations.h"
#include "data/space_database.h"
#include "platform/errors.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velorin;

namespace {

mode_t walModeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

QString walText(const SqlExecutor& db) { return db.scalar(QStringLiteral("PRAGMA journal_mode")).toString(); }

// Writes about `megabytes` MiB of rows in one transaction.
void writeBulk(Database& db, int megabytes)
{
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS temp_bulk (payload TEXT)"));
    const QString payload(1024, QLatin1Char('x'));
    db.transaction([&](Transaction& tx) {
        for (int i = 0; i < megabytes * 1024; ++i)
            tx.executeCached(QStringLiteral("INSERT INTO temp_bulk (payload) VALUES (?)"), {payload});
    });
}

TEST(SpaceWalTest, TheLogFilesTakeTheDatabasesPermissionsAndGoWithTheLastConnection)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("velorin_data.db"));
    // A new database is the student's alone, and so are the log files SQLite makes beside it.
    initializeDatabase(path).close();
    EXPECT_EQ(walModeOf(path), mode_t(0600));
    {
        Database writer = initializeDatabase(path);
        EXPECT_EQ(walText(writer), QStringLiteral("wal"));
        writer.execute(QStringLiteral("UPDATE cloud_sync_state SET enabled = enabled"));
        ASSERT_TRUE(QFile::exists(path + "-wal"));
        ASSERT_TRUE(QFile::exists(path + "-shm"));
        EXPECT_EQ(walModeOf(path + "-wal"), mode_t(0600));
        EXPECT_EQ(walModeOf(path + "-shm"), mode_t(0600));

        // A worker's reader that closes after the writer takes the log files with it.
        Database reader = Database::openQueryOnly(path);
        EXPECT_EQ(reader.scalar(QStringLiteral("SELECT count(*) FROM cloud_sync_state")).toLongLong(), 1);
        writer.close();
        EXPECT_TRUE(QFile::exists(path + "-wal"));
        reader.close();
    }
    EXPECT_FALSE(QFile::exists(path + "-wal"));
    EXPECT_FALSE(QFile::exists(path + "-shm"));
    EXPECT_FALSE(QFile::exists(path + "-journal"));
    EXPECT_EQ(walModeOf(path), mode_t(0600));
}

TEST(SpaceWalTest, AQueryOnlyReaderNeverWritesAndNeverWaitsForTheWriter)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("velorin_data.db"));
    Database writer = initializeDatabase(path);
    Database reader = Database::openQueryOnly(path);
    try {
        reader.execute(QStringLiteral("UPDATE cloud_sync_generation SET generation = generation + 1"));
        ADD_FAILURE() << "the reader wrote";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.primaryCode(), 8) << error.message().toStdString(); // SQLITE_READONLY
    }
    EXPECT_THROW(Database::openQueryOnly(dir.file(QStringLiteral("missing.db"))), SqliteError);

    // One read transaction sees one state of the file while the writer commits beside it.
    const qint64 before = writer.scalar(QStringLiteral("SELECT generation FROM cloud_sync_generation")).toLongLong();
    reader.transaction(
        [&](Transaction& tx) {
            EXPECT_EQ(tx.scalar(QStringLiteral("SELECT generation FROM cloud_sync_generation")).toLongLong(), before);
            writer.transaction([](Transaction& w) {
                w.execute(QStringLiteral("INSERT INTO tasks (id, title, notes, category, status, created_at, "
                                         "updated_at, revision) VALUES ('t1', '读书', '', 'study', 'todo', 1, 1, 1)"));
            });
            EXPECT_EQ(tx.scalar(QStringLiteral("SELECT generation FROM cloud_sync_generation")).toLongLong(), before);
            EXPECT_EQ(tx.scalar(QStringLiteral("SELECT count(*) FROM tasks")).toLongLong(), 0);
        },
        TransactionMode::Deferred);
    EXPECT_EQ(reader.scalar(QStringLiteral("SELECT generation FROM cloud_sync_generation")).toLongLong(), before + 1);
}

// The log of a large commit reaches the database file without the committing connection copying
// it, and everything committed is in the file once the connection has closed.
TEST(SpaceWalTest, ALargeCommitIsCopiedIntoTheFileByAWorker)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("velorin_data.db"));
    Database db = initializeDatabase(path);
    const qint64 empty = QFileInfo(path).size();
    writeBulk(db, 8);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(path).size() > empty + 8 * 1024 * 1024; }, 10'000));
    db.close();
    EXPECT_FALSE(QFile::exists(path + "-wal"));
    Database again = Database::openReadOnly(path);
    EXPECT_EQ(again.scalar(QStringLiteral("SELECT count(*) FROM temp_bulk")).toLongLong(), 8 * 1024);
}

TEST(SpaceWalTest, AFileLeftAtItsOldVersionKeepsItsJournal)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("velorin_data.db"));
    {
        Database old = openSpaceDatabaseAt(path, 10);
        old.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    }
    const auto failing = [](Transaction&, int version, MigrationStage stage) {
        if (version == 15 && stage == MigrationStage::finished)
            throw StateError(QStringLiteral("升级失败。"));
    };
    EXPECT_THROW(openSpaceDatabaseAt(path, kSpaceSchemaVersion, failing), StateError);
    Database reader = Database::openReadOnly(path);
    EXPECT_EQ(reader.userVersion(), 10);
    EXPECT_EQ(walText(reader), QStringLiteral("delete"));
}

} // namespace
