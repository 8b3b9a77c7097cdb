#pragma once

#include "models/academic/academic_snapshot.h"
#include "models/tasks/velo_task.h"

namespace velorin {

// Whether a task's academic sources (course, semester, assignment instance, review chain) still
// allow it to be listed and edited, judged on an academic snapshot (the empty one while the academic data is not loaded). Pure; the
// task repository enforces the same rules again against the database inside its writes.
class TaskLifecycle {
public:
    // Has an assignment instance, or is of category assignment with a course.
    static bool isCourseAssignment(const VeloTask& task);
    // A review action or a course assignment: the kinds that depend on academic sources.
    static bool isLinked(const VeloTask& task);

    // Plain tasks always; linked tasks only while every source is live, unarchived and owned
    // by the task's owner (never before the academic data is loaded).
    static bool sourceAvailable(const AcademicSnapshot& academics, const VeloTask& task);
    // A linked task whose own course is archived (or lies in an archived or missing semester).
    static bool isArchived(const AcademicSnapshot& academics, const VeloTask& task);
};

class ReviewActionRules {
public:
    // The review chain item → knowledge point → session → course → semester of a review action.
    static bool sourceAvailable(const AcademicSnapshot& academics, const VeloTask& task);
    // The review link, category, course and window of a task; StateError with the first
    // failing rule's sentence.
    static void validate(const VeloTask& task);
};

} // namespace velorin
