#pragma once

#include "models/workspace/space_schema.h"
#include "platform/clock.h"
#include "platform/sqlite.h"

namespace velorin {

// Opens or creates a space's business database at kSpaceSchemaVersion: foreign keys on, then the
// migration chain from the stored version in one exclusive transaction. A failed upgrade leaves
// the file at its old version. A new file is a copy of the installed model (the chain run at
// build time), or, when that cannot serve, the chain from createV1 on.
Database initializeDatabase(const QString& path);
// The same with the model given (none: the chain makes a new file) and the clock that stamps the
// new file's history.
Database initializeDatabase(const QString& path, const QString& model, const Clock& clock);

} // namespace velorin
