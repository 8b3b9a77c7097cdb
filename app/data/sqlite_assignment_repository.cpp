/*
 * Reads assignment instances and tasks with two queries and joins them in memory by task id, so a
 * task without an instance is still returned, with none attached.
 */
#include "data/sqlite_assignment_repository.h"

#include "platform/sqlite.h"

#include <QHash>

namespace velorin {

QList<VeloTask> readAssignmentTasks(const SqlExecutor& transaction,
                                    const std::optional<QString>& courseId, bool includeDeleted)
{
    QHash<QString, AssignmentInstance> instances;
    // The course filter tests the instance's own course_id here and the task's below, so a task
    // whose instance names another course comes back without it.
    const QList<RowMap> instanceRows =
        courseId ? transaction.query(QStringLiteral("SELECT * FROM assignment_instances WHERE course_id=?"),
                                     {*courseId})
                 : transaction.query(QStringLiteral("SELECT * FROM assignment_instances"));
    for (const RowMap& row : instanceRows) {
        const AssignmentInstance instance = AssignmentInstance::fromMap(row);
        // A later row with the same task id replaces the earlier one.
        instances.insert(instance.taskId(), instance);
    }

    QStringList conditions;
    QVariantList params;
    if (!includeDeleted)
        conditions.append(QStringLiteral("deleted_at IS NULL"));
    if (courseId) {
        // Values bind by position, so each condition with a placeholder must append its value in
        // the same order.
        conditions.append(QStringLiteral("course_id=?"));
        params.append(*courseId);
    }
    QString sql = QStringLiteral("SELECT * FROM tasks");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));

    QList<VeloTask> tasks;
    for (const RowMap& row : transaction.query(sql, params)) {
        const auto found = instances.constFind(row.value(QStringLiteral("id")).toString());
        tasks.append(VeloTask::fromMap(row, found == instances.constEnd()
                                                ? std::nullopt
                                                : std::optional<AssignmentInstance>(*found)));
    }
    return tasks;
}

} // namespace velorin
