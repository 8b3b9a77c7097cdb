#pragma once

// How a fuzz input becomes workbook bytes. The first byte picks the mode and the profile:
// bit 0 clear: the rest is the file as is (archive-level fuzzing);
// bit 0 set: the rest is a list of part texts separated by 0xFF (never valid UTF-8), stored
// under fixed part names, so that mutations reach the XML and cell logic;
// bit 1: the personal schedule profile instead of the course one.

#include "support/xlsx_builder.h"

#include <QByteArray>

namespace velorin::fuzz {

inline const char* const kPartNames[] = {
    "[Content_Types].xml",      "xl/workbook.xml",          "xl/_rels/workbook.xml.rels",
    "xl/sharedStrings.xml",     "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
    "xl/worksheets/sheet3.xml", "xl/worksheets/sheet4.xml",
};

inline QByteArray workbookBytes(const QByteArray& body, bool split)
{
    if (!split)
        return body;
    std::vector<test::RawZipEntry> entries;
    const QList<QByteArray> texts = body.split(char(0xFF));
    for (qsizetype i = 0; i < texts.size() && i < qsizetype(std::size(kPartNames)); ++i)
        entries.push_back(test::RawZipEntry{kPartNames[i], texts.at(i), false, std::nullopt, std::nullopt});
    return test::rawZip(entries);
}

inline QByteArray joinParts(const std::vector<test::ZipPart>& parts)
{
    QByteArray out;
    for (size_t i = 0; i < std::size(kPartNames); ++i) {
        if (i > 0)
            out.append(char(0xFF));
        for (const auto& [name, data] : parts) {
            if (name == QLatin1String(kPartNames[i]))
                out.append(data);
        }
    }
    return out;
}

} // namespace velorin::fuzz
