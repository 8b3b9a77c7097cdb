#pragma once

#include "models/sync/sync_tables.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velorin {

// Per table, the columns that may not differ from the server's row once the server has it
// (besides `id`, `user_id` and `created_at`, fixed for every table); empty for the week lists
// and periods, which are replaced as a set with their parent.
const QStringList& cloudFixedColumns(int tableIndex);

namespace sync_internal {

// Whether a dataset is consistent in itself: one owner, references that resolve in the context,
// pages of courses, review records of knowledge points, and the course agreeing along the chains.
// Raises a FormatError with the first broken rule's sentence.
void validateGraph(const SyncTables& tables);
void validateGraph(const SyncTables& tables, const SyncIndex& context);

// Whether the candidate may replace what the server holds: the first broken rule's sentence, or
// nothing. Never raises for a rule.
std::optional<QString> remoteRestrictions(const SyncTables& candidate, const SyncTables& remote);

} // namespace sync_internal

} // namespace velorin
