/*
 * Looks the course up afresh on each call and caches nothing, so the answer follows the
 * controller's current data.
 */
#include "ui/academic/course_state.h"

#include "application/academic/academic_controller.h"

namespace velorin {

bool courseGoneOrArchived(const AcademicController* academic, const QString& courseId)
{
    if (!academic)
        return true;
    const std::optional<Course> course = academic->course(courseId);
    return !course || academic->isArchived(*course);
}

} // namespace velorin
