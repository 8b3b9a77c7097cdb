#include "platform/work_files.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velorin;
using namespace velorin::test;

namespace work_files_test {

void putFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QByteArray identityOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return "0 0";
    return QByteArray::number(qulonglong(info.st_dev)) + ' ' + QByteArray::number(qulonglong(info.st_ino));
}

QStringList entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace work_files_test

using namespace work_files_test;

TEST(WorkFilesTest, AWorkingFolderIsPrivateAndGoesWithWhatItHoldsButNothingALinkLeadsTo)
{
    TempDir dir;
    const QString root = dir.file("cache/Velorin/work");
    const QString outside = dir.file("outside.txt");
    putFile(outside, "the student's own");
    QString path;
    {
        const std::unique_ptr<WorkFolder> folder = WorkFolder::make(root);
        path = folder->path();
        EXPECT_EQ(modeOf(root), 0700u);
        EXPECT_EQ(modeOf(path), 0700u);
        EXPECT_EQ(QFileInfo(path).path(), QDir(root).absolutePath());
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(WorkFolder::kPrefix));
        putFile(QDir(path).filePath("database.sqlite"), QByteArray(70'000, 'd'));
        putFile(QDir(path).filePath("inner/part"), "x");
        ASSERT_TRUE(QFile::link(outside, QDir(path).filePath("link")));
        ASSERT_TRUE(QFile::link(dir.path(), QDir(path).filePath("folder-link")));
        // A sweep meanwhile (another window's export, a start) leaves it alone.
        sweepWorkFiles(root);
        EXPECT_EQ(entries(path), (QStringList{"database.sqlite", "folder-link", "inner", "link"}));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(entries(root).isEmpty());
    EXPECT_EQ(QFile(outside).size(), 17);
    EXPECT_TRUE(QFileInfo::exists(dir.file("cache")));
}

TEST(WorkFilesTest, PartialNamesHaveOneFixedShape)
{
    for (int i = 0; i < 20; ++i) {
        const QByteArray name = PartialFileRecord::newPartialName("/folder/");
        ASSERT_TRUE(name.startsWith("/folder/.velorin-")) << name.constData();
        EXPECT_TRUE(PartialFileRecord::isPartialName(name.mid(8))) << name.constData();
    }
    for (const char* other : {".velorin-0123456789abcdef.tmp.zip", ".velorin-0123456789ABCDEF.tmp",
                              ".velorin-0123456789abcde.tmp", "velorin-0123456789abcdef.tmp",
                              ".velorin-0123456789abcdeg.tmp", "备份.zip", ""})
        EXPECT_FALSE(PartialFileRecord::isPartialName(other)) << other;
    EXPECT_TRUE(PartialFileRecord::isPartialName(".velorin-0123456789abcdef.tmp"));
}

// What a killed process left, and what the sweep makes of it. A killed writer's record is
// written here as the writer leaves it; the live ones are the real objects.
TEST(WorkFilesTest, TheSweepRemovesOnlyWhatKilledWorkLeft)
{
    TempDir dir;
    const QString root = dir.file("work");
    const QString chosen = dir.file("保存");
    QDir().mkpath(root);
    QDir().mkpath(chosen);
    const auto partial = [&](const char* hex) { return QDir(chosen).filePath(QStringLiteral(".velorin-%1.tmp").arg(hex)); };
    const auto record = [&](const char* name, const QByteArray& content) {
        putFile(QDir(root).filePath(name), content);
    };

    // A killed export's working folder with its copy.
    putFile(QDir(root).filePath("velorin-backup-Ab12Cd/database.sqlite"), QByteArray(5000, 's'));
    // A killed write: the record names the partial and the very file.
    const QString killed = partial("00000000000000a1");
    putFile(killed, QByteArray(4096, 'p'));
    record("velorin-write-K1lled", QFile::encodeName(killed) + '\n' + identityOf(killed) + '\n');
    // Killed right after creating the partial, before recording it: empty, so it goes.
    const QString empty = partial("00000000000000a2");
    putFile(empty, {});
    record("velorin-write-Empty1", QFile::encodeName(empty) + '\n');
    // ...but one with bytes in it under that name is not known to be ours.
    const QString unrecorded = partial("00000000000000a3");
    putFile(unrecorded, "bytes");
    record("velorin-write-NoIden", QFile::encodeName(unrecorded) + '\n');
    // The recorded file was replaced meanwhile by another one of the same name.
    const QString replaced = partial("00000000000000a4");
    putFile(replaced, "old");
    const QByteArray oldIdentity = identityOf(replaced);
    const QString keepInode = dir.file("keep-inode");
    ASSERT_TRUE(QFile::rename(replaced, keepInode));
    putFile(replaced, "someone else's");
    record("velorin-write-Replcd", QFile::encodeName(replaced) + '\n' + oldIdentity + '\n');
    // A link under a partial's name, and a record that names a file of another shape.
    const QString linked = partial("00000000000000a5");
    ASSERT_TRUE(QFile::link(dir.file("keep-inode"), linked));
    record("velorin-write-Linked", QFile::encodeName(linked) + '\n' + identityOf(linked) + '\n');
    const QString named = QDir(chosen).filePath("备份.zip");
    putFile(named, "a backup");
    record("velorin-write-Named1", QFile::encodeName(named) + '\n' + identityOf(named) + '\n');
    // A record whose partial was renamed over its target before the kill.
    record("velorin-write-Renamd", QFile::encodeName(partial("00000000000000a6")) + "\n1 2\n");
    // Live work: a working folder and a write whose partial exists.
    const std::unique_ptr<WorkFolder> running = WorkFolder::make(root);
    putFile(QDir(running->path()).filePath("database.sqlite"), "live");
    const std::unique_ptr<PartialFileRecord> writing = PartialFileRecord::begin(root);
    const QString live = partial("00000000000000a7");
    writing->names(QFile::encodeName(live));
    putFile(live, "being written");
    {
        QFile file(live);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        writing->created(file.handle());
    }
    // Names of other shapes in the work folder, and a link named like a working folder.
    putFile(QDir(root).filePath("notes.txt"), "n");
    putFile(QDir(root).filePath("velorin-backup-toolong/database.sqlite"), "n");
    ASSERT_TRUE(QFile::link(dir.path(), QDir(root).filePath("velorin-backup-Link01")));

    const QStringList killedRecords{"velorin-write-Empty1", "velorin-write-K1lled", "velorin-write-Linked",
                                    "velorin-write-Named1", "velorin-write-NoIden", "velorin-write-Renamd",
                                    "velorin-write-Replcd"};
    QString liveRecord;
    for (const QString& name : entries(root)) {
        if (name.startsWith("velorin-write-") && !killedRecords.contains(name))
            liveRecord = name;
    }
    ASSERT_FALSE(liveRecord.isEmpty());
    sweepWorkFiles(root);

    // Every killed one's record goes; where the file at its name is not known to be the one it
    // recorded, that file stays.
    QStringList expectedRoot{"notes.txt", "velorin-backup-Link01", "velorin-backup-toolong", liveRecord,
                             QFileInfo(running->path()).fileName()};
    expectedRoot.sort();
    EXPECT_EQ(entries(root), expectedRoot);
    EXPECT_EQ(entries(chosen), (QStringList{".velorin-00000000000000a3.tmp", ".velorin-00000000000000a4.tmp",
                                            ".velorin-00000000000000a5.tmp", ".velorin-00000000000000a7.tmp",
                                            "备份.zip"}));
    EXPECT_EQ(QFile(keepInode).size(), 3);
    EXPECT_EQ(entries(running->path()), QStringList{"database.sqlite"});
    EXPECT_EQ(entries(dir.file("work/velorin-backup-toolong")), QStringList{"database.sqlite"});
}

TEST(WorkFilesTest, ALiveWritesRecordGoesWithItAndAMissingWorkFolderIsNothingToSweep)
{
    TempDir dir;
    const QString root = dir.file("work");
    sweepWorkFiles(root);
    sweepWorkFiles(QString());
    EXPECT_FALSE(QFileInfo::exists(root));
    {
        const std::unique_ptr<PartialFileRecord> writing = PartialFileRecord::begin(root);
        writing->names(QFile::encodeName(dir.file(".velorin-00000000000000b1.tmp")));
        const QStringList names = entries(root);
        ASSERT_EQ(names.size(), 1);
        EXPECT_TRUE(names.first().startsWith("velorin-write-"));
        EXPECT_EQ(modeOf(QDir(root).filePath(names.first())), 0600u);
    }
    EXPECT_TRUE(entries(root).isEmpty());
}
