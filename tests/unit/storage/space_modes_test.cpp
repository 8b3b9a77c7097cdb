// The student's data is theirs alone: the folders of the data spaces 0700, the registry, the
// space databases and the files SQLite keeps beside them 0600, also for a space an earlier
// version left open to others, and never at the cost of the open.

#include "data/data_space_store.h"
#include "platform/private_files.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace velorin;

namespace {

const QString kModesUser = QStringLiteral("11111111-2222-4333-8444-555555555555");

DataSpace modesAccount()
{
    return DataSpace(
        AccountIdentity{QStringLiteral("https://project.example.com"), kModesUser, QStringLiteral("a@example.com")});
}

// The permission bits, or -1 when nothing is there (a link is looked at itself).
int modeAt(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

void setMode(const QString& path, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0); }

std::string octal(int mode) { return mode < 0 ? "missing" : QString::number(mode, 8).toStdString(); }

void writeSomething(Database& db) { db.execute(QStringLiteral("UPDATE cloud_sync_state SET enabled = enabled")); }

class SpaceModesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Under a folder of the test's, where the student's home would be.
    QString root() const { return dir.file("home/.local/share/Velorin"); }
    QString offlineDatabase() const { return dir.file("home/.local/share/Velorin/databases/velorin_data.db"); }
    DataSpaceStore store{root(), offlineDatabase()};

    // Every folder and file the spaces have while both are open, with the mode it must have.
    std::vector<std::pair<QString, int>> expected(const QString& accountFolder) const
    {
        const QString accountDatabase = QDir(accountFolder).filePath("velorin_data.db");
        return {{root(), 0700},
                {QDir(root()).filePath("databases"), 0700},
                {QDir(root()).filePath("spaces"), 0700},
                {accountFolder, 0700},
                {QDir(root()).filePath("data_spaces.sqlite"), 0600},
                {offlineDatabase(), 0600},
                {offlineDatabase() + "-wal", 0600},
                {offlineDatabase() + "-shm", 0600},
                {accountDatabase, 0600},
                {accountDatabase + "-wal", 0600},
                {accountDatabase + "-shm", 0600}};
    }
};

} // namespace

TEST_F(SpaceModesTest, NewSpacesAndTheFilesBesideTheirDatabasesAreTheStudentsAlone)
{
    // A wide umask, as some desktops set: the modes do not depend on it.
    const mode_t before = ::umask(002);
    store.initialize();
    Database offline = store.open(DataSpace::offline());
    Database account = store.open(modesAccount());
    writeSomething(offline);
    writeSomething(account);
    // A worker's connection of its own to the same file makes nothing wider.
    Database worker = Database::open(store.databasePath(modesAccount()));
    writeSomething(worker);
    ::umask(before);
    for (const auto& [path, mode] : expected(store.filesRoot(modesAccount())))
        EXPECT_EQ(octal(modeAt(path)), octal(mode)) << path.toStdString();
    // The folders above the program's own are created as the desktop wants them, left alone once there.
    EXPECT_EQ(octal(modeAt(dir.file("home/.local/share"))), octal(0700));
}

TEST_F(SpaceModesTest, ASpaceLeftOpenToOthersByAnEarlierVersionIsNarrowedAtItsNextOpen)
{
    store.initialize();
    const QString accountFolder = store.filesRoot(modesAccount());
    {
        Database offline = store.open(DataSpace::offline());
        Database account = store.open(modesAccount());
        store.close();
    }
    // As an earlier version left them, with the log files of a run that crashed.
    for (const auto& [path, mode] : expected(accountFolder)) {
        if (mode == 0700) {
            setMode(path, 0755);
        } else {
            if (!QFile::exists(path))
                QFile(path).open(QIODevice::WriteOnly);
            setMode(path, 0644);
        }
    }
    // Empty log files from a crash are a state SQLite opens; the databases keep their rows.
    for (const QString& log : QStringList{offlineDatabase() + "-wal", offlineDatabase() + "-shm",
                               QDir(accountFolder).filePath("velorin_data.db-wal"),
                               QDir(accountFolder).filePath("velorin_data.db-shm")})
        QFile::resize(log, 0);

    DataSpaceStore again{root(), offlineDatabase()};
    again.initialize();
    Database offline = again.open(DataSpace::offline());
    Database account = again.open(modesAccount());
    writeSomething(offline);
    writeSomething(account);
    for (const auto& [path, mode] : expected(accountFolder))
        EXPECT_EQ(octal(modeAt(path)), octal(mode)) << path.toStdString();
}

// Narrowing only ever takes rights away from what is the user's own, never follows a link, and
// nothing that cannot be narrowed keeps a space from opening.
TEST_F(SpaceModesTest, NarrowingLeavesLinksAndOthersFilesAloneAndNeverFailsTheOpen)
{
    const QString outside = dir.file("outside.db");
    ASSERT_TRUE(QFile(outside).open(QIODevice::WriteOnly));
    setMode(outside, 0644);
    const QString link = dir.file("link.db");
    ASSERT_TRUE(QFile::link(outside, link));
    narrowPrivateFile(link);
    preparePrivateDatabase(link);
    EXPECT_EQ(octal(modeAt(outside)), octal(0644));

    // A folder at a database's path is not a database file, and a file at a folder's is no folder.
    const QString folder = dir.file("folder.db");
    ASSERT_TRUE(QDir().mkdir(folder));
    setMode(folder, 0755);
    preparePrivateDatabase(folder);
    narrowPrivateFile(folder);
    EXPECT_EQ(octal(modeAt(folder)), octal(0755));
    narrowPrivateFolder(outside);
    EXPECT_EQ(octal(modeAt(outside)), octal(0644));

    // Owner and group rights the user took away stay away; only others' rights go.
    const QString readOnly = dir.file("read-only.db");
    ASSERT_TRUE(QFile(readOnly).open(QIODevice::WriteOnly));
    setMode(readOnly, 0444);
    narrowPrivateFile(readOnly);
    EXPECT_EQ(octal(modeAt(readOnly)), octal(0400));

    // A database of another user (as root can open it) is opened and left as it is.
    if (::geteuid() == 0) {
        store.initialize();
        const QString database = store.databasePath(DataSpace::offline());
        store.open(DataSpace::offline()).close();
        ASSERT_EQ(::chown(QFile::encodeName(database).constData(), 65534, 65534), 0);
        setMode(database, 0644);
        EXPECT_NO_THROW(store.open(DataSpace::offline()).close());
        EXPECT_EQ(octal(modeAt(database)), octal(0644));
    }
}
