#pragma once

#include "models/academic/academic_snapshot.h"
#include "models/imports/course_import.h"
#include "models/imports/school_import.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

namespace velorin {

class Clock;

// One exam of one kind from the university's exam list; usable when it has no problem.
struct OvuExamRow {
    QString key;
    QString selectionCode;
    QString courseName;
    ExamType type = ExamType::finalExam;
    QString timeText;
    QString room;
    QString seat;
    std::optional<qint64> start;
    std::optional<qint64> end;
    std::optional<QString> problem;

    // The notes line that ties an imported exam to its school source.
    QString marker() const;
    // The text appended to the exam's notes.
    QString detail() const;
    bool usable() const { return !problem && start && end; }
};

struct OvuExamResult {
    QList<OvuExamRow> rows;
    QStringList notices;
};

class OvuExamImport {
public:
    // Never raises: unusable entries become notices or rows with a problem.
    static OvuExamResult parse(const QVariant& reply);
    // Start and end (UTC) of a school time text such as "2026-11-20 08:00-10:00", or none.
    static std::optional<std::pair<qint64, qint64>> parseTime(const QString& text);
    // The stored exams a row may stand for: those it imported before, else the course's of its kind.
    static QList<Exam> candidates(const AcademicSnapshot& snapshot, const QString& semesterId,
                                  const QString& courseId, const OvuExamRow& row);
    // The deterministic id of an imported exam (UUID v5).
    static QString identity(const QString& semesterId, const QString& marker);
    // The exam changes of the chosen exams; FormatError with its sentence when one cannot be made.
    static QList<ImportChange<Exam>> merge(const AcademicSnapshot& snapshot, const QString& semesterId,
                                           const QList<SchoolExamInput>& inputs, const Clock& clock);
};

} // namespace velorin
