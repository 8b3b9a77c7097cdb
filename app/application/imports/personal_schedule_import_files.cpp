/*
 * Lets the user pick a filled personal schedule workbook, and saves the bundled template with a
 * time zone and example dates filled in. Saving works on bytes in memory: the asset is loaded, its
 * cells are rewritten and the archive is packed again before the exporter gets it.
 */
#include "application/imports/personal_schedule_import_files.h"

#include "application/imports/import_file_picking.h"
#include "application/imports/template_cells.h"
#include "domain/academic/school_time.h"
#include "domain/imports/course_xlsx.h"
#include "platform/civil_date.h"
#include "platform/errors.h"

namespace velorin {

const QString& PersonalScheduleImportFiles::assetPath()
{
    static const QString path = QStringLiteral(":/velorin/docs/Velorin-个人安排导入模板-v1.xlsx");
    return path;
}

const QString& PersonalScheduleImportFiles::suggestedName()
{
    static const QString name = QStringLiteral("Velorin-个人安排导入模板.xlsx");
    return name;
}

QList<FileTypeGroup> PersonalScheduleImportFiles::fileTypes()
{
    return {{QStringLiteral("Excel 个人安排"), {QStringLiteral("xlsx")},
             {QStringLiteral("org.openxmlformats.spreadsheetml.sheet")}}};
}

QCoro::Task<std::optional<PickedPersonalWorkbook>> PersonalScheduleImportFiles::pick() const
{
    auto picking = pickWorkbook(fileTypes(), QStringLiteral("预览个人安排"));
    auto picked = co_await picking;
    if (!picked)
        co_return std::nullopt;
    co_return PickedPersonalWorkbook{std::move(picked->first), std::move(picked->second)};
}

QCoro::Task<bool> PersonalScheduleImportFiles::saveTemplate(QString zone, qint64 now) const
{
    const FileOperationTicket ticket = AppFileExport::captureOperation();
    QByteArray bytes = personalize(loadTemplateAsset(assetPath()), zone, now);
    auto saving = exports_.saveBytes(std::move(bytes), AppFileExport::mimeTypeFor(QStringLiteral("template.xlsx")),
                                     suggestedName(), ticket, fileTypes());
    co_return co_await saving;
}

QByteArray PersonalScheduleImportFiles::personalize(const QByteArray& bytes, const QString& zone, qint64 now)
{
    // The date is read in the user's zone, since the same instant can fall on different days in
    // different zones.
    const ZonedReading today = SchoolTime::local(now, zone);
    const qint64 days = daysFromCivil(today.year, today.month, today.day);
    // With Monday as 1 and Sunday as 7 this is the first Monday after today: Wednesday adds 5
    // days, Sunday 1, and Monday itself 7, so the result is never today.
    const qint64 firstMonday = days + 8 - today.weekday;
    const QString from = dateText(civilFromDays(firstMonday));
    // 27 days after a Monday is the Sunday that closes the fourth week, both ends counted.
    const QString until = dateText(civilFromDays(firstMonday + 27));

    const ZipReader archive = CourseXlsx::openArchive(bytes);
    QHash<QString, QByteArray> parts;
    const auto rewrite = [&](const QString& part, const TemplateCells::Values& values) {
        // rewrite() counts distinct addresses found, so a smaller number than asked for means a
        // cell is missing; the template is then refused rather than saved half filled.
        if (TemplateCells::rewrite(archive, part, values, parts) != values.size())
            throw FormatError(QStringLiteral("模板结构不完整，请更新应用后重试。"));
    };
    rewrite(QStringLiteral("xl/worksheets/sheet1.xml"), {{QStringLiteral("B4"), zone}});
    // The dates are passed as strings and so become text cells, not spreadsheet date numbers.
    rewrite(QStringLiteral("xl/worksheets/sheet2.xml"),
            {{QStringLiteral("D2"), from}, {QStringLiteral("D3"), from},
             {QStringLiteral("E2"), until}, {QStringLiteral("E3"), until}});
    return TemplateCells::write(archive, parts);
}

} // namespace velorin
