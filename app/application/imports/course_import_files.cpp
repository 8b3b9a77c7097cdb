/*
 * Lets the user pick a filled timetable workbook, and saves the bundled template filled in for one
 * semester. Saving loads the asset, rewrites some of its cells in memory and hands the finished
 * bytes to the exporter. The rewritten sheets gather in one map, from which the archive is packed
 * again at the end.
 */
#include "application/imports/course_import_files.h"

#include "application/imports/import_file_picking.h"
#include "application/imports/template_cells.h"
#include "domain/imports/course_xlsx.h"
#include "platform/errors.h"

#include <algorithm>

namespace velorin {

const QString& CourseImportFiles::assetPath()
{
    static const QString path = QStringLiteral(":/velorin/docs/Velorin-课表导入模板-v1.xlsx");
    return path;
}

const QString& CourseImportFiles::suggestedName()
{
    static const QString name = QStringLiteral("Velorin-课表导入模板.xlsx");
    return name;
}

QList<FileTypeGroup> CourseImportFiles::fileTypes()
{
    return {{QStringLiteral("Excel 课表"), {QStringLiteral("xlsx")},
             {QStringLiteral("org.openxmlformats.spreadsheetml.sheet")}}};
}

QCoro::Task<std::optional<PickedCourseWorkbook>> CourseImportFiles::pick() const
{
    auto picking = pickWorkbook(fileTypes(), QStringLiteral("预览课表"));
    auto picked = co_await picking;
    if (!picked)
        co_return std::nullopt;
    co_return PickedCourseWorkbook{std::move(picked->first), std::move(picked->second)};
}

QCoro::Task<bool> CourseImportFiles::saveTemplate(Semester semester, QList<SemesterPeriod> periods) const
{
    const FileOperationTicket ticket = AppFileExport::captureOperation();
    // The whole file is built before saveBytes() is called, so a missing asset or an empty period
    // list fails before any saving starts.
    QByteArray bytes = personalize(loadTemplateAsset(assetPath()), semester, periods);
    auto saving = exports_.saveBytes(std::move(bytes), AppFileExport::mimeTypeFor(QStringLiteral("template.xlsx")),
                                     suggestedName(), ticket, fileTypes());
    co_return co_await saving;
}

QByteArray CourseImportFiles::personalize(const QByteArray& bytes, const Semester& semester,
                                          const QList<SemesterPeriod>& periods)
{
    const ZipReader archive = CourseXlsx::openArchive(bytes);
    // The check has to come before numbers.first() below, which needs a list that is not empty.
    if (periods.isEmpty())
        throw FormatError(QStringLiteral("请先设置上课节次。"));
    QList<qint64> numbers;
    for (const SemesterPeriod& period : periods)
        numbers.append(period.number());
    std::sort(numbers.begin(), numbers.end());
    const qint64 first = numbers.first();
    // The example lesson covers two periods if the next number exists, else one: periods 1, 2, 3
    // give 1 to 2, while 3, 5 give 3 to 3.
    const qint64 last = numbers.contains(first + 1) ? first + 1 : first;
    // The example weeks stop at the semester's end: 16 weeks give "1-4", 2 weeks give "1-2".
    const QString weeks = semester.weekCount() > 3 ? QStringLiteral("1-4")
                                                   : QStringLiteral("1-") + QString::number(semester.weekCount());

    QHash<QString, QByteArray> parts;
    // A course asset missing one of these cells keeps the others rewritten, as saved files allow.
    TemplateCells::rewrite(archive, QStringLiteral("xl/worksheets/sheet1.xml"),
                           {{QStringLiteral("B4"), semester.name()},
                            {QStringLiteral("B5"), semester.week1Monday()},
                            {QStringLiteral("B6"), semester.timezone()}},
                           parts);
    // The variant's type decides the cell's type: first and last are integers and become number
    // cells, while weeks is a QString, so "1-4" stays text.
    TemplateCells::rewrite(archive, QStringLiteral("xl/worksheets/sheet3.xml"),
                           {{QStringLiteral("D2"), first}, {QStringLiteral("D3"), first},
                            {QStringLiteral("E2"), last}, {QStringLiteral("E3"), last},
                            {QStringLiteral("F2"), weeks}, {QStringLiteral("F3"), weeks}},
                           parts);
    return TemplateCells::write(archive, parts);
}

} // namespace velorin
