/*
 * Declares the weekly assignment template and the policy that says how its deadline follows the
 * calendar. A template is fixed once built: it offers read access only, and a changed one has to
 * be constructed anew or read from a row.
 */
#pragma once

#include "models/common/record_meta.h"

#include <QList>

#include <array>

namespace velorin {

// How a deadline date follows the school calendar.
enum class AssignmentCalendarPolicy { fixed, teachingDay };

// The lookup from text walks this list, so a new policy must be added here as well as to the enum
// and both switches; otherwise its stored text is not recognised.
inline constexpr std::array<AssignmentCalendarPolicy, 2> kAssignmentCalendarPolicies{
    AssignmentCalendarPolicy::fixed, AssignmentCalendarPolicy::teachingDay};

// The form written to the calendar_policy column, as opposed to label, which gives the Chinese
// wording.
QString storedText(AssignmentCalendarPolicy policy);
QString label(AssignmentCalendarPolicy policy);
// Gives nullopt for unknown text, leaving the caller to decide whether that is an error.
std::optional<AssignmentCalendarPolicy> assignmentCalendarPolicyFromText(const QString& text);

// A weekly assignment template of a course; its weeks are stored apart
// (assignment_template_weeks) and kept in the order given, without repeats.
class AssignmentTemplate {
public:
    // Checks no ranges and no combination of the due fields; values other than repeated weeks are
    // kept as given.
    AssignmentTemplate(RecordMeta meta, QString courseId, QString titlePattern,
                       QString notesPattern, QList<qint64> weeks, qint64 dueWeekOffset,
                       qint64 dueWeekday, std::optional<QString> dueTime,
                       std::optional<QString> periodEdge, std::optional<qint64> duePeriod,
                       AssignmentCalendarPolicy calendarPolicy, bool enabled);

    // The row does not carry the weeks, so the caller loads them first and passes them in.
    static AssignmentTemplate fromMap(const RowMap& row, const QList<qint64>& weeks);
    RowMap toMap() const;

    const RecordMeta& meta() const { return meta_; }
    const QString& id() const { return meta_.id(); }
    const QString& courseId() const { return courseId_; }
    const QString& titlePattern() const { return titlePattern_; }
    const QString& notesPattern() const { return notesPattern_; }
    const QList<qint64>& weeks() const { return weeks_; }
    qint64 dueWeekOffset() const { return dueWeekOffset_; }
    qint64 dueWeekday() const { return dueWeekday_; }
    // The time, period edge and period are independent optionals, and a null column is read as
    // none.
    const std::optional<QString>& dueTime() const { return dueTime_; }
    const std::optional<QString>& periodEdge() const { return periodEdge_; }
    const std::optional<qint64>& duePeriod() const { return duePeriod_; }
    AssignmentCalendarPolicy calendarPolicy() const { return calendarPolicy_; }
    bool enabled() const { return enabled_; }

private:
    RecordMeta meta_;
    QString courseId_;
    QString titlePattern_;
    QString notesPattern_;
    QList<qint64> weeks_;
    qint64 dueWeekOffset_;
    qint64 dueWeekday_;
    std::optional<QString> dueTime_;
    std::optional<QString> periodEdge_;
    std::optional<qint64> duePeriod_;
    AssignmentCalendarPolicy calendarPolicy_;
    bool enabled_;
};

} // namespace velorin
