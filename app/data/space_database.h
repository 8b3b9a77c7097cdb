#pragma once

#include "models/workspace/space_schema.h"
#include "platform/sqlite.h"

namespace velorin {

// Opens or creates a space's business database at kSpaceSchemaVersion: foreign keys on, then the
// migration chain from the stored version (createV1 and every migration for a new file) in one
// exclusive transaction. A failed upgrade leaves the file at its old version.
Database initializeDatabase(const QString& path);

} // namespace velorin
