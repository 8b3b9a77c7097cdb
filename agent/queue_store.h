#pragma once

#include "reminder_queue.h"

#include <QString>

#include <stdexcept>
#include <utility>

namespace velorin::agent {

// The queue file could not be written, or a refused file could not be kept aside.
class QueueStoreError : public std::runtime_error {
public:
    explicit QueueStoreError(const char* what) : std::runtime_error(what) {}
};

// The queue's lock: held by the agent that serves the queue for as long as it serves it, so that
// an agent started while another one ends reads the file only once the other has written its
// last. Released when destroyed (or when the process ends).
class QueueLock {
public:
    QueueLock() = default;
    explicit QueueLock(int fd) : fd_(fd) {}
    QueueLock(QueueLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    QueueLock& operator=(QueueLock&& other) noexcept;
    ~QueueLock();

    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

// The queue's one file. Every write replaces it atomically (a new file in the same folder,
// synced, renamed over the old one, the folder synced), so a crash at any moment leaves either
// the previous queue or the new one. A file that cannot be read as a queue is never
// overwritten: it is renamed aside and the agent starts with an empty queue.
class QueueStore {
public:
    explicit QueueStore(QString path);

    const QString& path() const { return path_; }

    struct Loaded {
        ReminderQueue queue;
        // Set when a refused file was moved aside: why, and the name it now has.
        std::optional<QString> refusedReason;
        QString keptAsideAs;
    };
    // An empty queue when there is no file yet. QueueStoreError when the file cannot be read,
    // when something else than a regular file stands at the path (a folder, a pipe, a device, a
    // symbolic link: never opened in a way that could block), or when a refused file cannot be
    // moved aside.
    Loaded load(int capacity, qint64 now) const;
    // QueueStoreError when the queue cannot be written; the old file stays as it was.
    void save(const ReminderQueue& queue) const;

    // Takes the queue's lock (a file beside the queue) without waiting: not held when another
    // agent holds it. QueueStoreError when the lock file cannot be made or opened.
    QueueLock tryLock() const;

private:
    QString path_;
};

} // namespace velorin::agent
