#pragma once

#include "data/backup/local_backup_archive.h"
#include "data/backup/local_backup_files.h"
#include "models/backup/local_backup_result.h"
#include "platform/row_map.h"
#include "platform/work_files.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velorin {

class Clock;
class Database;
class LocalAttachmentStore;

// Rows of one table in rowid order.
using BackupTableRows = std::vector<std::pair<QString, QList<RowMap>>>;

// A checked offline backup ready for the first import into an empty account space. Immutable.
class VerifiedLocalBackup {
public:
    // Every value must be null, text, a number or bytes; FormatError "备份数据库包含不支持的字段值。".
    VerifiedLocalBackup(QString path, QString sha256, BackupTableRows rows, QStringList missingAttachmentIds,
                        BackupFileList attachments);

    const QString& path() const { return path_; }
    // Lower-case hex SHA-256 of the whole backup file.
    const QString& sha256() const { return sha256_; }
    // Every table of the backup's schema version, in definition order.
    const BackupTableRows& rows() const { return rows_; }
    // The rows of one table; none when the backup has no such table.
    const QList<RowMap>* rowsOf(const QString& table) const;
    const QStringList& missingAttachmentIds() const { return missing_; }
    // local_uri → bytes of every attachment file in the archive, in archive order.
    const BackupFileList& attachments() const { return attachments_; }

private:
    QString path_;
    QString sha256_;
    BackupTableRows rows_;
    QStringList missing_;
    BackupFileList attachments_;
};

// Exports the open data space as a backup archive, verifies an archive the user picks and reads
// an offline backup for the first import. The live database is only read: the export snapshots
// it with VACUUM INTO (on a worker's connection in WAL mode), verification and import work on a
// copy in a scratch directory that each call makes and removes. Scratch directories are working
// folders (platform/work_files.h) in the folder temporaryDirectory answers; an export first
// sweeps there what a killed one left. Refusals and mapped failures are FormatErrors (StateErrors) with the
// user's sentence. UI thread only, but a picked archive is read, hashed and decoded, and a snapshot
// or an archive's database checked, on a worker thread; the callers run one backup operation at a
// time.
class LocalBackupService {
public:
    using TemporaryDirectory = std::function<QString()>;

    static inline const QString kScratchPrefix = WorkFolder::kPrefix;

    // The live connection and the attachment store of the open space must outlive the service;
    // temporaryDirectory answers where scratch directories go.
    LocalBackupService(Database& database, const LocalAttachmentStore& attachments, LocalBackupFiles files,
                       TemporaryDirectory temporaryDirectory, const Clock& clock);
    ~LocalBackupService();

    // Asks where to save, then writes the archive through the host's atomic writer; none when
    // the user cancelled.
    QCoro::Task<std::optional<LocalBackupResult>> exportBackup();
    // Asks for an archive and checks it against this program's rules; nothing is changed. None
    // when the user cancelled.
    QCoro::Task<std::optional<LocalBackupResult>> verifyBackup();
    // Reads and checks an offline backup for the first import; without a path the open dialog
    // is shown (none when cancelled).
    QCoro::Task<std::optional<VerifiedLocalBackup>> readForImport(std::optional<QString> path = std::nullopt);

    // Stage names used in the export's failure sentences.
    static QString readSchemaStage();
    static QString snapshotStage();
    static QString checkSnapshotStage();
    static QString attachmentsStage();
    static QString saveStage();

private:
    struct Scratch;
    struct CheckedSnapshot;

    // Snapshots the live database into the file.
    QCoro::Task<> snapshotInto(QString snapshot);
    // Off the UI thread: the snapshot checked and read.
    static std::shared_ptr<CheckedSnapshot> checkSnapshot(const QString& snapshot, const QString& signature);
    // The attachments the checked snapshot names, read into its files.
    void packAttachments(CheckedSnapshot& checked, QString& stage);
    // Where working folders go; FormatError when there is no such place.
    QString scratchRoot() const;
    std::unique_ptr<Scratch> scratch(const QString& root);
    std::unique_ptr<Scratch> scratch();
    // Off the UI thread: the archive checked in the scratch copy of its database, for an import.
    static VerifiedLocalBackup readChecked(const QString& path, const LocalBackupArchive& archive,
                                           const QString& sha256, const QString& scratchDatabase);

    Database& database_;
    const LocalAttachmentStore& attachments_;
    LocalBackupFiles files_;
    TemporaryDirectory temporaryDirectory_;
    const Clock& clock_;
    // Cleared when the service goes, so that a dialog answered later changes nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velorin
