#pragma once

#include "models/workspace/space_schema.h"

#include <QString>

namespace velorin {

// The outcome of exporting or verifying a backup of a data space.
struct LocalBackupResult {
    // The chosen file as shown to the user.
    QString path;
    // The export time, or the manifest's creation time of a verified backup (ms, UTC).
    qint64 createdAt = 0;
    int schemaVersion = kSpaceSchemaVersion;
    int tableCount = 0;
    qint64 recordCount = 0;
    int attachmentCount = 0;
    qint64 archiveBytes = 0;
    int missingAttachmentCount = 0;
};

} // namespace velorin
