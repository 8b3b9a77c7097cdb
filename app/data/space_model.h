#pragma once

#include "platform/clock.h"

#include <QString>

namespace velorin {

// The model of a new space's business database: the migration chain run once at build time into
// an empty file, installed beside the programs (share/velorin under the prefix, the same place in
// the build folder). A new space is a copy of it, which saves running the whole chain (and its
// syncs to disk) on the first start; the chain stays the one way the schema is made.

// The model file the build installed beside the running program; empty without an application
// object (tools, benchmarks), whose new files then run the chain.
QString installedSpaceModel();

// Makes the business database at path from the model: copied to a temporary name beside it (mode
// 0600), checked (a file of this schema version, intact, with its history and no business rows),
// its migration_history stamped with clock's time, switched to the write-ahead log where the file
// system keeps one, then moved into place unless a file appeared there meanwhile. False, leaving nothing behind, when a file (or its journal) is already there or
// the model is missing, damaged or of another version, or when it cannot be copied (a full disk, a
// folder that cannot be written): the caller then runs the chain, which reports any failure the
// way creating a space always has. Never throws.
bool createSpaceFromModel(const QString& path, const QString& model, const Clock& clock);

// Writes the model to path (the build's step): the chain run into a temporary file beside it,
// compacted, then moved into place. Throws on failure.
void writeSpaceModel(const QString& path);

} // namespace velorin
