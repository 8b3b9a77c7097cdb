/*
 * Checks how a space's database behaves from opening to closing, against real files in a temporary
 * folder. Opening through the store first checks the stored rows against the space's owner, then
 * leaves a write gate on that connection which refuses rows of any other owner. Tests that need
 * foreign or broken rows therefore write them over a plain connection from initializeDatabase,
 * where the gate is absent, and hand the file to the store or the connection to validateOwner
 * afterwards. Refusals are compared by their exact text, so a failure for another reason does not
 * pass as the expected one.
 */
#include "data/data_space_store.h"
#include "data/space_database.h"
#include "models/sync/sync_table_definitions.h"
#include "platform/errors.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace velorin;

namespace {

const QString kUser = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kGuardText = QStringLiteral("Data space is inactive or owner mismatch");
const QString kOwnerText = QStringLiteral("数据归属与当前空间不一致，已停止打开；原资料未更改。");

DataSpace account(const QString& userId = kUser)
{
    return DataSpace(AccountIdentity{QStringLiteral("https://project.example.com"), userId, QStringLiteral("a@example.com")});
}

// Gives an empty string when the row went in and SQLite's message when it did not, so one
// EXPECT_EQ covers both outcomes. A default QVariant binds NULL, which makes a row without an
// owner.
QString insertTask(const SqlExecutor& db, const QString& id, const QVariant& userId)
{
    try {
        db.execute("INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, user_id, revision) "
                   "VALUES (?, '读书', '', 'study', 'todo', 1, 1, ?, 1)",
                   {id, userId});
        return QString();
    } catch (const SqliteError& e) {
        return e.message();
    }
}

QString run(const SqlExecutor& db, const QString& sql)
{
    try {
        db.execute(sql);
        return QString();
    } catch (const SqliteError& e) {
        return e.message();
    }
}

// Catches StateError alone; any other exception reaches the test and fails it. The marker for no
// error is not empty, so it shows plainly in a failed comparison.
template <typename F> QString openErrorText(F&& fn)
{
    try {
        fn();
    } catch (const StateError& e) {
        return e.text();
    }
    return QStringLiteral("<no error>");
}

class SpaceOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.initialize();
        QDir().mkpath(dir.file("databases"));
    }
    test::TempDir dir;
    // Declared after dir because its paths come from dir, and destroyed before it, so the store is
    // gone when the folder is removed.
    DataSpaceStore store{dir.file("support"), dir.file("databases/velorin_data.db")};
};

} // namespace

TEST_F(SpaceOpenTest, NewOfflineSpaceIsAtTheCurrentVersionWithItsGateOpen)
{
    Database db = store.open(DataSpace::offline());
    EXPECT_EQ(db.userVersion(), kSpaceSchemaVersion);
    EXPECT_EQ(*db.queryOne("SELECT enabled, allow_reminders FROM space_write_gate"),
              (RowMap{{"enabled", qint64(1)}, {"allow_reminders", qint64(0)}}));
    EXPECT_EQ(insertTask(db, "t1", QVariant()), QString());
    // In the offline space an owner is what gets a row refused: t1 with NULL passed, t2 with a
    // user does not.
    EXPECT_EQ(insertTask(db, "t2", kUser), kGuardText);
    // Another connection to the same file has no gate of its own.
    Database other = Database::open(store.databasePath(DataSpace::offline()));
    // The same kind of row that was refused above goes in here, which shows that the gate belongs
    // to the connection and not to the file.
    EXPECT_EQ(insertTask(other, "t3", kUser), QString());
}

TEST_F(SpaceOpenTest, AccountGateRefusesOtherOwnersButAllowsDeletes)
{
    Database db = store.open(account());
    EXPECT_EQ(insertTask(db, "mine", kUser), QString());
    EXPECT_EQ(insertTask(db, "nobody", QVariant()), kGuardText);
    EXPECT_EQ(insertTask(db, "theirs", QStringLiteral("someone-else")), kGuardText);
    // The doubled quote is SQL escaping, so the new owner is the text x'; --. It differs from the
    // account's user and is refused like any other foreign owner.
    EXPECT_EQ(run(db, "UPDATE tasks SET user_id = 'x''; --' WHERE id = 'mine'"), kGuardText);
    EXPECT_EQ(run(db, "DELETE FROM tasks WHERE id = 'mine'"), QString());
}

