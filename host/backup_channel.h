#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <optional>

namespace velorin::host {

// Largest single write accepted on "velorin/local_backup" (128 MiB, inclusive).
inline constexpr qint64 kMaxAtomicWriteBytes = 134217728;

// Why a write failed: the error domain and code, handed to the caller for its log.
struct WriteFailure {
    QString domain;
    int code = 0;
};

// Writes the bytes under a short temporary name in the target's folder, syncs them to disk and
// renames the file over the target, so an existing file keeps its old content when anything
// fails. A replaced file keeps its permission bits (and group where allowed); a new file, or one
// that replaces a symbolic link, is 0600. The partial file is recorded in the work folder while
// it exists (PartialFileRecord), so that one a killed process left is removed by the next sweep.
// Blocking; runs on a worker thread.
std::optional<WriteFailure> writeAtomicFile(const QString& path, const QByteArray& bytes, const QString& workFiles);

// Handler of the "velorin/local_backup" channel. Checks the arguments at once and answers
// "invalid_backup_save" for bad ones; the write itself runs on the thread pool and the reply
// comes back on the calling (UI) thread.
QCoro::Task<QVariant> handleBackupCall(QString method, QVariant arguments);

} // namespace velorin::host
