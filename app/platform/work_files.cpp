/*
 * Keeps temporary work in one private folder and clears what dead processes left there. An owner
 * creates its folder or record under a random name, takes an exclusive flock and checks that the
 * name still leads to what it locked; the kernel drops the lock when the process dies. The sweep
 * tries the same lock, without waiting, on each entry with a matching name and passes over those
 * it cannot get. Both sides delete an entry before closing its locked descriptor, so the owner's
 * check after locking can detect a sweep that came first.
 */
#include "platform/work_files.h"

#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorin {

namespace {

const QByteArray kRecordPrefix = "velorin-write-";
const QByteArray kPartialPrefix = ".velorin-";
const QByteArray kPartialSuffix = ".tmp";
constexpr int kUniqueLength = 6;
constexpr int kPartialDigits = 16;
// A record holds a path and the file's device and inode: far below this.
constexpr ssize_t kMaxRecordBytes = 8192;

[[noreturn]] void throwErrno(int error) { throw std::system_error(error, std::generic_category()); }

// The name still leads to the file the descriptor holds: no sweep removed it meanwhile.
bool stillThere(const QByteArray& path, int fd)
{
    // lstat, so that a link put at the name counts as another file; device and inode together
    // identify the one held.
    struct stat atPath {};
    struct stat held {};
    return ::lstat(path.constData(), &atPath) == 0 && ::fstat(fd, &held) == 0 && atPath.st_dev == held.st_dev
           && atPath.st_ino == held.st_ino;
}

QByteArray workFolder(const QString& root)
{
    // An error code of 0 would read as success, so ENOTDIR takes its place.
    if (!makePrivateFolder(root))
        throwErrno(errno ? errno : ENOTDIR);
    // Absolute, so that the path an owner keeps for its later removal survives a change of the
    // current directory.
    return QFile::encodeName(QDir(root).absolutePath()) + '/';
}

// Everything inside the folder the descriptor holds, never through a link.
void removeContents(int folderFd)
{
    // closedir also closes the descriptor it lists, so a duplicate is listed and the caller's
    // stays open for the calls below. The two share one read position, hence the rewind.
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return;
    DIR* list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return;
    }
    ::rewinddir(list);
    // Names are gathered before anything is deleted, as what readdir returns for entries removed
    // during a listing is unspecified.
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(list)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(list);
    // Failures are passed over: an entry that stays makes the later removal of the folder itself
    // fail.
    for (const QByteArray& name : names) {
        struct stat info {};
        if (::fstatat(folderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            // Fails if the name became a link since the check above, so the recursion stays inside
            // the folder.
            const int inner = ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0) {
                removeContents(inner);
                ::close(inner);
            }
            ::unlinkat(folderFd, name.constData(), AT_REMOVEDIR);
        } else {
            ::unlinkat(folderFd, name.constData(), 0);
        }
    }
}

// Compares length and prefix only: "velorin-write-" has 14 bytes, so a record's name has 20,
// whatever the last six are.
bool hasUniqueTail(const QByteArray& name, const QByteArray& prefix)
{
    return name.size() == prefix.size() + kUniqueLength && name.startsWith(prefix);
}

