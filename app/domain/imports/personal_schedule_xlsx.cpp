/*
 * Reads a schedule workbook into a draft of meta rows, rule rows and reader issues. A shared
 * profile names the two sheets and their columns, which must match the names the import planner
 * looks up. Parsing runs directly or on Qt's thread pool, with a coroutine awaiting the result.
 */
#include "domain/imports/personal_schedule_xlsx.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace velorin {

const XlsxProfile& PersonalScheduleXlsx::profile()
{
    static const XlsxProfile profile{
        {
            {QStringLiteral("模板信息"), {QStringLiteral("key"), QStringLiteral("value")}},
            {QStringLiteral("个人安排"),
             {QStringLiteral("rule_key"), QStringLiteral("title"), QStringLiteral("weekday"),
              QStringLiteral("valid_from"), QStringLiteral("valid_until"), QStringLiteral("start_time"),
              QStringLiteral("end_time"), QStringLiteral("end_day_offset"), QStringLiteral("notes")}},
        },
        {QStringLiteral("notes")},
        {QStringLiteral("weekday"), QStringLiteral("end_day_offset")},
        QStringLiteral("此字段必须是文本；日期使用 YYYY-MM-DD 文本，编号和时间也请设为文本后重新输入。"),
        {QStringLiteral("个人安排")},
        true,
    };
    return profile;
}

PersonalScheduleImportDraft PersonalScheduleXlsx::parse(const QByteArray& bytes) noexcept
{
    XlsxWorkbook workbook = XlsxWorkbookReader::read(bytes, profile());
    return PersonalScheduleImportDraft(std::move(workbook.fileHash), workbook.rows(QStringLiteral("模板信息")),
                                       workbook.rows(QStringLiteral("个人安排")), std::move(workbook.issues));
}

// The array is taken by value and moved into the job, so the worker does not depend on the
// caller's copy staying alive.
QCoro::Task<PersonalScheduleImportDraft> PersonalScheduleXlsx::parseOnWorker(QByteArray bytes)
{
    // No temporaries inside the co_await expression: g++ 12 may destroy them twice.
    auto job = QtConcurrent::run([bytes = std::move(bytes)] { return parse(bytes); });
    co_return co_await job;
}

} // namespace velorin
