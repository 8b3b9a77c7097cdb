/*
 * Checks the size limits on reading backup files and the hand-over of writes to the host's
 * channel. Reads use files of an exact length, while the write test installs its own channel
 * handler and looks at the arguments that reach it.
 */
#include "data/backup/local_backup_files.h"
#include "platform/errors.h"
#include "platform/method_channel.h"
#include "support/async.h"
#include "support/printers.h"
#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// Resizing sets the length without writing the content from here; the added bytes read back as
// zeros.
QString sparseFile(const TempDir& dir, const QString& name, qint64 size)
{
    QFile file(dir.file(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(size));
    return file.fileName();
}

// Catches FormatError only, so a refusal of another kind fails the test instead of passing as
// text.
template <typename F> QString filesRefusal(F&& operation)
{
    try {
        operation();
    } catch (const FormatError& error) {
        return error.text();
    }
    return "<done>";
}

} // namespace

TEST(LocalBackupFilesTest, ReadsUpTo128MiBAndRefusesMoreBeforeReading)
{
    TempDir dir;
    LocalBackupFiles files;
    EXPECT_EQ(files.read(sparseFile(dir, "exact.zip", LocalBackupFiles::kMaxBackupBytes)).size(),
              LocalBackupFiles::kMaxBackupBytes);
    EXPECT_EQ(filesRefusal([&] { files.read(sparseFile(dir, "over.zip", LocalBackupFiles::kMaxBackupBytes + 1)); }),
              "备份文件超过 128 MiB 限制。");
    // The caller's bound is inclusive as well: with a limit of 10, 11 bytes are refused and 10 are
    // read.
    EXPECT_EQ(filesRefusal([&] { LocalBackupFiles::readBounded(sparseFile(dir, "entry", 11), 10); }),
              "备份中的单个文件超过允许大小。");
    EXPECT_EQ(LocalBackupFiles::readBounded(sparseFile(dir, "entry10", 10), 10).size(), 10);
}

TEST(LocalBackupFilesTest, WritesThroughTheHostAndShowsPathsAsTheyAre)
{
    QVariantMap received;
    MethodChannelRegistry::instance().install(channels::localBackup,
                                              [&](QString, QVariant arguments) -> QCoro::Task<QVariant> {
                                                  received = arguments.toMap();
                                                  co_return QVariant();
                                              });
    LocalBackupFiles files;
    await(files.writeAtomically("/home/li/备份.zip", "zip"));
    EXPECT_EQ(received.value("path"), QVariant("/home/li/备份.zip"));
    EXPECT_EQ(received.value("bytes"), QVariant(QByteArray("zip")));
    // Unlike the absolute path above, a velorin-export/ path ends in ExportCancelled, and
    // displayPath cuts that prefix off.
    EXPECT_THROW(await(files.writeAtomically("velorin-export/备份.zip", "zip")), ExportCancelled);
    EXPECT_EQ(files.displayPath("/home/li/备份.zip"), "/home/li/备份.zip");
    EXPECT_EQ(files.displayPath("velorin-export/备份.zip"), "备份.zip");
    EXPECT_EQ(LocalBackupFiles::backupGroup().extensions, QStringList{"zip"});
    // The registry outlives this test and the handler refers to a local variable, so it must not
    // stay installed.
    MethodChannelRegistry::instance().remove(channels::localBackup);
}
