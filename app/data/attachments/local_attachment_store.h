#pragma once

#include "data/attachments/app_file_export.h"
#include "models/attachments/local_attachment.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velorin {

class Clock;
class IdSource;

// An attachment picked in the page editor but not written yet: its row and the file's bytes.
struct PendingAttachment {
    LocalAttachment attachment;
    QByteArray bytes;
};

// The managed attachment files of one data space: "attachments/<id>.<ext>" below the space's
// files root. Reading, measuring, opening and deleting first check, without following links,
// that the files root and its attachments folder are directories and the file a regular file;
// new files are created only where nothing exists yet (never through a link). Refusals are
// FormatErrors (StateError for a duplicate id) with user texts; other file-system failures are
// std::system_error with the errno. File work is synchronous so that callers can do it inside a
// database transaction; only the dialogs wait. UI thread only.
class LocalAttachmentStore {
public:
    static constexpr qint64 kMaxBytes = 20971520;
    using FilesRoot = std::function<QString()>;

    // filesRoot answers the space's files root; ids name new attachments, the clock dates them.
    LocalAttachmentStore(FilesRoot filesRoot, const Clock& clock, IdSource& ids, AppFileExport exports = {});
    virtual ~LocalAttachmentStore() = default;

    // The accepted file types: documents then images, or images only.
    static QList<FileTypeGroup> typeGroups(bool imagesOnly);

    // Asks for one file and reads it whole on a worker thread; none when cancelled. Anything but
    // a regular file is refused (PickedFile) before it is read.
    virtual QCoro::Task<std::optional<PendingAttachment>> pick(QString coursePageId, bool imagesOnly);
    // The same for a path already chosen (the dialog's answer), read on the calling thread.
    PendingAttachment pendingFrom(const QString& path, const QString& coursePageId, bool imagesOnly) const;

    // The file at the files root joined with the attachment's local_uri (rule check only).
    virtual QString file(const LocalAttachment& attachment) const;
    // Size of the managed file, none when it does not exist.
    virtual std::optional<qint64> byteLength(const LocalAttachment& attachment) const;
    // The managed file; FormatError when it does not exist on this device.
    virtual QString existing(const LocalAttachment& attachment) const;
    // Writes the files in order; on a failure removes what it created and throws again.
    // Answers the files it created.
    virtual QStringList write(const QList<PendingAttachment>& pending);
    // Deletes each file that exists, ignoring file-system errors (the rollback of write).
    virtual void remove(const QStringList& files);
    // Deletes the managed file; a file already gone counts as deleted; other failures throw.
    virtual void removeManaged(const LocalAttachment& attachment);
    // Opens the file in its default application.
    virtual QCoro::Task<> open(LocalAttachment attachment);

protected:
    // For test doubles that replace every operation.
    LocalAttachmentStore();

private:
    static void checkType(const QString& path, bool imagesOnly);
    // The picked file's bytes within the size limit; any thread.
    static QByteArray readPicked(const QString& path);
    PendingAttachment pendingOf(const QString& path, const QString& coursePageId, const QByteArray& bytes) const;
    QString checkedManagedFile(const LocalAttachment& attachment) const;
    void writeOne(const PendingAttachment& pending, QStringList& written) const;

    FilesRoot filesRoot_;
    const Clock* clock_ = nullptr;
    IdSource* ids_ = nullptr;
    AppFileExport exports_;
};

} // namespace velorin
