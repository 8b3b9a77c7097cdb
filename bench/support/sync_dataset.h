#pragma once

#include "platform/json_value.h"

#include <QString>

#include <utility>
#include <vector>

namespace velorin::bench {

using SyncCells = std::vector<std::pair<QString, JsonValue>>;

// A row of a synchronised table with plain defaults for every contract column (the owner, revision
// 1, created and updated at updatedAt, null where allowed, 1 or "内容" elsewhere), then the cells.
JsonObject syncRow(const QString& owner, const char* table, const SyncCells& cells,
                   qint64 updatedAt = 1'740'000'000'000);

// A term of `rows` synchronised rows that the space database's own checks accept, in every table
// a student fills: one semester with rows / 200 courses (each with its page, a weekly rule of 20
// weeks, 40 sessions, 20 knowledge points with their reviews and an exam), rows / 2,500 personal
// rules with 80 events each, and tasks for the rest, whose notes are `padding` characters long.
// Every row was last updated at updatedAt.
JsonValue syncTerm(const QString& owner, int rows, int padding, qint64 updatedAt = 1'740'000'000'000);

} // namespace velorin::bench
