#pragma once

#include "data/migrations/migrations.h"
#include "platform/json_value.h"

// The synchronised datasets a space keeps (its baseline and pending batch in cloud_sync_state, the
// four datasets of every cloud_sync_resolutions row) through a change of a synchronised table.
// Each is rewritten in the form it was stored in: deflated from version 19 on, text before.
namespace velorin::migration {

// For the migration that adds `column` to the synchronised `table` (after its ALTER TABLE): every
// stored row of the table gets the column with `value`, which must be the default the ALTER TABLE
// gave the existing rows (and the backend's migration gives its rows), placed where the contract
// puts it. A stored text that is damaged (not JSON, not a dataset of lists of rows, or already
// holding the column in a row) is left as it is, so that it is refused as before. Both names are
// constants of the migration.
void addColumnToStoredSyncDatasets(const MigrationContext& context, const char* table, const char* column,
                                   const JsonValue& value);

} // namespace velorin::migration
