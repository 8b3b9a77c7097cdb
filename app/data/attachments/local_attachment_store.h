#pragma once

#include "models/attachments/local_attachment.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

// An attachment picked in the page editor but not written yet: its row and the file's bytes.
struct PendingAttachment {
    LocalAttachment attachment;
    QByteArray bytes;
};

// The managed attachment files of one data space (below its files root). Every path is checked
// without following symbolic links; refusals are FormatErrors or StateErrors with user texts.
class LocalAttachmentStore {
public:
    virtual ~LocalAttachmentStore() = default;

    // The file at the files root joined with the attachment's local_uri.
    virtual QString file(const LocalAttachment& attachment) const = 0;
    // Size of the managed file, none when it does not exist.
    virtual std::optional<qint64> byteLength(const LocalAttachment& attachment) const = 0;
    // The managed file; FormatError when it does not exist on this device.
    virtual QString existing(const LocalAttachment& attachment) const = 0;
    // Writes the files in order; on a failure removes what it created and throws again.
    // Answers the files it created.
    virtual QStringList write(const QList<PendingAttachment>& pending) = 0;
    // Deletes each file that exists, ignoring file-system errors (the rollback of write).
    virtual void remove(const QStringList& files) = 0;
    // Deletes the managed file; a file already gone counts as deleted; other failures throw.
    virtual void removeManaged(const LocalAttachment& attachment) = 0;
};

} // namespace velorin
