// libFuzzer target: the backup archive reader must never crash, leak or hang, and refuses only
// with its format errors, whatever the bytes.
//
// The first byte picks the mode: bit 0 clear, the rest is the archive as it is; bit 0 set, the
// rest is a list of texts separated by 0xFF (never valid UTF-8), written by the program's ZIP
// writer under "manifest.json", "database.sqlite" and attachment names, so that mutations reach
// the manifest rules and the checksums.

#include "data/backup/backup_schema.h"
#include "data/backup/local_backup_archive.h"
#include "models/workspace/space_schema.h"
#include "platform/errors.h"
#include "platform/zip_writer.h"

#include <cstddef>
#include <cstdint>

namespace {

QByteArray archiveBytes(const QByteArray& body, bool split)
{
    if (!split)
        return body;
    std::vector<velorin::ZipWriterEntry> entries;
    const QList<QByteArray> texts = body.split(char(0xFF));
    for (qsizetype i = 0; i < texts.size() && i < 6; ++i) {
        QString name = i == 0 ? QStringLiteral("manifest.json")
                     : i == 1 ? QStringLiteral("database.sqlite")
                              : QStringLiteral("attachments/a%1.png").arg(i);
        entries.emplace_back(name, texts.at(i));
    }
    try {
        return velorin::writeZip(entries, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    } catch (...) {
        return QByteArray();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4 * 1024 * 1024)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QByteArray bytes = archiveBytes(body, data[0] & 1);
    try {
        const auto archive = velorin::LocalBackupArchive::decode(bytes);
        if (archive.byteLength() != bytes.size() || archive.schemaVersion() < velorin::kOldestBackupSchemaVersion ||
            archive.schemaVersion() > velorin::kSpaceSchemaVersion)
            __builtin_trap();
    } catch (const velorin::FormatError&) {
    } catch (...) {
        __builtin_trap();
    }
    return 0;
}
