#pragma once

#include "models/academic/calendar_exception.h"
#include "models/academic/exam.h"
#include "models/academic/semester.h"
#include "models/imports/course_import.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

// One university exam the user chose to import.
struct SchoolExamInput {
    // The exam's marker line; unique within one import, a new exam's id is derived from it.
    QString marker;
    // Code of the local course of the target semester.
    QString courseCode;
    // Empty keeps the stored exam's location.
    QString room;
    // Appended to the exam's notes.
    QString detail;
    ExamType type = ExamType::finalExam;
    qint64 start = 0;
    qint64 end = 0;
    // The stored exam to update; none creates one.
    std::optional<QString> targetExamId;

    bool operator==(const SchoolExamInput&) const = default;
};

// What the university import adds to a course import: the target semester's fingerprints when
// the university data was mapped, the semester extension, calendar days and the chosen exams.
class SchoolImportSupplement {
public:
    QString scheduleFingerprint;
    QString examFingerprint;
    std::optional<Semester> changedSemester;
    QList<ImportChange<CalendarException>> exceptionChanges;
    QList<SchoolExamInput> exams;
    // What was kept and what the user still has to check.
    QStringList notices;
};

} // namespace velorin
