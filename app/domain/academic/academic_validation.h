#pragma once

#include "models/academic/exam.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

// One row of a semester's period table as an editor or import hands it in.
struct PeriodInput {
    qint64 number = 0; // 0 when the editor could not parse it
    QString start;     // "HH:mm" as typed
    QString end;
};

// The textual forms of the academic domain and the complete semester check.
class AcademicValidation {
public:
    // The UTC-midnight instant (ms) of a real date written exactly "YYYY-MM-DD" (years 0000-9999).
    static std::optional<qint64> parseDate(const QString& text);
    // Days since 1970-01-01 of such a date; FormatError "请填写有效日期，格式为 YYYY-MM-DD。" otherwise.
    static qint64 dayNumber(const QString& text);
    // Minutes after midnight (0-1439) of a clock time written exactly "HH:mm".
    static std::optional<int> minutes(const QString& text);
    // A new sorted list of the canonical zone names of this machine.
    static QStringList timezones();
    // The first message that applies, or none when the semester is valid.
    static std::optional<QString> semester(const QString& name, const QString& startDate,
                                           const QString& endDate, const QString& week1Monday,
                                           qint64 weekCount, const QString& timezone,
                                           const QList<PeriodInput>& periods);
};

class ExamValidation {
public:
    // Throws FormatError with the message of the first rule that fails.
    static void check(const Exam& exam);
};

} // namespace velorin
