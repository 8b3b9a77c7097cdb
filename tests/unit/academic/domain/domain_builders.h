/*
 * Makes academic records in memory so that a test spells out just the fields it is about. The
 * other builders take their header from meta(), and the default ids line up: a day row already
 * points at the default semester, sem-1.
 */
#pragma once

#include "models/academic/academic_snapshot.h"

#include <QString>

// Small record builders for the domain tests: every field has a plain default.
namespace velorin::test {

inline RecordMeta meta(const QString& id, qint64 revision = 1,
                       std::optional<qint64> deletedAt = std::nullopt)
{
    return RecordMeta(id, 1'000, 2'000, revision, QStringLiteral("user-1"), deletedAt);
}

inline Semester semester(const QString& id = QStringLiteral("sem-1"),
                         const QString& week1Monday = QStringLiteral("2026-09-14"),
                         qint64 weekCount = 16)
{
    // Start and end dates are fixed here, so a different week1Monday or weekCount does not move
    // them.
    return Semester(meta(id), QStringLiteral("2026 秋"), QStringLiteral("2026-09-14"),
                    QStringLiteral("2027-01-10"), week1Monday, QStringLiteral("Asia/Shanghai"),
                    weekCount);
}

inline CalendarException dayRow(const QString& id, const QString& date, CalendarEffect effect,
                                std::optional<QString> source = std::nullopt,
                                std::optional<qint64> week = std::nullopt,
                                const QString& semesterId = QStringLiteral("sem-1"),
                                std::optional<qint64> deletedAt = std::nullopt)
{
    // Label and notes stay empty; source and week are handed on without being compared with the
    // effect.
    return CalendarException(meta(id, 1, deletedAt), semesterId, date, QString(), QString(),
                             std::move(source), week, effect);
}

inline CourseSession session(const QString& id, qint64 start, qint64 end,
                             JsonObject patch = {}, const QString& baseStatus = QStringLiteral("active"),
                             std::optional<qint64> deletedAt = std::nullopt,
                             const QString& courseId = QStringLiteral("course-1"))
{
    // The origin date stays 2026-09-14, week 1, lesson 1, even if start and end fall on another
    // day.
    return CourseSession(meta(id, 1, deletedAt), courseId, QStringLiteral("rule-1"),
                         QStringLiteral("2026-09-14"), 1, 1, start, end, QStringLiteral("A101"),
                         SessionType::lecture, baseStatus, 1, QStringLiteral("fp"),
                         std::move(patch));
}

} // namespace velorin::test
