#pragma once

#include "platform/sqlite.h"

namespace velorin {

// Schema version of the business database velorin_data.db.
inline constexpr int kSpaceSchemaVersion = 18;

// Opens or creates a space's business database at schema version 18: foreign keys on, then the
// migration chain from the stored version (createV1 and every migration for a new file) in one
// exclusive transaction. A failed upgrade leaves the file at its old version.
Database initializeDatabase(const QString& path);

} // namespace velorin
