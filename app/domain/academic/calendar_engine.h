#pragma once

#include "domain/academic/schedule_plan.h"
#include "models/academic/calendar_exception.h"
#include "models/academic/course_session.h"
#include "models/academic/semester.h"

#include <QList>
#include <QString>

#include <utility>

namespace velorin {

class Clock;
class IdSource;

// Turns one semester's dates, periods, calendar and weekly rules into its dated class sessions
// and reconciles them with the stored ones; it never writes, it answers a plan. Also holds the
// school-calendar rules and the single-session checks.
class CalendarEngine {
public:
    // What a preparation may carry besides the snapshot: drafts overlaid before planning, the
    // rule whose soft-deleted sessions come back, and a cap on the candidates.
    struct Options {
        std::optional<Semester> semester;
        std::optional<QList<SemesterPeriod>> periods;
        std::optional<CourseRule> rule;
        std::optional<CalendarException> exception;
        std::optional<QString> restoreDeletedForRule;
        std::optional<qint64> maxCandidates;
        // The plan's fingerprint of the state it started from. A caller that never commits the
        // plan itself (the course import checks its own fingerprint) leaves it empty and spares
        // hashing the whole semester.
        bool fingerprint = true;
    };

    // Overlap lines shown in a plan's warnings.
    static constexpr qsizetype kOverlapLines = 200;

    // The id source must be safe to use from the thread prepare runs on.
    CalendarEngine(const Clock& clock, IdSource& ids) : clock_(clock), ids_(ids) {}

    // The plan of the semester after the drafts; FormatError with the user text on a refusal,
    // StateError when the semester is not in the snapshot (a caller's mistake).
    SchedulePlan prepare(const AcademicSnapshot& snapshot, const QString& semesterId,
                         const Options& options) const;
    SchedulePlan prepare(const AcademicSnapshot& snapshot, const QString& semesterId) const
    {
        return prepare(snapshot, semesterId, Options());
    }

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

private:
    // overlaps over sessions held elsewhere, already filtered by the caller's own rule; the
    // pairs point at the caller's sessions.
    static QList<std::pair<const CourseSession*, const CourseSession*>> overlapsOf(
        const QList<const CourseSession*>& sessions);

    const Clock& clock_;
    IdSource& ids_;
};

} // namespace velorin
