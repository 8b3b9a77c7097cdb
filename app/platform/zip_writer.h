#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <utility>
#include <vector>

namespace velorin {

// One file of an archive to write: its name inside the archive and its content.
using ZipWriterEntry = std::pair<QString, QByteArray>;

// One file already deflated for the archive, with what the archive records about it.
struct DeflatedZipEntry {
    QString name;
    QByteArrayView deflated; // raw deflate stream, inside storage
    QByteArray storage;      // shared by the entries deflated together
    qint64 size = 0;     // uncompressed length
    quint32 crc32 = 0;
    QString sha256;      // lower-case hex of the content; empty unless asked for
};

// Deflates the entries side by side on a bounded number of threads, computing each one's CRC-32
// (and SHA-256 when asked) in the same pass. The result keeps the given order. Throws ZipError.
std::vector<DeflatedZipEntry> deflateZipEntries(const std::vector<ZipWriterEntry>& entries, bool withSha256);

// Writes a ZIP archive in memory from entries deflated by deflateZipEntries: one deflated entry
// per file in the given order, UTF-8 names, Unix mode 0644, the given modification time, no
// comment, no encryption. The ZIP library copies the deflated data as it is. Throws ZipError when
// the library refuses.
QByteArray writeDeflatedZip(const std::vector<DeflatedZipEntry>& entries, const QDateTime& modified);

// The same for plain content: deflateZipEntries, then the archive.
QByteArray writeZip(const std::vector<ZipWriterEntry>& entries, const QDateTime& modified);

} // namespace velorin
