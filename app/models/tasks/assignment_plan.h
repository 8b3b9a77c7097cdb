#pragma once

#include "models/tasks/assignment_instance.h"
#include "models/tasks/assignment_template.h"
#include "models/tasks/velo_task.h"

#include <QList>
#include <QMap>
#include <QStringList>

namespace velorin {

// One line of an assignment plan.
struct AssignmentChange {
    std::optional<AssignmentInstance> oldInstance; // none when the task is new
    AssignmentInstance newInstance;
    std::optional<VeloTask> oldTask; // none when the task is new
    VeloTask newTask;
    QString message; // the preview line
};

// The result of previewing a template.
struct AssignmentPlan {
    QString courseId;
    QString fingerprint;
    AssignmentTemplate assignmentTemplate;
    bool templateChanged = false;
    bool needsRemovalChoice = false;
    QList<AssignmentChange> changes; // ascending week order
    QStringList errors;
    QMap<qint64, QString> missingDeadlines; // week -> reason
    qint64 openRemovedCount = 0;
    qint64 completedCount = 0;
    qint64 deletedCount = 0;

    bool valid() const { return errors.isEmpty() && missingDeadlines.isEmpty() && !needsRemovalChoice; }
    bool hasChanges() const { return templateChanged || !changes.isEmpty(); }
};

} // namespace velorin
