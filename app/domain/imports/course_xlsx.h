#pragma once

#include "domain/imports/xlsx_workbook_reader.h"
#include "models/imports/course_import.h"

#include <QCoroTask>

namespace velorin {

// Reader of the course timetable template.
class CourseXlsx {
public:
    static const XlsxProfile& profile();

    static ZipReader openArchive(const QByteArray& bytes) { return XlsxWorkbookReader::openArchive(bytes); }
    static pugi::xml_document readXml(const ZipReader& archive, const QString& partName)
    {
        return XlsxWorkbookReader::readXml(archive, partName);
    }
    static std::vector<pugi::xml_node> elements(const pugi::xml_node& node, std::string_view localName)
    {
        return XlsxWorkbookReader::elements(node, localName);
    }

    // Never throws; everything found wrong is among the draft's issues.
    static CourseImportDraft parse(const QByteArray& bytes) noexcept;
    // The same parse on the background worker; the bytes are copied into the job.
    static QCoro::Task<CourseImportDraft> parseOnWorker(QByteArray bytes);
};

} // namespace velorin
