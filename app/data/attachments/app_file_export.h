#pragma once

#include "platform/file_dialogs.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace velorin {

// When a file operation started. Mobile builds move the generation on when they close previews
// before a space switch; on the desktop nothing does, so every ticket stays current.
struct FileOperationTicket {
    qint64 generation = 0;
    bool current() const;
};

// Everything the program saves where the user chooses, and every file it opens in another
// application: the save dialog, the host's atomic writer on "velorin/local_backup", the default
// application and the MIME types. Stateless; shared freely. UI thread only.
class AppFileExport {
public:
    static FileOperationTicket captureOperation();
    // Nothing to close on the desktop; the generation stays.
    void closeFileUI() const {}

    // True when written; false when the dialog was cancelled or the ticket is stale. Failures of
    // the host's writer propagate as its PlatformError. The MIME type is not used here.
    QCoro::Task<bool> saveBytes(QByteArray bytes, QString mimeType, QString suggestedName,
                                FileOperationTicket ticket, QList<FileTypeGroup> groups) const;
    // Hands the bytes to the host, which replaces the file atomically.
    QCoro::Task<> writeDesktopAtomically(QString path, QByteArray bytes) const;
    // True when the desktop's opener opened the file in an application (openExternally); false when
    // it found none, failed, or the ticket is stale. The display name is not used here.
    QCoro::Task<bool> openFile(QString file, QString displayName, FileOperationTicket ticket) const;

    static QString mimeTypeFor(const QString& fileName);
};

} // namespace velorin
