#pragma once

#include "platform/sqlite.h"

#include <functional>

namespace velorin {

// What the access layer runs when it opens a file at a schema version.
struct SchemaSteps {
    int version = 0;
    // Runs on every open, before anything else and outside any transaction.
    std::function<void(Database&)> configure;
    // New or empty file (stored version 0).
    std::function<void(Transaction&)> create;
    // Stored version between 1 and version - 1.
    std::function<void(Transaction&, int storedVersion)> upgrade;
};

// The text of the refusal of a file written by a later release.
QString newerSchemaText();

// Opens or creates the file and brings it to steps.version: the create or upgrade step and the
// new user_version run in one exclusive transaction. On any failure the transaction is rolled
// back, the file is closed and the error passed on, so the file keeps its old version and data.
// A file of a newer version than steps.version is refused with a StateError and left untouched.
// The file and the ones SQLite keeps beside it are the user's alone (preparePrivateDatabase).
Database openVersionedDatabase(const QString& path, const SchemaSteps& steps);

} // namespace velorin
