/*
 * Numbers teaching weeks, checks a semester's calendar rows and a session's single changes, and
 * finds sessions that overlap in time. The functions here are static and work purely on their
 * arguments. The calendar check uses the week calculation to judge the day a make-up class is
 * taken from, so both must see the same list of rows. Broken rules are thrown as FormatError with
 * the text for the user.
 */
#include "domain/academic/calendar_engine.h"

#include "domain/academic/academic_validation.h"
#include "platform/civil_date.h"
#include "platform/errors.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace velorin {

namespace {

qint64 dayNumber(const QString& date) { return AcademicValidation::dayNumber(date); }

// Floor division, rounding towards minus infinity.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    // C++ division truncates towards zero, so -1 / 7 is 0 with remainder -1. Lowering the quotient
    // gives -1, which puts the day before week 1 into week 0.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

bool withinSemester(const Semester& semester, const QString& date)
{
    // Comparing the texts orders them by date because the parser admits just the fixed-width
    // year-month-day form; the semester's bounds must have that form too. Both bounds are
    // included.
    return AcademicValidation::parseDate(date).has_value() && date >= semester.startDate()
           && date <= semester.endDate();
}

} // namespace

qint64 CalendarEngine::week(const Semester& semester, const QString& date,
                            const QList<CalendarException>& exceptions)
{
    // An override wins over the arithmetic, and the first matching row decides.
    for (const CalendarException& exception : exceptions) {
        if (exception.meta().isLive() && exception.semesterId() == semester.id()
            && exception.actualDate() == date && exception.teachingWeekOverride())
            return *exception.teachingWeekOverride();
    }
    const qint64 days = dayNumber(date) - dayNumber(semester.week1Monday());
    // With a first Monday of 2024-09-02, the date 2024-09-08 is 6 days on and in week 1, and
    // 2024-09-09 is 7 days on and in week 2.
    return floorDiv(days, 7) + 1;
}

// Works in two passes: the first checks each row alone and against the rows before it, the second
// checks how moved days link up. Rows are not filtered by live state or semester here, so the
// caller must pass just the ones that apply.
void CalendarEngine::validateCalendar(const Semester& semester,
                                      const QList<CalendarException>& exceptions)
{
    QSet<QString> dates;
    QSet<QString> sources;
    for (const CalendarException& exception : exceptions) {
        const QString& actual = exception.actualDate();
        if (!withinSemester(semester, actual) || dates.contains(actual))
            throw FormatError(QStringLiteral("校历日期须在学期范围内，每天只能设置一条。"));
        dates.insert(actual);

        const std::optional<qint64>& override = exception.teachingWeekOverride();
        if (override && (*override < 1 || *override > semester.weekCount()))
            throw FormatError(QStringLiteral("教学周编号超出学期范围。"));

        const std::optional<QString>& source = exception.sourceDate();
        if (exception.effect() == CalendarEffect::useDay) {
            if (!source || !withinSemester(semester, *source) || *source == actual
                || sources.contains(*source))
                throw FormatError(QStringLiteral(
                    "补课来源须为学期内的另一天，且不能重复移动同一来源日。"));
            sources.insert(*source);
            // The whole list is passed, so an override on the source day counts even when its row
            // comes later.
            const qint64 sourceWeek = week(semester, *source, exceptions);
            if (sourceWeek < 1 || sourceWeek > semester.weekCount())
                throw FormatError(QStringLiteral("补课来源不在有效教学周内。"));
            if (override)
                throw FormatError(QStringLiteral(
                    "补课使用来源日的教学周；请在来源日设置教学周编号。"));
        } else if (source) {
            throw FormatError(QStringLiteral("只有调休补课需要来源日期。"));
        }
    }

    // A day may only be both a source and a target as one half of a direct swap.
    QHash<QString, QString> targetOf;
    // The first pass has ensured that every row of this kind has a source and that no source
    // repeats, so the dereference holds and no entry is overwritten.
    for (const CalendarException& exception : exceptions) {
        if (exception.effect() == CalendarEffect::useDay)
            targetOf.insert(*exception.sourceDate(), exception.actualDate());
    }
    QSet<QString> targets;
    for (const QString& target : std::as_const(targetOf))
        targets.insert(target);
    for (const CalendarException& exception : exceptions) {
        if (exception.effect() != CalendarEffect::useDay)
            continue;
        const QString& date = *exception.sourceDate();
        // A source day that receives no other day's classes is a plain move and needs no partner.
        if (!targets.contains(date))
            continue;
        // If A takes B's day and B takes A's, the map holds B to A and A to B, and following it
        // twice returns to the start. If B takes A's day and C takes B's, then B leads to C, which
        // leads nowhere, and the chain is refused. A three-day cycle fails because the second step
        // lands on the third day.
        const QString next = targetOf.value(date);
        if (!targetOf.contains(next) || targetOf.value(next) != date)
            throw FormatError(QStringLiteral(
                "仅支持两天直接对调，不支持连续调休或多日循环，请改用单次调课。"));
    }
}

