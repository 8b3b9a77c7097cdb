#include "queue_store.h"

#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorin::agent {

namespace {

constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The queue file's bytes (at most one byte over the limit), or none when there is no file.
// Only a regular file is the queue: a folder, a pipe, a device or a symbolic link at the path is
// refused without opening or blocking on it, so the agent fails at once instead of hanging.
std::optional<QByteArray> readQueueFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // No file yet (or no folder that could hold one: storing will say so).
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw QueueStoreError(errno == ELOOP ? "queue path is a symbolic link" : "queue file cannot be opened");
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw QueueStoreError("queue path is not a regular file");
    }
    QByteArray bytes(qsizetype(std::min<qint64>(info.st_size, kMaxFileSize) + 1), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            throw QueueStoreError("queue file cannot be read");
        }
        if (n == 0)
            break;
        filled += n;
        // The file grew since it was measured: read on, up to one byte past the limit.
        if (filled == bytes.size() && filled <= kMaxFileSize)
            bytes.resize(std::min<qsizetype>(filled * 2, kMaxFileSize + 1));
    }
    ::close(fd);
    bytes.truncate(filled);
    return bytes;
}

} // namespace

QueueLock& QueueLock::operator=(QueueLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

QueueLock::~QueueLock() { release(); }

void QueueLock::release()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

QueueStore::QueueStore(QString path) : path_(std::move(path)) {}

QueueLock QueueStore::tryLock() const
{
    const QFileInfo info(path_);
    if (!velorin::makePrivateFolder(info.absolutePath()))
        throw QueueStoreError("queue folder cannot be created");
    const QByteArray lockFile = QFile::encodeName(path_) + ".lock";
    const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw QueueStoreError("queue lock cannot be opened");
    struct stat lockInfo {};
    if (::fstat(fd, &lockInfo) != 0 || !S_ISREG(lockInfo.st_mode)) {
        ::close(fd);
        throw QueueStoreError("queue lock is not a regular file");
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return QueueLock();
        throw QueueStoreError("queue lock cannot be taken");
    }
    return QueueLock(fd);
}

QueueStore::Loaded QueueStore::load(int capacity, qint64 now) const
{
    // A queue file left open to others by an earlier version is the student's alone from now on.
    velorin::narrowPrivateFile(path_);
    const std::optional<QByteArray> read = readQueueFile(QFile::encodeName(path_));
    if (!read)
        return Loaded{ReminderQueue(capacity), std::nullopt, QString()};
    const QByteArray& bytes = *read;
    try {
        if (bytes.size() > kMaxFileSize)
            throw QueueFileError("file too large");
        return Loaded{ReminderQueue::fromUtf8(bytes, capacity), std::nullopt, QString()};
    } catch (const QueueFileError& error) {
        // An earlier refused file keeps its name too.
        QString aside = path_ + QStringLiteral(".corrupt-") + QString::number(now);
        for (int n = 1; QFileInfo::exists(aside); ++n)
            aside = path_ + QStringLiteral(".corrupt-") + QString::number(now) + QLatin1Char('-') + QString::number(n);
        if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(aside).constData()) != 0)
            throw QueueStoreError("refused queue file cannot be kept aside");
        syncFolder(QFile::encodeName(QFileInfo(path_).absolutePath()));
        return Loaded{ReminderQueue(capacity), QString::fromLatin1(error.what()), QFileInfo(aside).fileName()};
    }
}

void QueueStore::save(const ReminderQueue& queue) const
{
    const QFileInfo info(path_);
    if (!velorin::makePrivateFolder(info.absolutePath()))
        throw QueueStoreError("queue folder cannot be created");
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray temporary = QFile::encodeName(path_) + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw QueueStoreError("temporary queue file cannot be created");
    const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, queue.toUtf8()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.constData(), QFile::encodeName(path_).constData()) != 0) {
        ::unlink(temporary.constData());
        throw QueueStoreError("queue file cannot be written");
    }
    syncFolder(folder);
}

} // namespace velorin::agent
