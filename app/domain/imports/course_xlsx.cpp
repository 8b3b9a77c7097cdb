/*
 * Reads the course timetable workbook and hands its three sheets, file hash and issues on as one
 * import draft. The profile fixes which sheets and columns the reader expects, and parse picks its
 * rows out by the same sheet names. parseOnWorker runs that same parse as a background job.
 */
#include "domain/imports/course_xlsx.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace velorin {

const XlsxProfile& CourseXlsx::profile()
{
    // Built once, on the first call; C++ makes this initialisation thread-safe, which matters
    // because parse also runs on a worker. A sheet renamed here must be renamed in parse too.
    static const XlsxProfile profile{
        {
            {QStringLiteral("模板信息"), {QStringLiteral("key"), QStringLiteral("value")}},
            {QStringLiteral("课程"),
             {QStringLiteral("course_code"), QStringLiteral("course_name"), QStringLiteral("teacher"),
              QStringLiteral("color")}},
            {QStringLiteral("上课规则"),
             {QStringLiteral("rule_key"), QStringLiteral("course_code"), QStringLiteral("weekday"),
              QStringLiteral("start_period"), QStringLiteral("end_period"), QStringLiteral("weeks"),
              QStringLiteral("session_type"), QStringLiteral("location")}},
        },
        {QStringLiteral("teacher"), QStringLiteral("color"), QStringLiteral("location")},
        {QStringLiteral("weekday"), QStringLiteral("start_period"), QStringLiteral("end_period")},
        QStringLiteral("此字段必须是文本；日期使用 YYYY-MM-DD 文本，编号和周次也请设为文本后重新输入。"),
        {QStringLiteral("模板信息"), QStringLiteral("课程"), QStringLiteral("上课规则")},
        false,
    };
    return profile;
}

// An exception leaving this noexcept function would end the process, so problems have to come back
// as issues.
CourseImportDraft CourseXlsx::parse(const QByteArray& bytes) noexcept
{
    XlsxWorkbook workbook = XlsxWorkbookReader::read(bytes, profile());
    return CourseImportDraft(std::move(workbook.fileHash), workbook.rows(QStringLiteral("模板信息")),
                             workbook.rows(QStringLiteral("课程")), workbook.rows(QStringLiteral("上课规则")),
                             std::move(workbook.issues));
}

QCoro::Task<CourseImportDraft> CourseXlsx::parseOnWorker(QByteArray bytes)
{
    // No temporaries inside the co_await expression: g++ 12 may destroy them twice.
    auto job = QtConcurrent::run([bytes = std::move(bytes)] { return parse(bytes); });
    co_return co_await job;
}

} // namespace velorin