void CalendarEngine::validatePatch(const CourseSession& session)
{
    for (const auto& [key, value] : session.patch()) {
        // Stays false for a key that none of the branches knows, so unknown fields are refused as
        // well.
        bool valid = false;
        if (key == QLatin1String("start_at") || key == QLatin1String("end_at"))
            valid = value.isInteger();
        else if (key == QLatin1String("location"))
            valid = value.isString();
        else if (key == QLatin1String("status"))
            valid = value.isString()
                    && (value.toString() == QLatin1String("active")
                        || value.toString() == QLatin1String("cancelled"));
        if (!valid)
            throw FormatError(QStringLiteral("单次修改包含无效字段。"));
    }
    // Tested even when the patch changes no time; equal start and end are refused.
    if (session.end() <= session.start())
        throw FormatError(QStringLiteral(
            "合并单次修改后，结束时间必须晚于开始时间。请先调整单次时间覆盖。"));
}

bool CalendarEngine::sameBase(const CourseSession& a, const CourseSession& b)
{
    // Patches and ids are left out, so two sessions that differ just in their single changes count
    // as equal.
    return a.baseStart() == b.baseStart() && a.baseEnd() == b.baseEnd()
           && a.baseLocation() == b.baseLocation() && a.baseType() == b.baseType()
           && a.baseStatus() == b.baseStatus() && a.baseRuleRevision() == b.baseRuleRevision()
           && a.calendarFingerprint() == b.calendarFingerprint();
}

QList<std::pair<CourseSession, CourseSession>> CalendarEngine::overlaps(
    const QList<CourseSession>& sessions)
{
    // The search runs on pointers into the caller's list, and sessions are copied just for the
    // pairs found.
    QList<const CourseSession*> all;
    all.reserve(sessions.size());
    for (const CourseSession& session : sessions)
        all.append(&session);
    QList<std::pair<CourseSession, CourseSession>> pairs;
    for (const auto& [first, second] : overlapsOf(all))
        pairs.append({*first, *second});
    return pairs;
}

QList<std::pair<const CourseSession*, const CourseSession*>> CalendarEngine::overlapsOf(
    const QList<const CourseSession*>& sessions)
{
    // Sorted by reference with the effective times read once.
    struct Entry {
        const CourseSession* session;
        qint64 start;
        qint64 end;
    };
    std::vector<Entry> active;
    active.reserve(size_t(sessions.size()));
    for (const CourseSession* session : sessions) {
        if (session->active())
            active.push_back({session, session->start(), session->end()});
    }
    // Ordering by start allows the early exit below. Being stable, it keeps input order for equal
    // starts, so the pairs kept under the cap depend on nothing but the input.
    std::stable_sort(active.begin(), active.end(),
                     [](const Entry& a, const Entry& b) { return a.start < b.start; });
    QList<std::pair<const CourseSession*, const CourseSession*>> pairs;
    for (size_t i = 0; i < active.size(); ++i) {
        const qint64 end = active[i].end;
        for (size_t j = i + 1; j < active.size(); ++j) {
            // Every later entry starts no earlier, so none of them can overlap this one either.
            // Touching sessions do not overlap: one ending at 10:00 and one starting at 10:00 give
            // no pair.
            if (active[j].start >= end)
                break;
            pairs.append(std::make_pair(active[i].session, active[j].session));
            // Stops both loops at once, which bounds the work when very many sessions coincide;
            // the pairs kept are those with the earliest first sessions.
            if (pairs.size() >= kOverlapCap)
                return pairs;
        }
    }
    return pairs;
}

} // namespace velorin
