/*
 * Tests the registry that records data spaces, a small SQLite file under the support root, through
 * the public calls of DataSpaceStore and by direct SQL on that file. The fixture gives a test its
 * own temporary directory and builds stores that share the same paths, so a later store or a plain
 * connection sees what an earlier one wrote. A store has to be initialized before its registry can
 * be read. Refusals are compared by their exact text, and several tests then look at the database
 * or the disk to see that the refused call changed nothing.
 */
#include "data/data_space_store.h"
#include "data/versioned_database.h"
#include "platform/errors.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace velorin;

namespace {

// The project address is fixed, so two identities with one user id differ in e-mail alone; the
// registration test relies on this to rename an account.
AccountIdentity identity(const QString& userId, const QString& email = QStringLiteral("a@example.com"))
{
    return AccountIdentity{QStringLiteral("https://project.example.com"), userId, email};
}

class RegistryTest : public ::testing::Test {
protected:
    test::TempDir dir;
    QString root() const { return dir.file("support"); }
    DataSpaceStore makeStore() const { return DataSpaceStore(root(), dir.file("databases/velorin_data.db")); }
    // Reads the stored value instead of allocating an id, which would move the counter. The store
    // has to be initialized, or registry() throws.
    qint64 counter(DataSpaceStore& store)
    {
        return store.registry().scalar("SELECT next_notification_id FROM state WHERE id = 1").toLongLong();
    }
};

// Catches StateError alone: an unrelated exception passes through and fails the test. A call that
// does not throw yields a marker text, so a missing refusal shows up as a plain mismatch in
// EXPECT_EQ.
template <typename F>
QString stateErrorText(F&& fn)
{
    try {
        fn();
    } catch (const StateError& e) {
        return e.text();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST_F(RegistryTest, NewRegistryHasOneStateRowAndNeedsWelcome)
{
    DataSpaceStore store = makeStore();
    store.initialize();
    store.initialize(); // harmless when open
    EXPECT_EQ(store.registry().userVersion(), 2);
    auto rows = store.registry().query("SELECT id, active_key, next_notification_id, welcome_completed FROM state");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], (RowMap{{"id", qint64(1)},
                               {"active_key", QStringLiteral("offline")},
                               {"next_notification_id", qint64(1)},
                               {"welcome_completed", qint64(0)}}));
    EXPECT_TRUE(store.needsWelcome());
    EXPECT_EQ(store.activeKey(), "offline");
    store.completeWelcome();
    EXPECT_FALSE(store.needsWelcome());
}

TEST_F(RegistryTest, UseBeforeInitializeOrAfterCloseIsRefused)
{
    DataSpaceStore store = makeStore();
    const QString text = QStringLiteral("数据空间尚未初始化。");
    EXPECT_EQ(stateErrorText([&] { store.activeKey(); }), text);
    EXPECT_EQ(stateErrorText([&] { store.allocateNotificationId(); }), text);
    EXPECT_EQ(stateErrorText([&] { store.reserveAbove(5); }), text);
    EXPECT_EQ(stateErrorText([&] { store.needsWelcome(); }), text);
    EXPECT_EQ(stateErrorText([&] { store.registry(); }), text);
    store.initialize();
    store.close();
    store.close();
    EXPECT_EQ(stateErrorText([&] { store.setActive(DataSpace::offline()); }), text);
    EXPECT_EQ(stateErrorText([&] { store.completeWelcome(); }), text);
}

TEST_F(RegistryTest, VersionOneRegistryIsUpgradedAndSkipsWelcome)
{
    QDir().mkpath(root());
    {
        Database db = Database::open(QDir(root()).filePath("data_spaces.sqlite"));
        // The version 1 layout has no welcome_completed column. The counter starts at 7, not at
        // the 1 of a new registry, so the test can tell an upgraded row from a recreated one.
        db.exec("CREATE TABLE spaces (space_key TEXT PRIMARY KEY, project_url TEXT NOT NULL, user_id TEXT NOT NULL, "
                "email TEXT NOT NULL);"
                "CREATE TABLE state (id INTEGER PRIMARY KEY CHECK(id=1), active_key TEXT NOT NULL, "
                "next_notification_id INTEGER NOT NULL);"
                "INSERT INTO state VALUES (1, 'offline', 7);"
                "PRAGMA user_version = 1;");
    }
    DataSpaceStore store = makeStore();
    store.initialize();
    EXPECT_EQ(store.registry().userVersion(), 2);
    // An upgraded registry counts as already welcomed, whereas a new one starts with the flag at
    // 0.
    EXPECT_FALSE(store.needsWelcome());
    EXPECT_EQ(counter(store), 7);
}

TEST_F(RegistryTest, NewerRegistryIsRefusedAndLeftUntouched)
{
    QDir().mkpath(root());
    const QString path = QDir(root()).filePath("data_spaces.sqlite");
    {
        Database db = Database::open(path);
        db.exec("CREATE TABLE future (x); PRAGMA user_version = 3;");
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    DataSpaceStore store = makeStore();
    EXPECT_EQ(stateErrorText([&] { store.initialize(); }), newerSchemaText());
    EXPECT_FALSE(store.isInitialized());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Comparing bytes also catches a change that a query would not show, such as a rewritten file
    // header.
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(RegistryTest, SetActiveCompletesWelcomeOnlyForAccountSpaces)
{
    DataSpaceStore store = makeStore();
    store.initialize();
    store.setActive(DataSpace::offline());
    EXPECT_TRUE(store.needsWelcome());
    const DataSpace account(identity("11111111-2222-4333-8444-555555555555"));
    store.setActive(account);
    EXPECT_EQ(store.activeKey(), account.key());
    EXPECT_FALSE(store.needsWelcome());
}

TEST_F(RegistryTest, NotificationIdsAreConsecutiveUpToTheLimit)
{
    DataSpaceStore store = makeStore();
    store.initialize();
    EXPECT_EQ(store.allocateNotificationId(), 1);
    EXPECT_EQ(store.allocateNotificationId(), 2);
    // Jumps to the end of the range: 2147483645 is the last id handed out, and that call leaves
    // 2147483646 in the counter. The next call is refused and must not move it further.
    store.registry().execute("UPDATE state SET next_notification_id = 2147483645");
    EXPECT_EQ(store.allocateNotificationId(), 2147483645);
    EXPECT_EQ(stateErrorText([&] { store.allocateNotificationId(); }), QStringLiteral("系统提醒编号已用尽。"));
    EXPECT_EQ(counter(store), 2147483646);
}

TEST_F(RegistryTest, ReserveAboveOnlyRaisesTheCounter)
{
    DataSpaceStore store = makeStore();
    store.initialize();
    // The steps share one counter, so their order matters. 0 asks for 1, which is already there;
    // 41 raises it to 42; 10 would give 11 and is ignored; 2147483646 lies beyond the id range and
    // is ignored too; 2147483644 raises it to 2147483645.
    const struct {
        qint64 highest;
        qint64 expected;
    } steps[] = {{0, 1}, {41, 42}, {10, 42}, {2147483646, 42}, {2147483644, 2147483645}};
    for (const auto& step : steps) {
        store.reserveAbove(step.highest);
        EXPECT_EQ(counter(store), step.expected) << step.highest;
    }
}

TEST_F(RegistryTest, RegisteringAnAccountChecksItsKeyAndOwner)
{
    DataSpaceStore store = makeStore();
    store.initialize();
    const QString userId = QStringLiteral("11111111-2222-4333-8444-555555555555");
    // Opening registers; the database part is covered elsewhere, so only the registry is read here.
    EXPECT_EQ(stateErrorText([&] { store.open(DataSpace(identity(QString()))); }), QStringLiteral("账号空间标识无效。"));

    // The row is written by hand with the old address, so that open meets an existing
    // registration.
    const DataSpace first(identity(userId, "old@example.com"));
    store.registry().execute("INSERT INTO spaces VALUES (?, ?, ?, ?)",
                             {first.key(), "https://project.example.com", userId, "old@example.com"});
    // Same account, new address: the address is refreshed.
    const DataSpace renamed(identity(userId, "new@example.com"));
    store.open(renamed);
    // Looking the row up by the old identity's key also shows that the key does not depend on the
    // e-mail address.
    EXPECT_EQ(store.registry().scalar("SELECT email FROM spaces WHERE space_key = ?", {first.key()}).toString(),
              "new@example.com");

    // A stored row under that key with another owner is kept and the open refused.
    store.registry().execute("UPDATE spaces SET user_id = 'someone-else' WHERE space_key = ?", {first.key()});
    EXPECT_EQ(stateErrorText([&] { store.open(renamed); }), QStringLiteral("数据空间归属不匹配，原资料已保留。"));
    EXPECT_EQ(store.registry().scalar("SELECT user_id FROM spaces WHERE space_key = ?", {first.key()}).toString(),
              "someone-else");
}

TEST_F(RegistryTest, PathsOfOfflineAndAccountSpaces)
{
    // This store is not initialized; the path methods work without an open registry.
    DataSpaceStore store = makeStore();
    const DataSpace account(identity("11111111-2222-4333-8444-555555555555"));
    EXPECT_EQ(store.filesRoot(DataSpace::offline()), root());
    EXPECT_EQ(store.databasePath(DataSpace::offline()), dir.file("databases/velorin_data.db"));
    EXPECT_EQ(store.filesRoot(account), root() + "/spaces/" + account.key());
    EXPECT_EQ(store.databasePath(account), root() + "/spaces/" + account.key() + "/velorin_data.db");
    EXPECT_EQ(account.key().size(), 64);
    EXPECT_EQ(account.label(), QStringLiteral("账号空间 · a@example.com"));
    EXPECT_EQ(DataSpace::offline().label(), QStringLiteral("仅本机空间"));
}

TEST_F(RegistryTest, SymbolicLinksAndFilesAreRefusedAsSpaceFolders)
{
    const DataSpace account(identity("11111111-2222-4333-8444-555555555555"));
    const QString text = DataSpaceStore::invalidDirectoryText();

    // A link at <root>/spaces, even to a real folder.
    {
        DataSpaceStore store = makeStore();
        store.initialize();
        QDir().mkpath(dir.file("elsewhere"));
        // The link has to wait for initialize, which creates the support root that holds it but
        // not the spaces folder.
        ASSERT_TRUE(QFile::link(dir.file("elsewhere"), root() + "/spaces"));
        EXPECT_EQ(stateErrorText([&] { store.open(account); }), text);
        // The refusal has to come before the account folder is created through the link.
        EXPECT_FALSE(QFileInfo::exists(dir.file("elsewhere/") + account.key()));
        // Deletes the link, not the folder behind it; the last block still points a link at that
        // folder.
        QFile::remove(root() + "/spaces");
    }
    // A regular file where the root belongs.
    {
        QFile file(dir.file("plainfile"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        DataSpaceStore store(dir.file("plainfile"), dir.file("databases/velorin_data.db"));
        EXPECT_EQ(stateErrorText([&] { store.initialize(); }), text);
    }
    // A link as the root itself.
    {
        ASSERT_TRUE(QFile::link(dir.file("elsewhere"), dir.file("linkroot")));
        DataSpaceStore store(dir.file("linkroot"), dir.file("databases/velorin_data.db"));
        EXPECT_EQ(stateErrorText([&] { store.initialize(); }), text);
    }
}

// A link above the space folders (a home or data folder reached through one) is an ordinary
// setup; the space folders and the database files themselves are still refused as links.
TEST_F(RegistryTest, SpacesOpenBehindALinkedParentFolderButNotThroughALinkedFile)
{
    ASSERT_TRUE(QDir().mkpath(dir.file("disk/data")));
    ASSERT_TRUE(QFile::link(dir.file("disk/data"), dir.file("data")));
    // The store gets paths through the link, while the checks below look under disk/data, so they
    // show that the files landed in the real folder.
    DataSpaceStore store(dir.file("data/support"), dir.file("data/databases/velorin_data.db"));
    store.initialize();
    const DataSpace account(identity("11111111-2222-4333-8444-555555555555"));
    store.open(DataSpace::offline()).close();
    store.open(account).close();
    EXPECT_TRUE(QFileInfo(dir.file("disk/data/support/data_spaces.sqlite")).isFile());
    EXPECT_TRUE(QFileInfo(dir.file("disk/data/databases/velorin_data.db")).isFile());
    EXPECT_TRUE(QFileInfo(dir.file("disk/data/support/spaces/") + account.key() + "/velorin_data.db").isFile());

    // The account space's file swapped for a link to the offline one.
    const QString accountFile = store.databasePath(account);
    ASSERT_TRUE(QFile::remove(accountFile));
    ASSERT_TRUE(QFile::link(dir.file("disk/data/databases/velorin_data.db"), accountFile));
    QFile offline(dir.file("disk/data/databases/velorin_data.db"));
    ASSERT_TRUE(offline.open(QIODevice::ReadOnly));
    const QByteArray before = offline.readAll();
    offline.close();
    // The folders are in order here, so the refusal comes from the database layer as a
    // SqliteError, not as the StateError of the folder check.
    EXPECT_THROW(store.open(account), SqliteError);
    ASSERT_TRUE(offline.open(QIODevice::ReadOnly));
    EXPECT_EQ(offline.readAll(), before);
}

TEST_F(RegistryTest, FoldersThatCannotBeCreatedAreReportedAsSuch)
{
    const QString text = QStringLiteral("无法创建数据空间目录，请检查磁盘空间和文件夹权限。");
    QFile blocker(dir.file("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("keep");
    blocker.close();
    ASSERT_TRUE(QFile::link(dir.file("gone"), dir.file("dangling")));

    // Each parent is neither a folder nor a link in the checked tree itself, so only the creation
    // can fail; both ways into the store meet the same check.
    for (const char* parent : {"blocker", "dangling"}) {
        SCOPED_TRACE(parent);
        const QString spaceRoot = dir.file(parent) + "/support";
        DataSpaceStore store(spaceRoot, dir.file("databases/velorin_data.db"));
        EXPECT_EQ(stateErrorText([&] { store.initialize(); }), text);
        EXPECT_FALSE(store.isInitialized());
        // Calling open without a successful initialize reports the folder problem here, not the
        // text for an uninitialized store, so the folder check comes first on this path as well.
        EXPECT_EQ(stateErrorText([&] { store.open(DataSpace::offline()); }), text);
    }
    // Nothing may be created through the dangling link, and the database folder must not appear
    // either.
    EXPECT_FALSE(QFileInfo::exists(dir.file("gone")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("databases")));
    ASSERT_TRUE(blocker.open(QIODevice::ReadOnly));
    EXPECT_EQ(blocker.readAll(), "keep");
}

TEST_F(RegistryTest, ANonIntegerCounterIsRefusedAndKept)
{
    // The column's integer affinity turns whole numbers in text or real form into integers;
    // anything else stays what it is and must not be handed out.
    const struct {
        const char* stored;
        QVariant expected; // invalid: refused
    } cases[] = {{"'seven'", QVariant()},         {"'12abc'", QVariant()},
                 {"2.5", QVariant()},             {"x'07'", QVariant()},
                 {"'12'", QVariant(qint64(12))}, {"9.0", QVariant(qint64(9))}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The registry file outlives the loop pass, so initialize also has to cope with a bad
        // value left by the case before.
        DataSpaceStore store = makeStore();
        store.initialize();
        store.close();
        {
            // Written behind the store's back, as a damaged or foreign file would hold it.
            Database db = Database::open(QDir(root()).filePath("data_spaces.sqlite"));
            db.exec(QStringLiteral("UPDATE state SET next_notification_id = %1 WHERE id = 1").arg(c.stored));
        }
        // Reopening must succeed with a bad counter; it is the allocation that checks the value.
        store.initialize();
        // quote() renders the value with its storage type, for example 2.5, 'seven' or X'07', so
        // the later comparison also notices a change of type.
        const QString sql = QStringLiteral("SELECT quote(next_notification_id) FROM state WHERE id = 1");
        const QString before = store.registry().scalar(sql).toString();
        if (c.expected.isValid()) {
            EXPECT_EQ(store.allocateNotificationId(), c.expected.toLongLong());
        } else {
            // The refusal is a FormatError, so stateErrorText, which handles StateError, is not
            // used.
            try {
                store.allocateNotificationId();
                ADD_FAILURE() << "handed out";
            } catch (const FormatError& e) {
                EXPECT_EQ(e.text(), QStringLiteral("系统提醒编号记录无效。"));
            }
            // A refused allocation must not leave its transaction open.
            EXPECT_FALSE(store.registry().inTransaction());
            EXPECT_EQ(store.registry().scalar(sql).toString(), before);
        }
    }
}
