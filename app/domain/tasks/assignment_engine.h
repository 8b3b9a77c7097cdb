#pragma once

#include "models/tasks/assignment_plan.h"
#include "models/tasks/assignment_snapshot.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

class Clock;
class IdSource;

// What happens to an open task of a week that leaves its template; never
// stored.
enum class RemovedAssignments { keepSingle, cancel };

// The preview's radio label and its subtitle.
QString label(RemovedAssignments choice);
QString subtitle(RemovedAssignments choice);

// Turns an assignment template into one task per selected teaching week and
// keeps the tasks' instances in step. Pure: reads a snapshot, answers plans and
// records, writes nothing. Fields a user changed on a task (its instance's
// overridden fields) are never rewritten, done and deleted weeks are never
// touched.
class AssignmentEngine {
public:
    // The three task fields a template generates, in the order they are always
    // handled.
    static const QStringList& followedFields();

    AssignmentEngine(const Clock& clock, IdSource& ids) : clock_(clock), ids_(ids) {}

    // The problems of the template against the snapshot, in a fixed order; empty
    // when acceptable.
    static QStringList validate(const AssignmentSnapshot& snapshot,
                                const AssignmentTemplate& assignmentTemplate);
    // The pattern with every "{week}" replaced by the week number.
    static QString render(const QString& pattern, qint64 week);
    // The UTC instant of the deadline of a source week; FormatError with the
    // reason when the week has none the calendar can determine.
    static qint64 deadline(const AssignmentSnapshot& snapshot,
                           const AssignmentTemplate& assignmentTemplate, qint64 week);

    // The previewed effect of a new, edited, disabled or deleted template.
    // explicitDeadlines maps a week to the deadline the user fixed by hand.
    AssignmentPlan prepare(const AssignmentSnapshot& snapshot,
                           const AssignmentTemplate& assignmentTemplate,
                           const QMap<qint64, qint64>& explicitDeadlines = {},
                           std::optional<RemovedAssignments> removalChoice = std::nullopt) const;
    // Makes the chosen followed fields of one generated task follow its template
    // again; task is the task as the caller holds it, with its instance attached.
    AssignmentChange restore(const AssignmentSnapshot& snapshot, const VeloTask& task,
                             const QStringList& fields) const;
    // The instance to store with an edited task that has an instance or is an
    // assignment with a course; StateError when the edit moves a linked task to
    // another course or category.
    AssignmentInstance editedInstance(const VeloTask& task,
                                      const std::optional<VeloTask>& storedTask,
                                      const std::optional<AssignmentInstance>& instance) const;
    // {"title", "notes", "due_at"} of the task, due_at in ms or null.
    static JsonObject taskValues(const VeloTask& task);

private:
    RecordMeta newMeta(const std::optional<QString>& owner) const;

    const Clock& clock_;
    IdSource& ids_;
};

} // namespace velorin
