#pragma once

class QString;

namespace velorin {

class AcademicController;

// Whether a course page treats its course as read-only for good: the course is gone or archived
// (itself or with its semester). A page whose controller is gone answers the same.
bool courseGoneOrArchived(const AcademicController* academic, const QString& courseId);

} // namespace velorin
