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

// The one way back for a soft-deleted row: updates every column of the map on the row with its
// id whose stored revision is one lower and which is soft-deleted. Answers the rows changed; the
// caller refuses with its own text unless that is 1.
int restoreVersioned(Transaction& transaction, const QString& table, const RowMap& row);

} // namespace velorin
