#pragma once

#include "models/velo_task.h"

#include <QList>
#include <QString>

#include <optional>

namespace velorin {

class SqlExecutor;

// Task rows with their assignment instance attached (instances are read whatever their
// deletion time), in row order, inside a transaction the caller opened. Without courseId every
// course and tasks without a course; deleted tasks only with includeDeleted.
QList<VeloTask> readAssignmentTasks(const SqlExecutor& transaction,
                                    const std::optional<QString>& courseId = std::nullopt,
                                    bool includeDeleted = false);

} // namespace velorin
