#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace velorin {

// Names in archive order with their bytes; the order is part of the format.
using BackupFileList = std::vector<std::pair<QString, QByteArray>>;
using BackupTableCounts = std::vector<std::pair<QString, qint64>>;

// A backup archive of one data space: the manifest, the database snapshot and the attachment files
// it needs. decode is the only reader of such a file: it accepts the simple contiguous layout that
// encode writes, bounds every size before inflating and checks every checksum.
class LocalBackupArchive {
public:
    static constexpr qint64 kMinArchiveBytes = 22;
    static constexpr qint64 kMaxArchiveBytes = 134217728;
    static constexpr int kMaxEntries = 2002;
    static constexpr int kMaxAttachments = 2000;
    static constexpr qint64 kMaxManifestBytes = 1048576;
    static constexpr qint64 kMaxDatabaseBytes = 67108864;
    static constexpr qint64 kMaxAttachmentBytes = 20971520;
    static constexpr qint64 kMaxTotalBytes = 268435456;

    static inline const QString kManifestName = QStringLiteral("manifest.json");
    static inline const QString kDatabaseName = QStringLiteral("database.sqlite");

    // files: "database.sqlite" first, then the attachments; the result has passed decode.
    static QByteArray encode(const QDateTime& createdAt, const BackupFileList& files,
                             const QStringList& missingAttachmentIds, const BackupTableCounts& tables);
    static LocalBackupArchive decode(const QByteArray& archive);

    // Names of the tables a backup of that schema version holds, in definition order: those the
    // migration chain has created by that version.
    static QStringList tableNames(int schemaVersion);
    // Whether a name is a managed attachment path ("attachments/<id>.<ext>").
    static bool isAttachmentPath(const QString& name);

    int schemaVersion() const { return schemaVersion_; }
    const QSet<QString>& missingAttachmentIds() const { return missing_; }
    // UTC, in milliseconds since the epoch.
    qint64 createdAt() const { return createdAt_; }
    const BackupTableCounts& tables() const { return tables_; }
    // Every entry but the manifest, in archive order.
    const BackupFileList& files() const { return files_; }
    qint64 byteLength() const { return byteLength_; }

    // The strict container reader: name → content in file order.
    static BackupFileList readZip(const QByteArray& archive);

private:
    // One entry as read: its content, or only its size and SHA-256 when the content is not kept.
    struct ReadEntry {
        QString name;
        QByteArray content;
        qint64 size = 0;
        QString sha256;
    };
    static std::vector<ReadEntry> readEntries(const QByteArray& archive, bool keepContent);
    // decode; without keepFiles every check is the same but the files are not kept (encode's check).
    static LocalBackupArchive decodeArchive(const QByteArray& archive, bool keepFiles);

    int schemaVersion_ = 0;
    QSet<QString> missing_;
    qint64 createdAt_ = 0;
    BackupTableCounts tables_;
    BackupFileList files_;
    qint64 byteLength_ = 0;
};

} // namespace velorin
