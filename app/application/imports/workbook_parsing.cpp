/*
 * Parses workbooks on Qt's thread pool and awaits the future, which keeps the calling thread free
 * meanwhile. Each worker captures its own QByteArray, so it does not depend on the caller's buffer
 * staying alive.
 */
#include "application/imports/workbook_parsing.h"

#include "domain/imports/course_xlsx.h"
#include "domain/imports/personal_schedule_xlsx.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace velorin {

QCoro::Task<CourseImportDraft> parseCourseWorkbook(QByteArray bytes)
{
    QFuture<CourseImportDraft> parsing = QtConcurrent::run([bytes] { return CourseXlsx::parse(bytes); });
    co_return co_await parsing;
}

QCoro::Task<PersonalScheduleImportDraft> parsePersonalWorkbook(QByteArray bytes)
{
    QFuture<PersonalScheduleImportDraft> parsing =
        QtConcurrent::run([bytes] { return PersonalScheduleXlsx::parse(bytes); });
    co_return co_await parsing;
}

} // namespace velorin
