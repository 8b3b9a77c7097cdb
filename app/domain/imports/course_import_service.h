#pragma once

#include "domain/imports/course_import_plan.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velorin {

// Everything a course import preparation reads besides the snapshot, as one immutable value.
struct CourseImportRequest {
    std::optional<QString> targetSemesterId;
    CourseImportDraft draft;
    QList<CalendarException> newExceptions;
    QList<SemesterPeriod> newPeriods;
    std::optional<Semester> newSemester;
    // Bring back soft-deleted rules the file names again, and the deleted sessions of the
    // imported rules.
    bool restoreDeletedRules = false;
    bool restoreDeletedSessions = false;
    std::shared_ptr<const SchoolImportSupplement> supplement;
};

// Prepares a course import from a snapshot. Works only on the values it is given, so it runs on
// a background worker: it must be safe to call from any thread. Row problems become issues of
// the plan; a preparation that cannot be made at all raises a FormatError with its sentence.
class CourseImportService {
public:
    virtual ~CourseImportService() = default;
    virtual CourseImportPlan prepare(const AcademicSnapshot& snapshot,
                                     const CourseImportRequest& request) const = 0;
};

} // namespace velorin
