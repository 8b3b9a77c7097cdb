#pragma once

#include "platform/json_value.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace velorin::bench {

using SyncCells = std::vector<std::pair<QString, JsonValue>>;

// A row of a synchronised table with plain defaults for every contract column (the owner, revision
// 1, created and updated at updatedAt, null where allowed, 1 or "内容" elsewhere), then the cells.
JsonObject syncRow(const QString& owner, const char* table, const SyncCells& cells,
                   qint64 updatedAt = 1'740'000'000'000);

// What a synchronised term holds, besides one semester with one period.
struct SyncTermShape {
    // Each with its page, a weekly rule of 20 weeks and 40 sessions, the first 20 of them with a
    // knowledge point and its review.
    int courses = 0;
    // One for each of the first this many courses.
    int exams = 0;
    // Personal weekly rules, each with 80 events.
    int scheduleRules = 0;
    int tasks = 0;
    // Of every task's notes.
    int notesLength = 0;
    // Of every row.
    qint64 updatedAt = 1'740'000'000'000;
    // Of task n; "任务 n" when empty.
    std::function<QString(int)> taskTitle;
};

// The shape of a term of `rows` rows in every table a student fills: rows / 200 courses with an
// exam each, rows / 2,500 personal rules (at least one) and tasks for the rest.
SyncTermShape syncTermOfRows(int rows, int notesLength, qint64 updatedAt = 1'740'000'000'000);

// The term's dataset, which the space database's own checks accept, owned by owner.
JsonValue syncTerm(const QString& owner, const SyncTermShape& shape);

} // namespace velorin::bench
