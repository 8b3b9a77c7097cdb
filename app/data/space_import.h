#pragma once

#include "data/backup/local_backup_archive.h"
#include "models/workspace/data_space.h"

#include <QString>

#include <functional>

namespace velorin {

class Database;
class DataSpaceStore;
class IdSource;
class SqlExecutor;
class VerifiedLocalBackup;

// What a first import would copy into an empty account space. Built only by a capture of the
// source; a commit captures again and compares.
class SpaceImportPreview {
public:
    SpaceImportPreview(QString targetKey, QString fingerprint, BackupTableCounts counts, int attachmentCount,
                       int missingAttachments, qint64 attachmentBytes);

    const QString& targetKey() const { return targetKey_; }
    // Lower-case hex SHA-256 of the capture; compared only within one run.
    const QString& fingerprint() const { return fingerprint_; }
    // Rows per import table, in copy order.
    const BackupTableCounts& counts() const { return counts_; }
    int attachmentCount() const { return attachmentCount_; }
    int missingAttachments() const { return missingAttachments_; }
    qint64 attachmentBytes() const { return attachmentBytes_; }
    qint64 recordCount() const;

    // Same target, fingerprint, files and the same count for every table.
    bool sameAs(const SpaceImportPreview& other) const;

private:
    QString targetKey_;
    QString fingerprint_;
    BackupTableCounts counts_;
    int attachmentCount_;
    int missingAttachments_;
    qint64 attachmentBytes_;
};

// The first import into an empty account space, from the offline space on this machine or from
// a verified offline backup: preview and commit. The commit copies the attachment files first,
// then every row in one transaction of the account space, with each owned row given to the
// account; a failure rolls the rows back and deletes the files this commit created. The source
// is never changed. Synchronous (the caller awaits nothing inside); UI thread only.
class SpaceImporter {
public:
    using BeforeCommit = std::function<void()>;

    // The 20 tables that hold a space's business data, in copy order.
    static const QStringList& importTables();
    // None of the import tables holds a row (deleted rows count).
    static bool isEmpty(const SqlExecutor& executor);

    // ids name the temporary files of the copy.
    SpaceImporter(DataSpaceStore& store, IdSource& ids);

    SpaceImportPreview previewImport(const DataSpace& space, Database& database);
    void importOffline(const DataSpace& space, Database& database, const SpaceImportPreview& preview,
                       const BeforeCommit& beforeCommit);
    SpaceImportPreview previewBackupImport(const DataSpace& space, Database& database,
                                           const VerifiedLocalBackup& backup);
    void importBackup(const DataSpace& space, Database& database, const SpaceImportPreview& preview,
                      const VerifiedLocalBackup& backup, const BeforeCommit& beforeCommit);

private:
    DataSpaceStore& store_;
    IdSource& ids_;
};

} // namespace velorin
