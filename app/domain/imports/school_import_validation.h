#pragma once

#include "models/academic/academic_snapshot.h"
#include "models/imports/school_import.h"

#include <QString>

namespace velorin {

// Confirms that the target semester has not changed since the university data was mapped and
// that the semester extension and calendar days fit the stored rows, then returns the snapshot
// with them applied. Runs when the plan is prepared and again inside the commit transaction.
// FormatError with its sentence otherwise; changes nothing.
AcademicSnapshot applySchoolCalendar(const AcademicSnapshot& snapshot, const QString& semesterId,
                                     const SchoolImportSupplement& supplement);

} // namespace velorin
