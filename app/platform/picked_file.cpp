#include "platform/picked_file.h"

#include "platform/errors.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorin {

namespace {

[[noreturn]] void throwErrno(int error)
{
    throw std::system_error(error, std::generic_category());
}

} // namespace

QString PickedFile::notRegularText()
{
    return QStringLiteral("所选项目不是普通文件（可能是文件夹、管道或设备），未读取，也未写入任何内容。");
}

PickedFile PickedFile::open(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Asked first, so that a pipe or a device is never opened at all; stat does not block on them.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        throwErrno(errno);
    if (!S_ISREG(info.st_mode))
        throw FormatError(notRegularText());
    // Non-blocking in case something else was put there since: the descriptor's own kind decides.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throwErrno(errno);
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throwErrno(error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw FormatError(notRegularText());
    }
    return PickedFile(fd, qint64(info.st_size));
}

PickedFile::PickedFile(PickedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

PickedFile::~PickedFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QByteArray PickedFile::read(qint64 limit)
{
    // One buffer of the measured length (and a byte more to see growth), filled in place.
    constexpr qint64 kChunk = 1 << 20;
    QByteArray bytes(qsizetype(std::min(size_, limit) + 1), Qt::Uninitialized);
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > limit)
                break;
            bytes.resize(qsizetype(std::min(filled + kChunk, limit + 1)));
        }
        const ssize_t n = ::read(fd_, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno);
        }
        if (n == 0)
            break;
        filled += n;
    }
    bytes.truncate(qsizetype(filled));
    return bytes;
}

} // namespace velorin
