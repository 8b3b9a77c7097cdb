#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <utility>
#include <vector>

namespace velorin {

// One file of an archive to write: its name inside the archive and its content.
using ZipWriterEntry = std::pair<QString, QByteArray>;

// Writes a ZIP archive in memory: one deflated entry per file in the given order, UTF-8 names,
// Unix mode 0644, the given modification time, no comment, no encryption. Throws ZipError when
// the library refuses.
QByteArray writeZip(const std::vector<ZipWriterEntry>& entries, const QDateTime& modified);

} // namespace velorin
