#pragma once

#include "platform/row_map.h"

#include <QString>

namespace velorin {

class Transaction;

// The one writer of versioned rows, run inside a transaction the caller opened. Revision 1
// inserts (no conflict clause: an existing id fails with the database's error); any other
// revision updates the live row whose stored revision is one lower, every key of the map
// becoming a column. No such row: StateError "记录已变化，请重新打开后重试。".
// table must be one of our constant table names; it is never outside input.
void writeVersioned(Transaction& transaction, const QString& table, const RowMap& row);

} // namespace velorin
