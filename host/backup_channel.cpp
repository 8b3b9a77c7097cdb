#include "backup_channel.h"

#include "platform/app_paths.h"
#include "platform/method_channel.h"
#include "platform/work_files.h"

#include <QCoroFuture>
#include <QFile>
#include <QLoggingCategory>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <memory>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcBackupChannel, "velorin.host")

namespace velorin::host {

namespace {

const QString kInvalidCode = QStringLiteral("invalid_backup_save");
const QString kInvalidMessage = QStringLiteral("文件保存参数无效。");
const QString kFailedCode = QStringLiteral("backup_save_failed");
const QString kFailedMessage = QStringLiteral("保存备份文件失败，请重新选择可写入的位置。");
const QString kPosixDomain = QStringLiteral("posix");

// Extension of the last path component, the way a file URL reports it: none for "archive",
// for ".zip" or for a name that ends in a dot.
QString pathExtension(const QString& path)
{
    QString name = path.section(QLatin1Char('/'), -1);
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

bool validArguments(const QVariant& arguments, QString& path, QByteArray& bytes)
{
    if (arguments.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = arguments.toMap();
    auto pathIt = map.find(QStringLiteral("path"));
    if (pathIt == map.end() || pathIt->typeId() != QMetaType::QString)
        return false;
    path = pathIt->toString();
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    const QString extension = pathExtension(path).toLower();
    if (extension != QLatin1String("zip") && extension != QLatin1String("xlsx"))
        return false;
    auto bytesIt = map.find(QStringLiteral("bytes"));
    if (bytesIt == map.end() || bytesIt->typeId() != QMetaType::QByteArray)
        return false;
    bytes = bytesIt->toByteArray();
    return bytes.size() <= kMaxAtomicWriteBytes;
}

WriteFailure posixFailure(int error) { return WriteFailure{kPosixDomain, error}; }

// The mode any program gives a new file: 0666 less the process's umask, read from /proc because
// umask(2) can only tell it by changing it for every thread. Private when it cannot be read.
mode_t usualNewFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(0666 & ~mask);
            }
        }
    }
    return 0600;
}

} // namespace

std::optional<WriteFailure> writeAtomicFile(const QString& path, const QByteArray& bytes, const QString& workFiles)
{
    // The folder and name are taken from the path as written, so "link/.." means what the
    // system makes of it, not what a lexical clean-up would.
    const QByteArray finalName = QFile::encodeName(path);
    const qsizetype slash = finalName.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? finalName.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    const QByteArray tempPrefix = slash >= 0 ? finalName.left(slash + 1) : QByteArray();

    // The record goes last, once the partial was renamed or removed. Without one (a work folder
    // that cannot be written) the file is saved all the same: only a kill would then leave the
    // partial behind.
    std::unique_ptr<PartialFileRecord> record;
    try {
        record = PartialFileRecord::begin(workFiles);
    } catch (const std::system_error& error) {
        qCWarning(lcBackupChannel) << "writeAtomic could not record its partial file" << error.code().value();
    }
    const auto recordAs = [&record](auto step) {
        try {
            if (record)
                step(*record);
        } catch (const std::system_error& error) {
            qCWarning(lcBackupChannel) << "writeAtomic could not record its partial file" << error.code().value();
            record.reset();
        }
    };

    // A short temporary name of fixed length, so that any name legal for the target is legal
    // here too. Created 0600: the bytes are personal data until the target's own mode is known.
    int fd = -1;
    QByteArray tempName;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempName = PartialFileRecord::newPartialName(tempPrefix);
        // The channel's paths are absolute, and so the record's.
        recordAs([&](PartialFileRecord& r) { r.names(tempName); });
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            return posixFailure(errno);
    }
    if (fd < 0)
        return posixFailure(EEXIST);
    recordAs([&](PartialFileRecord& r) { r.created(fd); });

    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(tempName.constData());
        return posixFailure(error);
    };

    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, size_t(std::min<qint64>(left, 1 << 20)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return abandon(errno);
        }
        data += written;
        left -= written;
    }
    // A file that is replaced keeps who may read it: its permission bits, and its group where
    // the system lets this user give it (EPERM: not a member of that group, or a file system
    // without owners and modes). A new file is the student's to pass on and gets the usual mode,
    // as one saved by any other program. A symbolic link at the target is not followed: the link
    // itself is replaced by a regular file, made like a new one, and the file it pointed to is
    // left alone.
    struct stat old {};
    if (::lstat(finalName.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (::fchown(fd, uid_t(-1), old.st_gid) != 0 && errno != EPERM)
            return abandon(errno);
        if (::fchmod(fd, old.st_mode & 0777) != 0 && errno != EPERM)
            return abandon(errno);
    } else if (::fchmod(fd, usualNewFileMode()) != 0 && errno != EPERM) {
        return abandon(errno);
    }
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(tempName.constData());
        return posixFailure(error);
    }
    if (::rename(tempName.constData(), finalName.constData()) != 0) {
        int error = errno;
        ::unlink(tempName.constData());
        return posixFailure(error);
    }
    // Make the rename itself durable.
    int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

QCoro::Task<QVariant> handleBackupCall(QString method, QVariant arguments)
{
    if (method != QLatin1String("writeAtomic"))
        throw PlatformError(QString::fromLatin1(kNotImplementedCode), QStringLiteral("unknown method"));
    QString path;
    QByteArray bytes;
    if (!validArguments(arguments, path, bytes))
        throw PlatformError(kInvalidCode, kInvalidMessage);
    // The worker owns its copy of the bytes until the write is done.
    // Named future: g++ 12 mishandles temporaries inside co_await expressions.
    QFuture<std::optional<WriteFailure>> write =
        QtConcurrent::run([path, bytes = std::move(bytes), workFiles = AppPaths::platform().workFiles] {
            return writeAtomicFile(path, bytes, workFiles);
        });
    std::optional<WriteFailure> failure = co_await write;
    if (failure) {
        qCWarning(lcBackupChannel) << "writeAtomic failed" << failure->domain << failure->code;
        QVariantMap details{{QStringLiteral("stage"), QStringLiteral("save")},
                            {QStringLiteral("domain"), failure->domain},
                            {QStringLiteral("code"), failure->code}};
        throw PlatformError(kFailedCode, kFailedMessage, details);
    }
    co_return QVariant();
}

} // namespace velorin::host
