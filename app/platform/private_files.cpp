#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorin {

namespace {

// Narrows what stands at the path when it is of the wanted type and the user's own. The file is
// opened as a path only (no read, no blocking on a pipe, no link followed) and changed through
// that descriptor, so a name swapped for a link meanwhile is never followed.
void narrow(const QString& path, mode_t type)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & S_IFMT) == type && info.st_uid == ::geteuid()
        && (info.st_mode & (07777 & ~S_IRWXU)) != 0) {
        // fchmod refuses a path-only descriptor; its entry in /proc is the very file.
        char self[40];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        ::chmod(self, info.st_mode & S_IRWXU);
    }
    ::close(fd);
}

} // namespace

void narrowPrivateFolder(const QString& path) { narrow(path, S_IFDIR); }

void narrowPrivateFile(const QString& path) { narrow(path, S_IFREG); }

bool makePrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QByteArray native = QFile::encodeName(clean);
    if (::mkdir(native.constData(), 0700) != 0 && errno == ENOENT) {
        const QString parent = QFileInfo(clean).path();
        if (parent == clean || !makePrivateFolder(parent))
            return false;
        ::mkdir(native.constData(), 0700);
    }
    struct stat info {};
    return ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void preparePrivateDatabase(const QString& path)
{
    if (path.isEmpty() || path == QLatin1String(":memory:") || path.startsWith(QLatin1String("file:")))
        return;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    else if (errno == EEXIST)
        narrowPrivateFile(path);
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        narrowPrivateFile(path + QLatin1String(suffix));
}

void keepQtSettingsPrivate()
{
    const QString path = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    if (path.isEmpty() || !makePrivateFolder(QFileInfo(path).path()))
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd >= 0)
        ::close(fd);
    else
        narrowPrivateFile(path);
}

} // namespace velorin
