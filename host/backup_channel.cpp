#include "backup_channel.h"

#include "platform/method_channel.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <fcntl.h>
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

} // namespace

std::optional<WriteFailure> writeAtomicFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());

    int fd = -1;
    QByteArray tempName;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempName = finalName + ".velorin-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".tmp";
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return posixFailure(errno);
    }
    if (fd < 0)
        return posixFailure(EEXIST);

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
        QtConcurrent::run([path, bytes = std::move(bytes)] { return writeAtomicFile(path, bytes); });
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
