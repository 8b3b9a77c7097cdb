#pragma once

#include "domain/academic/schedule_plan.h"
#include "models/academic/academic_snapshot.h"
#include "models/imports/course_import.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velorin {

// What the university import adds to a course import (fingerprints at fetch time, the extended
// semester, calendar changes, the chosen exams and notices); only the import service and the
// import apply look inside it.
class SchoolImportSupplement;

// A prepared course import, fixed when it is prepared: the records it writes as before / after
// pairs, the state after it and the fingerprints its apply re-checks. It may be applied only
// without issues.
struct CourseImportPlan {
    CourseImportDraft importDraft;
    // The target semester (the new one when the import creates it).
    QString semesterId;
    // The target semester's schedule fingerprint when prepared.
    QString scheduleFingerprint;
    // The academic state as it will be after the import.
    AcademicSnapshot snapshot;
    QList<ImportChange<Course>> courseChanges;
    QList<ImportChange<CourseRule>> ruleChanges;
    QList<ImportChange<CalendarException>> exceptionChanges;
    QList<ImportChange<Exam>> examChanges;
    // The empty page of each new course.
    QList<CoursePage> newPages;
    QList<SessionChange> sessionChanges;
    QList<ImportIssue> issues;
    // Rules whose deleted sessions come back.
    QStringList restoredRuleIds;
    // The semester the import creates (owned by the space's owner), with its periods and days.
    std::optional<Semester> newSemester;
    QList<SemesterPeriod> newPeriods;
    QList<CalendarException> newExceptions;
    // The semester catalogue's fingerprint when the plan creates a semester.
    std::optional<QString> catalogFingerprint;
    // An existing target semester extended by the university calendar.
    std::optional<Semester> changedSemester;
    // The target semester's exam fingerprint when the university data was fetched.
    std::optional<QString> examFingerprint;
    // The engine's warnings, each once, in first-seen order.
    QStringList warnings;
    // Soft-deleted stored rules that the file names again, and the deleted sessions of the
    // imported rules (what the two restore options could bring back).
    QList<CourseRule> deletedRules;
    qsizetype deletedSessionCount = 0;
    // Rows equal to their stored record.
    qsizetype unchangedCourses = 0;
    qsizetype unchangedRules = 0;
    // Live rule sessions of the target semester's courses after the import, cancelled ones too.
    qsizetype ruleSessionCount = 0;
    // The target semester as stored when prepared (none for a new one).
    std::optional<Semester> storedSemester;
    // What the university import asks the user to check.
    QStringList notices;
    // The multi-line summary stored with the import batch (summaryText() when prepared).
    QString summary;

    qsizetype addedCourses() const;
    qsizetype addedRules() const;
    qsizetype addedSessions() const;
    qsizetype restoredSessions() const;
    qsizetype cancelledSessions() const;
    qsizetype updatedSessions() const;
    // The summary computed from the plan's own fields.
    QString summaryText() const;

    // Creates or extends a semester, or changes calendar days, exams, courses, rules or sessions.
    bool hasChanges() const
    {
        return newSemester || changedSemester || !exceptionChanges.isEmpty() || !examChanges.isEmpty()
               || !courseChanges.isEmpty() || !ruleChanges.isEmpty() || !sessionChanges.isEmpty();
    }
};

} // namespace velorin
