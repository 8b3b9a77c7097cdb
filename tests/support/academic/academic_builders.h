/*
 * Builds in-memory academic records with fixed defaults, so a test spells out only the values it
 * cares about. Most builders pass their id and revision through header(), which stamps kUser as
 * owner. The defaults fit together: courses, periods and calendar days point at sem-1, the
 * semester that term() returns. snapshotOf() joins such records into one snapshot, and sessionAt()
 * looks up a session in a list. Nothing here touches a database.
 */
#pragma once

#include "models/academic/academic_snapshot.h"
#include "support/printers.h"

#include <QString>

// Records of one small school term for the academic tests: semester "sem-1" (2026-09-14 to
// 2027-01-10, 16 weeks, Asia/Shanghai) with four periods, owned by kUser.
namespace velorin::test {

inline const QString kUser = QStringLiteral("11111111-2222-4333-8444-555555555555");
inline const QString kOtherUser = QStringLiteral("99999999-2222-4333-8444-555555555555");
// 2026-09-01 00:00 UTC.
inline constexpr qint64 kNow = 1788220800000LL;
inline constexpr qint64 kMinute = 60'000;
inline constexpr qint64 kHour = 60 * kMinute;

// The third argument grows with the revision: revision 1 gives 1001 and revision 3 gives 1003, so
// records of different revisions also differ there. Pass std::nullopt as owner for a record
// without one, or kOtherUser for a foreign one; leaving it out means kUser.
inline RecordMeta header(const QString& id, qint64 revision = 1,
                         std::optional<qint64> deletedAt = std::nullopt,
                         std::optional<QString> owner = kUser)
{
    return RecordMeta(id, 1'000, 1'000 + revision, revision, std::move(owner), deletedAt);
}

inline Semester term(const QString& id = QStringLiteral("sem-1"), qint64 revision = 1,
                     const QString& start = QStringLiteral("2026-09-14"),
                     const QString& end = QStringLiteral("2027-01-10"), qint64 weeks = 16,
                     const QString& zone = QStringLiteral("Asia/Shanghai"),
                     std::optional<qint64> archivedAt = std::nullopt,
                     const QString& name = QStringLiteral("2026 秋"))
{
    // The start date fills two fields, so a caller who moves start moves both together.
    return Semester(header(id, revision), name, start, end, start, zone, weeks, archivedAt);
}

inline SemesterPeriod period(qint64 number, const QString& start, const QString& end,
                             const QString& semesterId = QStringLiteral("sem-1"), qint64 revision = 1)
{
    // The id is derived from the semester and the number, so period 2 of sem-1 becomes sem-1-p2
    // and periods of two semesters do not collide.
    return SemesterPeriod(header(semesterId + QStringLiteral("-p") + QString::number(number), revision),
                          semesterId, start, end, number);
}

// Each period lasts 45 minutes, with breaks of 10, 20 and 10 minutes between them. Expected
// session times in tests follow from these values.
inline QList<SemesterPeriod> fourPeriods(const QString& semesterId = QStringLiteral("sem-1"))
{
    return {period(1, "08:00", "08:45", semesterId), period(2, "08:55", "09:40", semesterId),
            period(3, "10:00", "10:45", semesterId), period(4, "10:55", "11:40", semesterId)};
}

// archivedAt and deletedAt have the same type and stand side by side, so swapping them still
// compiles. Only deletedAt goes into the header.
inline Course course(const QString& id, const QString& code, const QString& name,
                     const QString& semesterId = QStringLiteral("sem-1"), qint64 revision = 1,
                     std::optional<qint64> archivedAt = std::nullopt,
                     std::optional<qint64> deletedAt = std::nullopt)
{
    return Course(header(id, revision, deletedAt), semesterId, code, name, QStringLiteral("王老师"),
                  QStringLiteral("#5c9273"), archivedAt);
}

inline CoursePage page(const QString& id, const QString& courseId, const QString& body = QString(),
                       qint64 revision = 1, std::optional<qint64> deletedAt = std::nullopt)
{
    return CoursePage(header(id, revision, deletedAt), courseId, body);
}

inline CourseRule rule(const QString& id, const QString& courseId, qint64 weekday,
                       QList<qint64> weeks, qint64 startPeriod = 1, qint64 endPeriod = 2,
                       qint64 revision = 1, bool enabled = true,
                       std::optional<qint64> deletedAt = std::nullopt)
{
    // The rule's id is passed a second time as the text after the course id, so each rule carries
    // a distinct text there without another parameter.
    return CourseRule(header(id, revision, deletedAt), courseId, id, QStringLiteral("A101"),
                      weekday, startPeriod, endPeriod, std::move(weeks), SessionType::lecture,
                      enabled);
}

// Both ends are included: weeks(1, 4) gives 1, 2, 3, 4. When from is greater than to, the list is
// empty.
inline QList<qint64> weeks(qint64 from, qint64 to)
{
    QList<qint64> list;
    for (qint64 w = from; w <= to; ++w)
        list.append(w);
    return list;
}

inline CalendarException day(const QString& id, const QString& date, CalendarEffect effect,
                             std::optional<QString> source = std::nullopt,
                             std::optional<qint64> week = std::nullopt, qint64 revision = 1,
                             std::optional<qint64> deletedAt = std::nullopt)
{
    // The semester is fixed to sem-1, so a calendar day for another semester has to be constructed
    // directly.
    return CalendarException(header(id, revision, deletedAt), QStringLiteral("sem-1"), date,
                             QString(), QString(), std::move(source), week, effect);
}

// A manual single session on 2026-09-16 from 14:00 to 15:00 Shanghai time.
inline CourseSession manualSession(const QString& id, const QString& courseId, qint64 lessonIndex,
                                   std::optional<qint64> deletedAt = std::nullopt,
                                   qint64 start = 1789538400000LL, qint64 length = 60 * kMinute)
{
    // The date text stays 2026-09-16 whatever start is passed, so keep start within that Shanghai
    // day. With the defaults the end is 1789538400000 + 3600000 = 1789542000000, which is 15:00.
    return CourseSession(header(id, 1, deletedAt), courseId, std::nullopt,
                         QStringLiteral("2026-09-16"), std::nullopt, lessonIndex, start,
                         start + length, QStringLiteral("B201"), SessionType::lecture,
                         QStringLiteral("active"), 0, QStringLiteral("standalone"));
}

inline LocalAttachment attachment(const QString& id, const QString& pageId,
                                  const QString& uri = QString())
{
    // An empty uri, given or defaulted, is replaced by a path made from the id: a1 becomes
    // attachments/a1.pdf. There is no header here, so an attachment built this way takes no
    // revision or owner.
    return LocalAttachment(id, pageId, QStringLiteral("讲义.pdf"),
                           uri.isEmpty() ? QStringLiteral("attachments/") + id + QStringLiteral(".pdf") : uri,
                           false, 5'000);
}

inline CourseContent knowledgePoint(const QString& id, const QString& sessionId)
{
    return CourseContent(header(id), sessionId, QStringLiteral("极限"), QString(), 1);
}

// The snapshot of one semester with its four periods and the given courses and rules.
inline AcademicSnapshot snapshotOf(QList<Course> courses, QList<CourseRule> rules,
                                   QList<CalendarException> calendar = {},
                                   QList<CourseSession> sessions = {},
                                   QList<CourseContent> contents = {})
{
    // The lists given as {} cannot be filled through this helper. Courses and rules should belong
    // to sem-1, since that is the only semester in the snapshot.
    return AcademicSnapshot({term()}, fourPeriods(), std::move(courses), {}, std::move(rules),
                            std::move(calendar), std::move(sessions), {}, std::move(contents), {},
                            {});
}

// Returns a pointer into the caller's list, so the list must outlive it and must not be a
// temporary. The first match wins, deleted or not, and nullptr means no match.
inline const CourseSession* sessionAt(const QList<CourseSession>& sessions, const QString& ruleId,
                                      const QString& origin)
{
    for (const CourseSession& session : sessions) {
        if (session.ruleId() == ruleId && session.originDate() == origin)
            return &session;
    }
    return nullptr;
}

} // namespace velorin::test
