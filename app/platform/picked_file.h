#pragma once

#include "platform/worker.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>

namespace velorin {

// A file the user picked or configured, open for reading. Only a regular file is opened: a
// folder, a pipe, a device or a socket (a symbolic link counts as what it points to) is refused
// with FormatError(notRegularText()) without a call that could block on it, so a pipe named
// "pipe.png" cannot hang the program. Not thread-bound: meant to be used off the UI thread.
class PickedFile {
public:
    // FormatError for anything but a regular file; std::system_error with the errno when the
    // file cannot be opened.
    static PickedFile open(const QString& path);
    ~PickedFile();
    PickedFile(PickedFile&& other) noexcept;
    PickedFile(const PickedFile&) = delete;
    PickedFile& operator=(const PickedFile&) = delete;
    PickedFile& operator=(PickedFile&&) = delete;

    // The length when it was opened.
    qint64 size() const { return size_; }
    // The content, but never more than limit + 1 bytes: one byte over tells a file that is or
    // grew longer than allowed. std::system_error when reading fails.
    QByteArray read(qint64 limit);

    static QString notRegularText();

private:
    PickedFile(int fd, qint64 size) : fd_(fd), size_(size) {}

    int fd_;
    qint64 size_;
};

} // namespace velorin
