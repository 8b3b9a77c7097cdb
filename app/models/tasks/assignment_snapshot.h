#pragma once

#include "models/academic/academic_snapshot.h"
#include "models/tasks/assignment_instance.h"
#include "models/tasks/assignment_template.h"
#include "models/tasks/velo_task.h"

namespace velorin {

// Everything the assignment engine reads for one course, read in one transaction.
class AssignmentSnapshot {
public:
    AssignmentSnapshot(AcademicSnapshot academic, QString courseId,
                       QList<AssignmentTemplate> templates, QList<AssignmentInstance> instances,
                       QList<VeloTask> tasks);

    const AcademicSnapshot& academic() const { return academic_; }
    const QString& courseId() const { return courseId_; }
    const QList<AssignmentTemplate>& templates() const { return templates_; }
    const QList<AssignmentInstance>& instances() const { return instances_; }
    const QList<VeloTask>& tasks() const { return tasks_; }

    // The course and its semester among the live records; StateError when missing.
    const Course& course() const;
    const Semester& semester() const;
    // Digest of the course, its semester, the semester's periods and calendar, and every
    // template, instance and task of the course.
    QString fingerprint() const;

private:
    AcademicSnapshot academic_;
    QString courseId_;
    QList<AssignmentTemplate> templates_;
    QList<AssignmentInstance> instances_;
    QList<VeloTask> tasks_;
};

} // namespace velorin
