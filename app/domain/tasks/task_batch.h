#pragma once

#include "models/tasks/velo_task.h"
#include "platform/row_map.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velorin {

// The rules of a batch of 1 to 10 new plain to-dos created together (the assistant's ticked
// proposals). Every member carries an id chosen before the first attempt, so that confirming
// again after an unclear outcome finds the stored rows instead of writing duplicates.
class TaskBatch {
public:
    static constexpr qsizetype kMaxTasks = 10;

    // The batch in its order, or StateError with the first failing rule of the first failing
    // member (size, category, identity and state, texts, end after start, duplicate content).
    static QList<VeloTask> validate(const QList<VeloTask>& tasks, const std::optional<QString>& userId);
    // Every start, end and due time strictly after at; StateError otherwise.
    static void validateFuture(const QList<VeloTask>& tasks, qint64 at);
    // JSON text of [title, notes, category, start, end, due], the times in ms or null.
    static QString contentKey(const VeloTask& task);
    // StateError unless isCurrent answers true.
    static void checkCurrent(const std::function<bool()>& isCurrent);
    // The task's row map with the three review columns always present (null), 18 keys.
    static RowMap row(const VeloTask& task);
    // Every column of row(task) holds an equal value in the stored row.
    static bool sameRow(const VeloTask& task, const RowMap& stored);
};

} // namespace velorin
