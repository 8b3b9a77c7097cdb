#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>

namespace velorin {

// Files the program makes for one piece of work and removes when the work ends: a backup's
// working folder (its copy of the database) and the partial file of an atomic write in a folder
// the student chose. Each lives, or is recorded, in one folder of the program's own (the work
// folder, AppPaths::workFiles, 0700), and the process doing the work holds a lock (flock) on it
// for as long as the work lasts. What a killed process left is unlocked, so a sweep tells it from
// what a running one (another window of the planner, say) still uses, and removes only the former.

// A working folder "velorin-backup-XXXXXX" in the work folder, 0700, locked while this object
// lives, removed with everything in it when it goes.
class WorkFolder {
public:
    static inline const QString kPrefix = QStringLiteral("velorin-backup-");

    // Creates the work folder (0700) when missing. Failures are std::system_error.
    static std::unique_ptr<WorkFolder> make(const QString& root);
    ~WorkFolder() { remove(); }
    // Removes the folder now; answers 0, or the error that kept it. Once only.
    int remove() noexcept;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const QString& path() const { return path_; }

private:
    WorkFolder(QString path, int fd) : path_(std::move(path)), fd_(fd) {}

    QString path_;
    int fd_ = -1;
};

// The record of an atomic write's partial file, "velorin-write-XXXXXX" in the work folder (0600),
// made before the partial and removed once the partial was renamed over its target or removed.
// It holds the partial's absolute path on its first line and, once the partial exists, its device
// and inode numbers (decimal, one space between) on the second.
class PartialFileRecord {
public:
    // The partial's name in folderPrefix (the target's folder with its slash): ".velorin-" and 16
    // random hex digits, ".tmp". Fixed length, so any name legal for a target is legal here too.
    static QByteArray newPartialName(const QByteArray& folderPrefix);
    // Whether a file name (without its folder) is one newPartialName makes.
    static bool isPartialName(const QByteArray& fileName);

    // Creates the work folder (0700) when missing. Failures are std::system_error.
    static std::unique_ptr<PartialFileRecord> begin(const QString& root);
    // Removes the record.
    ~PartialFileRecord();
    PartialFileRecord(const PartialFileRecord&) = delete;
    PartialFileRecord& operator=(const PartialFileRecord&) = delete;

    // Before the partial is created: its absolute path.
    void names(const QByteArray& partial);
    // Once it is created, through its descriptor: the file itself, so that a sweep removes that
    // file and no other that came to stand at its name.
    void created(int partialFd);

private:
    PartialFileRecord(QString path, int fd) : path_(std::move(path)), fd_(fd) {}
    void store(const QByteArray& content);

    QString path_;
    int fd_ = -1;
    QByteArray partial_;
};

// Removes what killed work left in the work folder: every unlocked working folder with what it
// holds, and for every unlocked record its partial file, when that is still the very file
// recorded (a regular file of this user, not a link, under a partial's name), then the record.
// Anything else there, and anything locked, is left alone. Blocking: not for the UI thread.
// Never throws; a missing work folder is nothing to sweep.
void sweepWorkFiles(const QString& root);

} // namespace velorin
