#pragma once

#include "models/academic/course_session.h"

#include <QCoroTask>

class QWidget;

namespace velorin {

class AcademicController;

// Removes a cancelled class session for good: the controller's one-change plan, the question
// "删除已取消课次？" (its own, not the timetable preview), the apply, and the outcome in the snack
// bar of the page that holds context. True only when the session was deleted. The session is
// the one the caller shows, with its revision.
QCoro::Task<bool> deleteCancelledSession(QWidget* context, AcademicController& academic, CourseSession session);

} // namespace velorin