// The partial a killed writer's record names, removed when it is still the file recorded. True
// when the record may go: the partial is gone, or what stands at its name is not it.
bool removeRecordedPartial(const QByteArray& content)
{
    // An empty record, from a writer killed before it stored a path, fails the test below and may
    // go. So does one whose path does not end in a partial's name: nothing is unlinked for it.
    const QList<QByteArray> lines = content.split('\n');
    const QByteArray& path = lines.value(0);
    if (!path.startsWith('/') || !PartialFileRecord::isPartialName(path.mid(path.lastIndexOf('/') + 1)))
        return true;
    struct stat info {};
    // Any other error leaves open whether the partial exists, so the record stays for a later
    // sweep.
    if (::lstat(path.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    bool same = S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
    // For a second line "2049 131" the file must have device 2049 and inode 131. A missing line
    // does not split into two parts and takes the other branch.
    const QList<QByteArray> identity = lines.value(1).split(' ');
    if (identity.size() == 2) {
        bool devOk = false;
        bool inoOk = false;
        const qulonglong dev = identity.at(0).toULongLong(&devOk);
        const qulonglong ino = identity.at(1).toULongLong(&inoOk);
        same = same && devOk && inoOk && dev == qulonglong(info.st_dev) && ino == qulonglong(info.st_ino);
    } else {
        // Killed between creating the partial and recording it: it cannot hold anything yet.
        same = same && info.st_size == 0;
    }
    if (!same)
        return true;
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

void sweepFolder(int rootFd, const QByteArray& name)
{
    const int fd = ::openat(rootFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    // Held by work that still runs, here or in another process: not ours to touch.
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    removeContents(fd);
    ::unlinkat(rootFd, name.constData(), AT_REMOVEDIR);
    ::close(fd);
}

void sweepRecord(int rootFd, const QByteArray& name)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO with such a name; the check for a regular
    // file then turns it away.
    const int fd = ::openat(rootFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    QByteArray content(kMaxRecordBytes, Qt::Uninitialized);
    const ssize_t read = ::pread(fd, content.data(), content.size(), 0);
    content.truncate(read > 0 ? read : 0);
    // The partial goes first and the record second: a sweep killed in between leaves a record from
    // which the next one can finish.
    if (read >= 0 && removeRecordedPartial(content))
        ::unlinkat(rootFd, name.constData(), 0);
    ::close(fd);
}

} // namespace

// ---- working folders ----

std::unique_ptr<WorkFolder> WorkFolder::make(const QString& root)
{
    const QByteArray folder = workFolder(root);
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray pattern = folder + QFile::encodeName(kPrefix) + QByteArray(kUniqueLength, 'X');
        // mkdtemp makes a new folder only its owner may enter.
        if (!::mkdtemp(pattern.data()))
            throwErrno(errno);
        const int fd = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // A sweep removed the new folder before it could be opened; the next attempt takes a
            // fresh name.
            if (errno == ENOENT)
                continue;
            // Saved first, since rmdir may overwrite errno.
            const int error = errno;
            ::rmdir(pattern.constData());
            throwErrno(error);
        }
        // A sweep that looked in just before the lock took the new folder for a leftover, and
        // removes it: another name then.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillThere(pattern, fd))
            return std::unique_ptr<WorkFolder>(new WorkFolder(QFile::decodeName(pattern), fd));
        ::close(fd);
    }
    throwErrno(EAGAIN);
}

int WorkFolder::remove() noexcept
{
    // An explicit remove leaves fd_ at -1, so the destructor's second call does nothing.
    if (fd_ < 0)
        return 0;
    removeContents(fd_);
    const int error = ::rmdir(QFile::encodeName(path_).constData()) == 0 ? 0 : errno;
    // The lock goes with the last descriptor, after the folder: no sweep meets it half removed.
    ::close(fd_);
    fd_ = -1;
    return error;
}

// ---- records of partial files ----

QByteArray PartialFileRecord::newPartialName(const QByteArray& folderPrefix)
{
    // Padding keeps the length fixed: a random value of 255 becomes fourteen zeros and "ff", and
    // the name has 9 + 16 + 4 = 29 bytes.
    return folderPrefix + kPartialPrefix
           + QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(kPartialDigits, '0')
           + kPartialSuffix;
}

bool PartialFileRecord::isPartialName(const QByteArray& fileName)
{
    if (fileName.size() != kPartialPrefix.size() + kPartialDigits + kPartialSuffix.size()
        || !fileName.startsWith(kPartialPrefix) || !fileName.endsWith(kPartialSuffix))
        return false;
    for (const char c : fileName.mid(kPartialPrefix.size(), kPartialDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::unique_ptr<PartialFileRecord> PartialFileRecord::begin(const QString& root)
{
    const QByteArray folder = workFolder(root);
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray pattern = folder + kRecordPrefix + QByteArray(kUniqueLength, 'X');
        // 0600, as mkstemp makes every file.
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            throwErrno(errno);
        // The same race as for folders: a sweep may lock and unlink the still empty record before
        // this lock is taken.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillThere(pattern, fd))
            return std::unique_ptr<PartialFileRecord>(new PartialFileRecord(QFile::decodeName(pattern), fd));
        ::close(fd);
    }
    throwErrno(EAGAIN);
}

PartialFileRecord::~PartialFileRecord()
{
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
}

void PartialFileRecord::store(const QByteArray& content)
{
    // Overwrites from the start, then cuts off what a longer earlier content left behind. A short
    // write need not set errno, hence EIO when it is 0.
    if (::pwrite(fd_, content.constData(), size_t(content.size()), 0) != content.size()
        || ::ftruncate(fd_, content.size()) != 0)
        throwErrno(errno ? errno : EIO);
}

void PartialFileRecord::names(const QByteArray& partial)
{
    // Kept because created() writes the whole record anew. Without this call first, its path line
    // would be empty and a sweep would drop the record without touching the partial.
    partial_ = partial;
    store(partial_ + '\n');
}

void PartialFileRecord::created(int partialFd)
{
    struct stat info {};
    if (::fstat(partialFd, &info) != 0)
        throwErrno(errno);
    store(partial_ + '\n' + QByteArray::number(qulonglong(info.st_dev)) + ' '
          + QByteArray::number(qulonglong(info.st_ino)) + '\n');
}

// ---- the sweep ----

void sweepWorkFiles(const QString& root)
{
    if (root.isEmpty())
        return;
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0)
        return;
    struct stat info {};
    // A folder of another user is not listed: -1 leads to the same early exit as a failed dup.
    const int listFd = ::fstat(rootFd, &info) == 0 && info.st_uid == ::geteuid() ? ::dup(rootFd) : -1;
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(rootFd);
        return;
    }
    QList<QByteArray> folders;
    QList<QByteArray> records;
    const QByteArray folderPrefix = QFile::encodeName(WorkFolder::kPrefix);
    while (const dirent* entry = ::readdir(list)) {
        const QByteArray name(entry->d_name);
        if (hasUniqueTail(name, folderPrefix))
            folders.append(name);
        else if (hasUniqueTail(name, kRecordPrefix))
            records.append(name);
    }
    ::closedir(list);
    for (const QByteArray& name : folders)
        sweepFolder(rootFd, name);
    for (const QByteArray& name : records)
        sweepRecord(rootFd, name);
    ::close(rootFd);
}

} // namespace velorin
