#pragma once

#include "models/academic/academic_snapshot.h"
#include "models/imports/course_import.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

class Clock;
class IdSource;

// What an existing semester of the university term lacks against the term: a longer range and
// week count, missing calendar days (always added) and differing days (changed only when the
// user accepts them). Days that cannot be judged are left alone with a note.
class OvuCalendarRepair {
public:
    // FormatError "校历与目标学期不匹配。" for a semester that is not of the term.
    OvuCalendarRepair(const AcademicSnapshot& snapshot, const Semester& semester, const Clock& clock, IdSource& ids);

    const Semester& semester() const { return semester_; }
    const std::optional<Semester>& changedSemester() const { return changedSemester_; }
    const QList<ImportChange<CalendarException>>& additions() const { return additions_; }
    const QList<ImportChange<CalendarException>>& conflicts() const { return conflicts_; }
    const QStringList& notes() const { return notes_; }

    // All additions, then the conflicts whose date was accepted.
    QList<ImportChange<CalendarException>> selected(const QSet<QString>& acceptedDates) const;
    static QString describe(const CalendarException& exception);

private:
    Semester semester_;
    std::optional<Semester> changedSemester_;
    QList<ImportChange<CalendarException>> additions_;
    QList<ImportChange<CalendarException>> conflicts_;
    QStringList notes_;
};

} // namespace velorin
