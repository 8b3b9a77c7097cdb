#include "program_watch.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace velorin::agent {

ProgramWatch::ProgramWatch(QString program, QObject* parent) : QObject(parent), program_(std::move(program))
{
    // The file the running image was loaded from, whatever stands at its path by now.
    struct stat running {};
    if (::stat("/proc/self/exe", &running) != 0 || program_.isEmpty())
        return;
    device_ = running.st_dev;
    inode_ = running.st_ino;
    known_ = true;
    watcher_.addPath(QFileInfo(program_).absolutePath());
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { look(); });
}

void ProgramWatch::look()
{
    struct stat now {};
    // A program removed (not replaced) leaves nothing to hand over to.
    if (!known_ || ::stat(QFile::encodeName(program_).constData(), &now) != 0 || !S_ISREG(now.st_mode))
        return;
    if (now.st_dev == device_ && now.st_ino == inode_)
        return;
    device_ = now.st_dev;
    inode_ = now.st_ino;
    Q_EMIT replaced();
}

} // namespace velorin::agent
