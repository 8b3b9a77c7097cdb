/*
 * Gives backups their file access: system dialogs limited to ZIP files, reads under a size limit
 * and the write of a finished archive. Both ways of reading end in the PickedFile form of
 * readBounded. A path with the pseudo prefix stands for an entry in mobileExports_ rather than a
 * file on disk, and writeAtomically and displayPath branch on it.
 */
#include "data/backup/local_backup_files.h"

#include "platform/errors.h"
#include "platform/picked_file.h"

#include <QFileInfo>

namespace velorin {

namespace {

QString tooLargeText() { return QStringLiteral("备份中的单个文件超过允许大小。"); }

} // namespace

FileTypeGroup LocalBackupFiles::backupGroup()
{
    return FileTypeGroup{QStringLiteral("Velorin 本地备份"), {QStringLiteral("zip")}, {QStringLiteral("public.zip-archive")}};
}

QCoro::Task<std::optional<QString>> LocalBackupFiles::chooseExport(QString suggestedName) const
{
    auto dialog = FileDialogs::instance().saveFile({backupGroup()}, std::move(suggestedName));
    co_return co_await dialog;
}

QCoro::Task<std::optional<QString>> LocalBackupFiles::chooseVerification() const
{
    auto dialog = FileDialogs::instance().openFile({backupGroup()});
    co_return co_await dialog;
}

QByteArray LocalBackupFiles::read(const QString& path)
{
    PickedFile file = PickedFile::open(path);
    // Tested ahead of readBounded, which would refuse the same file with its general sentence
    // instead of the one naming 128 MiB.
    if (file.size() > kMaxBackupBytes)
        throw FormatError(QStringLiteral("备份文件超过 128 MiB 限制。"));
    return readBounded(file, kMaxBackupBytes);
}

QByteArray LocalBackupFiles::readBounded(const QString& path, qint64 limit)
{
    PickedFile file = PickedFile::open(path);
    return readBounded(file, limit);
}

QByteArray LocalBackupFiles::readBounded(PickedFile& file, qint64 limit)
{
    // Failures carry the errno, which the backup service logs.
    if (file.size() > limit)
        throw FormatError(tooLargeText());
    QByteArray bytes = file.read(limit);
    // The file grew since it was measured.
    if (bytes.size() > limit)
        throw FormatError(tooLargeText());
    return bytes;
}

QCoro::Task<> LocalBackupFiles::writeAtomically(QString path, QByteArray bytes)
{
    if (!path.startsWith(kPseudoPrefix)) {
        auto write = exports_.writeDesktopAtomically(std::move(path), std::move(bytes));
        co_await write;
        co_return;
    }
    // remove tells whether there was an entry. Without one the write ends as a cancel, which
    // exportBackup turns into an empty result.
    if (!mobileExports_.remove(path))
        throw ExportCancelled();
}

QString LocalBackupFiles::displayPath(const QString& path) const
{
    return path.startsWith(kPseudoPrefix) ? QFileInfo(path).fileName() : path;
}

void LocalBackupFiles::releaseExport(const QString& path) { mobileExports_.remove(path); }

} // namespace velorin