TEST_F(SpaceOpenTest, AnOwnerWithQuotesIsMatchedLiterally)
{
    // The quote would end an SQL literal early if the name were put in unescaped. The second
    // insert makes sure that the part before the quote, o, does not count as the owner.
    const QString quoted = QStringLiteral("o'brien");
    Database db = store.open(account(quoted));
    EXPECT_EQ(insertTask(db, "a", quoted), QString());
    EXPECT_EQ(insertTask(db, "b", QStringLiteral("o")), kGuardText);
}

TEST_F(SpaceOpenTest, PausedGateBlocksWritesExceptReminderWorkWhenAllowed)
{
    Database db = store.open(DataSpace::offline());
    ASSERT_EQ(insertTask(db, "t", QVariant()), QString());
    const QString reminderWrite = QStringLiteral("UPDATE reminder_settings SET course_enabled = 1");
    const QString taskWrite = QStringLiteral("UPDATE tasks SET title = '改' WHERE id = 't'");
    const QString taskDelete = QStringLiteral("DELETE FROM tasks WHERE id = 't'");

    DataSpaceStore::pauseWrites(db, true);
    EXPECT_EQ(run(db, reminderWrite), QString());
    EXPECT_EQ(run(db, taskWrite), kGuardText);
    EXPECT_EQ(run(db, taskDelete), kGuardText);

    // Pausing again without the flag takes the reminder allowance back, although the gate was
    // already closed.
    DataSpaceStore::pauseWrites(db);
    EXPECT_EQ(run(db, reminderWrite), kGuardText);
    EXPECT_EQ(run(db, taskWrite), kGuardText);
    EXPECT_EQ(run(db, "DELETE FROM reminder_settings"), kGuardText);

    // Reads are never blocked.
    EXPECT_EQ(db.scalar("SELECT title FROM tasks").toString(), QStringLiteral("读书"));

    // Installing the guards again opens a paused gate, just as resumeWrites does below.
    DataSpaceStore::installGuards(db, std::nullopt);
    EXPECT_EQ(run(db, taskWrite), QString());
    DataSpaceStore::pauseWrites(db);
    DataSpaceStore::resumeWrites(db);
    EXPECT_EQ(run(db, taskDelete), QString());
}

// The guards that act only on a closed gate are added when it closes; every table must have
// them then, and none may refuse once the gate is open again.
TEST_F(SpaceOpenTest, EveryBusinessTableRefusesWritesWhileTheGateIsClosed)
{
    Database db = store.open(DataSpace::offline());
    // Lists the tables whose guard refused an insert, in the order of the definitions, so it can
    // be compared with the full list directly. With the gate open an insert may still break a
    // constraint such as NOT NULL; that message differs from the guard's and is not counted.
    const auto refusals = [&] {
        QStringList refused;
        for (const auto& definition : syncTableDefinitions()) {
            // A BEFORE trigger runs ahead of the table's own constraints.
            if (run(db, QStringLiteral("INSERT INTO ") + definition.name() + QStringLiteral(" DEFAULT VALUES"))
                == kGuardText)
                refused.append(definition.name());
        }
        return refused;
    };
    QStringList all;
    for (const auto& definition : syncTableDefinitions())
        all.append(definition.name());

    EXPECT_EQ(refusals(), QStringList());
    // The second round closes a gate that was closed and opened before, so guards already added by
    // the first round must neither get in the way nor stay behind.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        DataSpaceStore::pauseWrites(db);
        EXPECT_EQ(refusals(), all);
        DataSpaceStore::resumeWrites(db);
        EXPECT_EQ(refusals(), QStringList());
    }
    DataSpaceStore::pauseWrites(db, true);
    EXPECT_EQ(refusals().size(), all.size() - 2); // the two reminder tables
    DataSpaceStore::installGuards(db, std::nullopt);
    EXPECT_EQ(refusals(), QStringList());
}

