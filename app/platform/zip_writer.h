#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace velorin {

// Writes a ZIP archive in memory: the entries deflated, in the given order, names in UTF-8.
// Throws ZipError (platform/zip_reader.h) when the archive cannot be written.
QByteArray writeZip(const std::vector<std::pair<QString, QByteArray>>& entries);

} // namespace velorin
