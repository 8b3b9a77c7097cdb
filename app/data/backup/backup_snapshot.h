#pragma once

#include "data/backup/local_backup_archive.h"
#include "models/attachments/local_attachment.h"
#include "models/workspace/space_schema.h"
#include "platform/row_map.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace velorin {

// What an inspection of a snapshot database found.
struct BackupInventory {
    // Referenced attachment ids without a file in the backup, in order of discovery, unique.
    QStringList missingIds;
    // Rows per table in table-set order.
    BackupTableCounts counts;
    // Attachments to pack (export) or found packed (archive check), in order of discovery.
    QList<LocalAttachment> attachments;
    // Attachments only the sync recovery history refers to; export only.
    QList<LocalAttachment> historyOnly;
    // Every row of each table in rowid order, when asked for.
    std::vector<std::pair<QString, QList<RowMap>>> rows;
};

struct BackupSnapshotOptions {
    bool includeRows = false;
    // The archive's file names when an archive is being checked; none for an export.
    std::optional<QSet<QString>> includedPaths;
    int schemaVersion = kSpaceSchemaVersion;
};

// Checks a snapshot database in a scratch directory without writing to it: size, schema against
// the expected signature, integrity and foreign keys, row counts and every attachment that a
// live course page or the sync recovery history refers to. Refusals are FormatErrors with the
// user's sentence; SQLite failures propagate as SqliteError.
BackupInventory inspectBackupSnapshot(const QString& path, const QString& expectedSignature,
                                      const BackupSnapshotOptions& options = {});

} // namespace velorin
