#pragma once

#include "models/imports/course_import.h"
#include "platform/zip_reader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <pugixml.hpp>

#include <string_view>
#include <vector>

namespace velorin {

// The sheets and columns of one import template and how strictly its cells are read.
struct XlsxProfile {
    struct Sheet {
        QString name;
        QStringList columns; // schema order
    };
    QList<Sheet> schema;
    QStringList optionalColumns;
    QStringList numberColumns;
    QString textOnlyMessage;
    QStringList countedSheets;
    // True: an address met twice in one sheet part stops the reading even for empty cells.
    // False: only when both cells hold text.
    bool refuseEveryRepeatedAddress = false;
};

// What one reading of a workbook found.
struct XlsxWorkbook {
    QString fileHash;                        // lower-case hex SHA-256 of all the bytes
    QHash<QString, QList<ImportRow>> sheets; // the schema sheets that were read to the end
    QList<ImportIssue> issues;               // at most 100

    // Rows of a sheet, empty when it was not read.
    QList<ImportRow> rows(const QString& sheet) const { return sheets.value(sheet); }
};

// Strict reader of plain, values-only .xlsx workbooks. Every function is pure and thread-safe.
class XlsxWorkbookReader {
public:
    static constexpr int maxIssues = 100;

    // Checks size, entry count, declared sizes and macro parts on the central directory only,
    // then reads [Content_Types].xml. Throws FormatError with a sentence for the user; bytes
    // without a ZIP directory are reported as damaged.
    static ZipReader openArchive(const QByteArray& bytes);
    // Inflates and parses one part, its name compared without ASCII case as the package format
    // does, after refusing DTDs and entities. Throws FormatError.
    static pugi::xml_document readXml(const ZipReader& archive, const QString& partName);
    // Every descendant element whose name without prefix is localName, in document order.
    static std::vector<pugi::xml_node> elements(const pugi::xml_node& node, std::string_view localName);

    // Reads the profile's sheets; never throws: a failure that stops reading becomes an issue.
    static XlsxWorkbook read(const QByteArray& bytes, const XlsxProfile& profile) noexcept;
};

} // namespace velorin
