#pragma once

#include "domain/ai/ai_task_proposal.h"
#include "models/academic/academic_snapshot.h"

#include <QList>
#include <QString>

#include <optional>

namespace velorin {

// A course the search text names, with its semester.
struct AiCourseMatch {
    Course course;
    Semester semester;

    // Course name · code · semester name: shown, sorted by and kept as evidence.
    QString label() const;
};

// The chosen course's sessions that start when the ordinal's session starts, in its target week.
struct AiCourseResolution {
    AiCourseMatch match;
    // Monday and Sunday of the target week in the semester's zone, "YYYY-MM-DD".
    QString weekStart;
    QString weekEnd;
    QString scheduleFingerprint;
    QList<CourseSession> sessions;
};

// Resolves a course-relative request against the user's own timetable, one user choice at a
// time. Stateless; it reads only what it is given and writes nothing.
class AiCourseResolver {
public:
    // Live, unarchived courses of live, unarchived semesters of the owner whose name or code
    // equals the query once normalised, or else contains it; sorted by label.
    static QList<AiCourseMatch> find(const AcademicSnapshot& snapshot, const QString& query,
                                     const std::optional<QString>& userId);
    // StateError with the user's sentence; FormatError "学校时区无效。" for an unknown zone.
    static AiCourseResolution resolve(const AcademicSnapshot& snapshot, const AiCourseTaskRequest& request,
                                      const QString& courseId, qint64 now, const std::optional<QString>& userId);
    // The draft for the chosen session and offset; StateError with the user's sentence.
    static AiTaskDraft draft(const AiCourseTaskRequest& request, const AiCourseResolution& resolution,
                             const QString& sessionId, qint64 offsetMinutes, qint64 now);
    // Lower case without any white space.
    static QString normalize(const QString& text);
};

} // namespace velorin
