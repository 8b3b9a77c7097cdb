#pragma once

#include "data/attachments/app_file_export.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>

#include <exception>
#include <optional>

namespace velorin {

class PickedFile;

// A share-sheet export that was cancelled; the backup service treats it as the user's cancel.
class ExportCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "export cancelled"; }
};

// The file access of the backup service: the dialogs for backup archives, the bounded read of a
// chosen archive and the write of a finished one through the host's atomic writer. Share-sheet
// exports (pseudo-paths "velorin-export/…") exist only on mobile builds; here none is issued.
class LocalBackupFiles {
public:
    static constexpr qint64 kMaxBackupBytes = 134217728;
    static inline const QString kPseudoPrefix = QStringLiteral("velorin-export/");

    explicit LocalBackupFiles(AppFileExport exports = {}) : exports_(exports) {}

    // "Velorin 本地备份": zip archives.
    static FileTypeGroup backupGroup();

    QCoro::Task<std::optional<QString>> chooseExport(QString suggestedName) const;
    QCoro::Task<std::optional<QString>> chooseVerification() const;
    // The chosen archive's bytes; FormatError "备份文件超过 128 MiB 限制。" above 128 MiB, and
    // PickedFile's refusal for anything but a regular file. Blocks on the disk: not for the UI
    // thread.
    static QByteArray read(const QString& path);
    QCoro::Task<> writeAtomically(QString path, QByteArray bytes);
    // A pseudo-path's base name; any other path as it is.
    QString displayPath(const QString& path) const;
    void releaseExport(const QString& path);

    // The file's bytes, refused with "备份中的单个文件超过允许大小。" when it is longer than the
    // limit or grows past it while read.
    static QByteArray readBounded(const QString& file, qint64 limit);
    static QByteArray readBounded(PickedFile& file, qint64 limit);

private:
    AppFileExport exports_;
    QHash<QString, FileOperationTicket> mobileExports_;
};

} // namespace velorin
