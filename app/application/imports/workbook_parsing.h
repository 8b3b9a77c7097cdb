#pragma once

#include "models/imports/course_import.h"
#include "models/imports/personal_schedule_import.h"

#include <QByteArray>
#include <QCoroTask>

namespace velorin {

// The template readers run on a background worker; the drafts come back whole. They never throw.
QCoro::Task<CourseImportDraft> parseCourseWorkbook(QByteArray bytes);
QCoro::Task<PersonalScheduleImportDraft> parsePersonalWorkbook(QByteArray bytes);

} // namespace velorin