TEST_F(SpaceOpenTest, OfflineSpaceCanNeverHoldSyncHistory)
{
    Database db = store.open(DataSpace::offline());
    const QString insert = QStringLiteral(
        "INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, base_version, remote_version, "
        "local_generation, baseline_json, local_json, remote_json, result_json, aliases_json, decisions_json) "
        "VALUES ('r', 'u', 'merge', 'pending', 1, 0, 0, 1, '{}', '{}', '{}', '{}', '{}', '[]')");
    EXPECT_EQ(run(db, insert), kGuardText);
}

TEST_F(SpaceOpenTest, OwnerCheckRefusesForeignRowsAndClosesTheFile)
{
    {
        // This connection has no gate, so the foreign row can be stored. The block closes it
        // before the store opens the file.
        Database db = initializeDatabase(store.databasePath(DataSpace::offline()));
        ASSERT_EQ(insertTask(db, "foreign", kUser), QString());
    }
    EXPECT_EQ(openErrorText([&] { store.open(DataSpace::offline()); }), kOwnerText);
    // Nothing stays open or changed: the file can be cleaned up and then opened.
    Database db = Database::open(store.databasePath(DataSpace::offline()));
    // One deleted row proves that the refused open left the foreign row in place.
    EXPECT_EQ(db.execute("DELETE FROM tasks"), 1);
    db.close();
    EXPECT_NO_THROW(store.open(DataSpace::offline()));
}

TEST_F(SpaceOpenTest, ValidateOwnerHasThreeRefusals)
{
    Database db = initializeDatabase(dir.file("check.db"));
    EXPECT_NO_THROW(DataSpaceStore::validateOwner(db, std::nullopt));

    ASSERT_EQ(insertTask(db, "t", kUser), QString());
    EXPECT_EQ(openErrorText([&] { DataSpaceStore::validateOwner(db, std::nullopt); }), kOwnerText);
    EXPECT_NO_THROW(DataSpaceStore::validateOwner(db, kUser));
    EXPECT_EQ(openErrorText([&] { DataSpaceStore::validateOwner(db, QStringLiteral("other")); }), kOwnerText);

    // The task belongs to kUser and passes, so the history row of another owner is what gets
    // refused here.
    db.execute("INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, base_version, "
               "remote_version, local_generation, baseline_json, local_json, remote_json, result_json, aliases_json, "
               "decisions_json) VALUES ('r', 'other', 'merge', 'pending', 1, 0, 0, 1, '{}', '{}', '{}', '{}', '{}', '[]')");
    EXPECT_EQ(openErrorText([&] { DataSpaceStore::validateOwner(db, kUser); }),
              QStringLiteral("同步恢复历史归属与当前空间不一致。"));
    // The history row has to go first, or its refusal would hide the one for broken links.
    db.execute("DELETE FROM cloud_sync_resolutions");

    db.exec("PRAGMA foreign_keys = OFF");
    db.execute("UPDATE tasks SET course_id = 'missing-course'");
    db.exec("PRAGMA foreign_keys = ON");
    EXPECT_EQ(openErrorText([&] { DataSpaceStore::validateOwner(db, kUser); }),
              QStringLiteral("数据空间关联检查未通过。"));
    // It runs inside a caller's transaction too, and writes nothing.
    EXPECT_EQ(
        openErrorText([&] { db.transaction([&](Transaction& tx) { DataSpaceStore::validateOwner(tx, kUser); }); }),
        QStringLiteral("数据空间关联检查未通过。"));
}

TEST_F(SpaceOpenTest, OpeningRaisesTheNotificationCounterAboveUsedIds)
{
    {
        Database db = initializeDatabase(store.databasePath(DataSpace::offline()));
        // With the rows gone, the sequence entry is the one trace of the ids already used.
        db.execute("DELETE FROM reminder_registrations");
        db.execute("UPDATE sqlite_sequence SET seq = 57 WHERE name = 'reminder_registrations'");
        if (db.execute("SELECT 1 FROM sqlite_sequence WHERE name = 'reminder_registrations'") == 0)
            db.execute("INSERT INTO sqlite_sequence (name, seq) VALUES ('reminder_registrations', 57)");
    }
    Database db = store.open(DataSpace::offline());
    // Id 57 counts as used, so 58 is the lowest that may be handed out; a higher one is fine too.
    EXPECT_GE(store.allocateNotificationId(), 58);
}
