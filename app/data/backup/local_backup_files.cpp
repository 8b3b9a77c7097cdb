#include "data/backup/local_backup_files.h"

#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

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

QByteArray LocalBackupFiles::read(const QString& path) const
{
    if (QFileInfo(path).size() > kMaxBackupBytes)
        throw FormatError(QStringLiteral("备份文件超过 128 MiB 限制。"));
    return readBounded(path, kMaxBackupBytes);
}

QByteArray LocalBackupFiles::readBounded(const QString& path, qint64 limit)
{
    // Failures carry the errno, which the backup service logs.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category());
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw std::system_error(EIO, std::generic_category());
    }
    if (file.size() > limit)
        throw FormatError(tooLargeText());
    // Read in place into one buffer of the measured size (one byte more to see growth), not in
    // chunks appended to a growing array.
    constexpr qint64 kChunk = 1 << 20;
    QByteArray bytes(qsizetype(std::min(file.size(), limit) + 1), Qt::Uninitialized);
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // The file grew since it was measured.
            if (filled > limit)
                throw FormatError(tooLargeText());
            bytes.resize(qsizetype(std::min(filled + kChunk, limit + 1)));
        }
        const qint64 read = file.read(bytes.data() + filled, bytes.size() - filled);
        if (read < 0)
            throw std::system_error(EIO, std::generic_category());
        if (read == 0)
            break;
        filled += read;
    }
    if (filled > limit)
        throw FormatError(tooLargeText());
    if (file.error() != QFileDevice::NoError)
        throw std::system_error(EIO, std::generic_category());
    bytes.truncate(qsizetype(filled));
    return bytes;
}

QCoro::Task<> LocalBackupFiles::writeAtomically(QString path, QByteArray bytes)
{
    if (!path.startsWith(kPseudoPrefix)) {
        auto write = exports_.writeDesktopAtomically(std::move(path), std::move(bytes));
        co_await write;
        co_return;
    }
    if (!mobileExports_.remove(path))
        throw ExportCancelled();
}

QString LocalBackupFiles::displayPath(const QString& path) const
{
    return path.startsWith(kPseudoPrefix) ? QFileInfo(path).fileName() : path;
}

void LocalBackupFiles::releaseExport(const QString& path) { mobileExports_.remove(path); }

} // namespace velorin
