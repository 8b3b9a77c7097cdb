#pragma once

#include "models/calendar_exception.h"
#include "models/course_session.h"
#include "models/semester.h"

#include <QList>
#include <QString>

#include <utility>

namespace velorin {

// The school-calendar rules and the single-session checks of the timetable generator.
class CalendarEngine {
public:
    // At most this many overlapping pairs are reported; callers show one less and know there
    // are more.
    static constexpr qsizetype kOverlapCap = 201;

    // The teaching week of a valid date text: the override of the date's live calendar row of
    // this semester, else floor(days since week-1 Monday / 7) + 1 (0 or less before week 1).
    static qint64 week(const Semester& semester, const QString& date,
                       const QList<CalendarException>& exceptions);
    // Checks the semester's live calendar rows in order; FormatError on the first broken rule.
    static void validateCalendar(const Semester& semester,
                                 const QList<CalendarException>& exceptions);
    // FormatError when the session's override patch is invalid or ends before it starts.
    static void validatePatch(const CourseSession& session);
    // Equal base start, end, location, type, status, rule revision and calendar fingerprint.
    static bool sameBase(const CourseSession& a, const CourseSession& b);
    // Pairs of active sessions that overlap in time, by start, at most kOverlapCap.
    static QList<std::pair<CourseSession, CourseSession>> overlaps(
        const QList<CourseSession>& sessions);
};

} // namespace velorin
