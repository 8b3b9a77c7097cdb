#pragma once

#include "domain/imports/course_import_service.h"

#include <QList>
#include <QString>

#include <optional>

namespace velorin {

class Clock;
class IdSource;

// The course import planner: matches the draft's courses and rules against the snapshot by
// course code and rule key, then lets the calendar engine work out the sessions. The clock and
// the id source must be safe to use from the worker thread prepare runs on.
class CourseImportPlanner final : public CourseImportService {
public:
    static constexpr qint64 kMaxCandidates = 10000;

    CourseImportPlanner(const Clock& clock, IdSource& ids) : clock_(clock), ids_(ids) {}

    CourseImportPlan prepare(const AcademicSnapshot& snapshot,
                             const CourseImportRequest& request) const override;

    // The teaching weeks a weeks text names ("1-3,5"), ascending without repeats, or none when
    // any piece is not acceptable for a semester of weekCount weeks.
    static std::optional<QList<qint64>> weeks(const QString& text, qint64 weekCount);
    // The colour a course without one gets: the same for the same code on every import.
    static QString defaultColor(const QString& code);

private:
    const Clock& clock_;
    IdSource& ids_;
};

} // namespace velorin
