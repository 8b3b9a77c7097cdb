/*
 * Turns a request such as "30 minutes before the second class" into a task draft in three calls,
 * with a user choice between them. A search lists matching courses, the chosen course is then
 * narrowed to sessions of one week, and the chosen session plus an offset gives the task's time.
 * Nothing is kept between calls, so the caller passes the snapshot, the resolution and the current
 * time along, and the course is looked up again when it is resolved. The schedule fingerprint
 * taken with the sessions travels into the draft, where it can later show that the timetable has
 * changed.
 */
#include "domain/ai/ai_course_resolver.h"

#include "domain/academic/school_time.h"
#include "domain/agenda/schedule_query.h"
#include "platform/civil_date.h"
#include "platform/errors.h"
#include "platform/text.h"

#include <QDate>

#include <algorithm>

namespace velorin {

namespace {

// An empty userId matches only records that have no owner themselves; it is not a wildcard.
bool usable(const RecordMeta& meta, const std::optional<qint64>& archivedAt, const std::optional<QString>& userId)
{
    return meta.isLive() && !archivedAt && meta.userId() == userId;
}

qint64 startOfDay(const Zone& zone, const QString& date)
{
    const QDate day = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    return zone.startOfDay(day.year(), day.month(), day.day());
}

} // namespace

QString AiCourseMatch::label() const
{
    return course.name() + QStringLiteral(" · ") + course.code() + QStringLiteral(" · ") + semester.name();
}

QString AiCourseResolver::normalize(const QString& text)
{
    QString out;
    const QString lower = text.toLower();
    out.reserve(lower.size());
    for (QChar c : lower) {
        // A character is dropped if either test calls it a space, so "Linear Algebra" and
        // "linearalgebra " both become "linearalgebra".
        if (!c.isSpace() && !isTrimSpace(c.unicode()))
            out.append(c);
    }
    return out;
}

QList<AiCourseMatch> AiCourseResolver::find(const AcademicSnapshot& snapshot, const QString& query,
                                            const std::optional<QString>& userId)
{
    const QString needle = normalize(query);
    // Every string contains the empty string, so without this exit a blank query would match every
    // course in the second pass.
    if (needle.isEmpty())
        return {};
    QList<AiCourseMatch> candidates;
    for (const Course& course : snapshot.courses()) {
        if (!usable(course.meta(), course.archivedAt(), userId))
            continue;
        // A course whose semester is absent, archived or owned by someone else finds no partner
        // here and is left out.
        for (const Semester& semester : snapshot.semesters()) {
            if (semester.id() == course.semesterId() && usable(semester.meta(), semester.archivedAt(), userId)) {
                candidates.append({course, semester});
                break;
            }
        }
    }
    QList<AiCourseMatch> chosen;
    for (const AiCourseMatch& match : candidates) {
        if (normalize(match.course.name()) == needle || normalize(match.course.code()) == needle)
            chosen.append(match);
    }
    // Partial matches count only when no course matches exactly: with "Math" and "Math 2" in the
    // timetable, the query "math" returns the first alone, while "mat" returns both.
    if (chosen.isEmpty()) {
        for (const AiCourseMatch& match : candidates) {
            if (normalize(match.course.name()).contains(needle) || normalize(match.course.code()).contains(needle))
                chosen.append(match);
        }
    }
    std::stable_sort(chosen.begin(), chosen.end(), [](const AiCourseMatch& a, const AiCourseMatch& b) {
        return utf16Less(a.label(), b.label());
    });
    return chosen;
}

AiCourseResolution AiCourseResolver::resolve(const AcademicSnapshot& snapshot, const AiCourseTaskRequest& request,
                                             const QString& courseId, qint64 now,
                                             const std::optional<QString>& userId)
{
    std::optional<AiCourseMatch> match;
    // Repeating the search applies the ownership, archive and query rules to the snapshot given
    // now, so a course archived since the user picked it is refused.
    for (const AiCourseMatch& candidate : find(snapshot, request.query, userId)) {
        if (candidate.course.id() == courseId)
            match = candidate;
    }
    if (!match)
        throw StateError(QStringLiteral("课程已变化或不在当前空间，请重新选择。"));

    // The week is the semester zone's, whatever the device's zone says.
    const QString& zoneName = match->semester.timezone();
    const Zone zone = SchoolTime::location(zoneName);
    const ZonedReading today = zone.reading(now);
    QString weekStart = ScheduleQuery::monday(dateText(today.year, today.month, today.day));
    // Any other week value keeps the current week. On a Wednesday, "next_week" begins five days
    // ahead.
    if (request.week == QLatin1String("next_week"))
        weekStart = ScheduleQuery::shift(weekStart, 7);
    const QString weekEnd = ScheduleQuery::shift(weekStart, 6);
    const qint64 from = startOfDay(zone, weekStart);
    // The bound is the next Monday's own midnight, not 168 hours after the first, because a clock
    // change makes the week longer or shorter. It is exclusive: a class starting exactly then
    // belongs to the following week.
    const qint64 until = startOfDay(zone, ScheduleQuery::shift(weekStart, 7));

    QList<CourseSession> candidates;
    for (const CourseSession& session : snapshot.sessions()) {
        if (session.courseId() == courseId && session.active() && session.meta().userId() == userId
            && session.start() >= from && session.start() < until)
            candidates.append(session);
    }
    // Ordinals count along this order, so the id settles ties and keeps the numbering the same
    // from run to run.
    std::stable_sort(candidates.begin(), candidates.end(), [](const CourseSession& a, const CourseSession& b) {
        if (a.start() != b.start())
            return a.start() < b.start();
        return utf16Less(a.id(), b.id());
    });
    if (candidates.isEmpty() || (request.ordinal && *request.ordinal > candidates.size()))
        throw StateError(weekStart + QStringLiteral(" 至 ") + weekEnd + QStringLiteral(" 没有") + request.ordinalLabel()
                         + QStringLiteral("有效课次。请检查「排课与课次」或调整描述。"));
    // The ordinal counts from 1, so 2 picks index 1; without one, the week's last session is
    // taken.
    const CourseSession& designated = request.ordinal ? candidates[*request.ordinal - 1] : candidates.last();
    // Only tasks due before class need a session that has not begun. For a task after class,
    // draft() checks the computed time instead.
    if (request.timing == AiCourseTiming::beforeStart && designated.start() <= now)
        throw StateError(QStringLiteral("指定课次已经开始或结束，请改用未来课次。"));

    AiCourseResolution resolution{*match, weekStart, weekEnd,
                                  snapshot.scheduleFingerprint(match->semester.id()), {}};
    // Sessions sharing the start time are all returned, the designated one included, and the user
    // picks among them.
    for (const CourseSession& session : candidates) {
        if (session.start() == designated.start())
            resolution.sessions.append(session);
    }
    return resolution;
}

AiTaskDraft AiCourseResolver::draft(const AiCourseTaskRequest& request, const AiCourseResolution& resolution,
                                    const QString& sessionId, qint64 offsetMinutes, qint64 now)
{
    // 10080 minutes is seven days.
    if (offsetMinutes < 0 || offsetMinutes > 10080)
        throw StateError(QStringLiteral("请填写 0–10080 分钟的相对时间。"));
    const CourseSession* session = nullptr;
    for (const CourseSession& candidate : resolution.sessions) {
        if (candidate.id() == sessionId) {
            session = &candidate;
            break;
        }
    }
    if (!session)
        throw StateError(QStringLiteral("请选择具体课次。"));
    const qint64 time = taskTime(request.timing, session->start(), session->end(), offsetMinutes);
    // A future session is not enough: if class starts in 20 minutes, an offset of 30 gives a time
    // 10 minutes ago.
    if (time <= now)
        throw StateError(QStringLiteral("计算出的任务") + fieldLabel(request.timing)
                         + QStringLiteral("时间已经过去，请调整相对时间或课次。"));
    AiCourseContext context;
    context.semesterId = resolution.match.semester.id();
    context.courseId = resolution.match.course.id();
    context.scheduleFingerprint = resolution.scheduleFingerprint;
    context.courseLabel = resolution.match.label();
    context.sessionStart = session->start();
    context.sessionEnd = session->end();
    context.timing = request.timing;
    context.offsetMinutes = offsetMinutes;

    AiTaskDraft draft;
    draft.title = request.title;
    draft.notes = request.notes;
    draft.category = request.category;
    // A task before class gets a deadline and one after class gets a start; the end stays empty in
    // both cases.
    if (request.timing == AiCourseTiming::beforeStart)
        draft.dueLocal = time;
    else
        draft.startLocal = time;
    draft.courseContext = context;
    return draft;
}

} // namespace velorin
