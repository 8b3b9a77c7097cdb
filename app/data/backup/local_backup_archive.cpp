/*
 * Writes backups as ZIP archives and reads them back under strict rules. encode deflates the
 * files, builds a JSON manifest from their digests, puts it in front and runs the finished bytes
 * through decodeArchive before it returns them. Reading has two layers: readEntries checks the
 * container and inflates each entry against its declared size and CRC-32, then decodeArchive
 * checks the manifest and compares its entry list with what was read. Refusals are FormatErrors
 * with a fixed sentence, and decodeArchive turns other standard exceptions into the general
 * "unreadable" one.
 */
#include "data/backup/local_backup_archive.h"

#include "data/backup/backup_schema.h"
#include "models/workspace/space_schema.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/raw_inflate.h"
#include "platform/zip_reader.h"
#include "platform/zip_writer.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace velorin {

namespace {

const QString kStructure = QStringLiteral("备份 ZIP 结构无效或超过安全读取限制。");
const QString kOverDeclared = QStringLiteral("备份解压内容超过声明大小。");
const QString kManifestUnsupported = QStringLiteral("备份清单格式或版本不受支持。");
const QString kMissingList = QStringLiteral("备份缺失附件清单无效。");
const QString kNoZone = QStringLiteral("备份时间缺少 UTC 时区。");
const QString kBadTime = QStringLiteral("备份时间格式无效。");
const QString kBadCounts = QStringLiteral("备份记录数量无效。");
const QString kTableSet = QStringLiteral("备份数据表清单不完整。");
const QString kBadEntries = QStringLiteral("备份文件清单包含无效或重复的记录。");
const QString kChecksum = QStringLiteral("备份内容缺失或校验值不匹配，文件可能已损坏。");
const QString kListMismatch = QStringLiteral("备份文件清单与压缩包内容不一致。");
const QString kUnreadable = QStringLiteral("无法读取备份文件，格式错误或文件已损坏。");
const QString kBadName = QStringLiteral("备份中的文件名不是有效的 UTF-8 文本。");
const QString kBadManifestText = QStringLiteral("备份清单不是有效的 UTF-8 文本。");

// decodeArchive refuses a manifest with any other string here, so changing it makes existing
// backups unreadable.
const QString kFormat = QStringLiteral("velorin-local-backup");
// Goes into the manifest for information: decodeArchive only wants a string of at most 40
// characters and compares it with nothing.
const QString kAppVersion = QStringLiteral("0.18.0+26");

[[noreturn]] void structure() { throw FormatError(kStructure); }

// ZIP stores numbers little-endian, so the bytes 50 4b give 0x4b50 on any host. There is no bounds
// check: the caller must have made sure that both bytes lie inside the array.
quint16 u16(const QByteArray& b, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return quint16(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned 32 bits before the shift, since a byte promoted to int and
// shifted by 24 could reach the sign bit. As with u16, the caller vouches for the four bytes.
quint32 u32(const QByteArray& b, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

QString strictUtf8(QByteArrayView bytes, const QString& error)
{
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back for a next chunk and hasError would not report it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(error);
    return text;
}

// A directory record that has been matched with its local header. offset to end covers all the
// entry occupies, local header and data descriptor included; dataStart to dataEnd covers only the
// stored or deflated bytes. All four are positions in the archive.
struct ZipEntry {
    QString name;
    qint64 offset = 0;
    qint64 end = 0;
    quint16 method = 0;
    qint64 size = 0;
    quint32 crc = 0;
    qint64 dataStart = 0;
    qint64 dataEnd = 0;
};

// A byte sink that refuses to grow beyond the declared size. It fills its own buffer, or the
// caller's scratch buffer (at least limit long) when only a look at the content is needed.
class BoundedBytes {
public:
    // limit is the size from the ZIP directory, which readEntries has already held to limitFor, so
    // the reservation is bounded too.
    explicit BoundedBytes(qint64 limit, QByteArray* scratch = nullptr) : limit_(limit), scratch_(scratch)
    {
        if (!scratch_)
            buffer_.reserve(qsizetype(limit));
    }
    void add(QByteArrayView chunk)
    {
        // Must come before the copy: in scratch mode nothing else keeps memcpy inside the buffer.
        if (length_ + chunk.size() > limit_)
            throw FormatError(kOverDeclared);
        if (scratch_)
            std::memcpy(scratch_->data() + length_, chunk.data(), size_t(chunk.size()));
        else
            buffer_.append(chunk.data(), chunk.size());
        length_ += chunk.size();
    }
    // Points into the sink's own buffer or the shared scratch buffer, so in scratch mode the bytes
    // are good only until the next entry is read.
    QByteArrayView view() const
    {
        return scratch_ ? QByteArrayView(scratch_->constData(), length_) : QByteArrayView(buffer_);
    }
    // Copies out of the scratch buffer but moves the sink's own one out, so view must not be used
    // afterwards.
    QByteArray take() { return scratch_ ? view().toByteArray() : std::move(buffer_); }

private:
    qint64 limit_;
    QByteArray* scratch_;
    qint64 length_ = 0;
    QByteArray buffer_;
};

qint64 limitFor(const QString& name)
{
    if (name == LocalBackupArchive::kManifestName)
        return LocalBackupArchive::kMaxManifestBytes;
    if (name == LocalBackupArchive::kDatabaseName)
        return LocalBackupArchive::kMaxDatabaseBytes;
    // readEntries has refused other names by the time it asks, so what is left is an attachment.
    return LocalBackupArchive::kMaxAttachmentBytes;
}

QString isoUtc(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs); // "…T…:…:….mmmZ"
}

// ISO-8601 with a required time-zone designator; the instant in UTC milliseconds.
qint64 parseCreatedAt(const QString& text)
{
    // Group 1 is the local date and time, 2 the fraction's digits without the dot, 3 the zone. The
    // zone is optional in the pattern so that a time without one gets its own sentence below.
    static const QRegularExpression shape(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(?::\\d{2}(?:\\.(\\d{1,9}))?)?)(Z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const auto match = shape.match(text);
    if (!match.hasMatch())
        throw FormatError(kBadTime);
    if (match.capturedLength(3) == 0)
        throw FormatError(kNoZone);
    QString local = match.captured(1);
    const QString fraction = match.captured(2);
    // Cuts or pads the fraction to three digits: .5 becomes .500 and .123456 becomes .123. Only
    // the digits are cut off, so the dot stays in place.
    if (!fraction.isEmpty()) // milliseconds are what the program keeps
        local = local.left(local.size() - fraction.size()) + QString(fraction + QStringLiteral("00")).left(3);
    // Brings the short zone forms to hours and minutes with a colon: both +08 and +0800 become
    // +08:00. Z and the full form pass as they are.
    QString zone = match.captured(3);
    if (zone.size() == 3)
        zone += QStringLiteral(":00");
    else if (zone.size() == 5)
        zone = zone.left(3) + QLatin1Char(':') + zone.mid(3);
    // The pattern only counts digits; a month 13 or an hour 25 is caught here.
    const QDateTime parsed = QDateTime::fromString(local + zone, Qt::ISODateWithMs);
    if (!parsed.isValid())
        throw FormatError(kBadTime);
    return parsed.toMSecsSinceEpoch();
}

} // namespace

bool LocalBackupArchive::isAttachmentPath(const QString& name)
{
    // Allows one folder level, an id of letters, digits and hyphens, and one lower-case extension:
    // attachments/a1.png passes, attachments/a1.PNG and attachments/x/a1.png do not.
    static const QRegularExpression pattern(
        QStringLiteral("^attachments/[a-zA-Z0-9-]+\\.[a-z0-9]+$"));
    return pattern.match(name).hasMatch();
}

QStringList LocalBackupArchive::tableNames(int schemaVersion)
{
    return BackupSchemas::current().tableNames(schemaVersion);
}

// Applies the container rules only: the manifest is returned unparsed among the files, and
// exceptions from the inflater come out as they are.
BackupFileList LocalBackupArchive::readZip(const QByteArray& archive)
{
    BackupFileList files;
    for (ReadEntry& entry : readEntries(archive, true))
        files.emplace_back(std::move(entry.name), std::move(entry.content));
    return files;
}

// Works in four steps: the end record, each directory record with its local header, the layout as
// a whole, then the content. Every declared size is bounded before the first byte is inflated. An
// entry that is kept comes back with its content and an empty sha256, one that is only checked
// with its sha256 and empty content.
std::vector<LocalBackupArchive::ReadEntry> LocalBackupArchive::readEntries(const QByteArray& archive,
                                                                           bool keepContent)
{
    const qint64 length = archive.size();
    if (length < kMinArchiveBytes || length > kMaxArchiveBytes)
        structure();
    // The end record has to be the last 22 bytes, so there is no search for it. That rules out an
    // archive comment, whose length field must be zero, and so must both disk numbers.
    const qint64 eocd = length - 22;
    if (u32(archive, eocd) != 0x06054b50 || u16(archive, eocd + 4) != 0 || u16(archive, eocd + 6) != 0
        || u16(archive, eocd + 20) != 0)
        structure();
    // The manifest and the database make two the minimum, and kMaxEntries is those two plus
    // kMaxAttachments. The count for this disk and the overall count must agree.
    const int count = u16(archive, eocd + 10);
    if (count < 2 || count > kMaxEntries || count != u16(archive, eocd + 8))
        structure();
    // The directory must end exactly where the end record begins. Both 32-bit fields are widened
    // to 64 bits, so their sum cannot wrap.
    const qint64 directorySize = u32(archive, eocd + 12);
    const qint64 directory = u32(archive, eocd + 16);
    if (directory + directorySize != eocd)
        structure();

    std::vector<ZipEntry> entries;
    entries.reserve(size_t(count));
    QSet<QString> seen;
    qint64 total = 0;
    qint64 at = directory;
    for (int i = 0; i < count; ++i) {
        // 46 bytes is the fixed part of a directory record; this check must precede the field
        // reads below.
        if (at + 46 > eocd || u32(archive, at) != 0x02014b50)
            structure();
        // Bit 3 (sizes follow the data) and bit 11 (UTF-8 name) are the only flags allowed, so an
        // encrypted entry, marked by bit 0, is refused.
        const quint16 flags = u16(archive, at + 8);
        if (flags & ~quint16(0x0808))
            structure();
        // 0 is stored, 8 is deflated.
        const quint16 method = u16(archive, at + 10);
        if (method != 0 && method != 8)
            structure();
        const quint32 crc = u32(archive, at + 16);
        const qint64 compressed = u32(archive, at + 20);
        const qint64 size = u32(archive, at + 24);
        const int nameLength = u16(archive, at + 28);
        const int extraLength = u16(archive, at + 30);
        const int commentLength = u16(archive, at + 32);
        if (u16(archive, at + 34) != 0)
            structure();
        // The upper half of the external attributes holds the Unix mode if the writer gave one.
        // Type 0 means none and 0x8000 a regular file; a directory (0x4000) or a symbolic link
        // (0xA000) is refused.
        const quint32 fileType = (u32(archive, at + 38) >> 16) & 0xF000;
        if (fileType != 0 && fileType != 0x8000)
            structure();
        const qint64 offset = u32(archive, at + 42);
        if (nameLength < 1 || nameLength > 128)
            structure();
        // Checked before the name is taken, because the view below covers nameLength bytes behind
        // the fixed part.
        const qint64 recordEnd = at + 46 + nameLength + extraLength + commentLength;
        if (recordEnd > eocd)
            structure();
        const QByteArrayView rawName(archive.constData() + at + 46, nameLength);
        const QString name = strictUtf8(rawName, kBadName);
        if (name != kManifestName && name != kDatabaseName && !isAttachmentPath(name))
            structure();
        // decodeArchive looks files up by name and takes the first match, so a name may occur only
        // once.
        if (seen.contains(name))
            structure();
        seen.insert(name);
        // The declared size is bounded here, and BoundedBytes later holds the inflated data to it.
        if (size > limitFor(name))
            structure();
        total += size;
        if (total > kMaxTotalBytes)
            structure();

        // The local header repeats the directory's values, and a ZIP whose two descriptions differ
        // could be read in two ways. Flags, method, name length, name, checksum and sizes must
        // therefore agree.
        if (offset + 30 > directory || u32(archive, offset) != 0x04034b50
            || u16(archive, offset + 6) != flags || u16(archive, offset + 8) != method
            || u16(archive, offset + 26) != nameLength)
            structure();
        // The local extra field may differ in length from the directory's, so its own length
        // counts. A local header at 0 with the 13-byte name manifest.json and no extra field has
        // its data at 43.
        const qint64 dataStart = offset + 30 + nameLength + u16(archive, offset + 28);
        const qint64 dataEnd = dataStart + compressed;
        if (dataEnd > directory)
            structure();
        if (strictUtf8(QByteArrayView(archive.constData() + offset + 30, nameLength), kBadName) != name)
            structure();
        const quint32 localCrc = u32(archive, offset + 14);
        const qint64 localCompressed = u32(archive, offset + 18);
        const qint64 localSize = u32(archive, offset + 22);
        qint64 end = dataEnd;
        // With bit 3 set, the checksum and sizes stand in a descriptor behind the data. The local
        // header may then hold zeros in their place, but a value other than zero still has to be
        // the right one.
        if (flags & 0x0008) {
            if (dataEnd + 12 > directory)
                structure();
            qint64 descriptor = dataEnd;
            // The signature is optional. With data ending at 500, a signed descriptor has its
            // fields at 504 and the entry ends at 516; an unsigned one ends at 512.
            if (u32(archive, descriptor) == 0x08074b50)
                descriptor += 4;
            if (descriptor + 12 > directory || u32(archive, descriptor) != crc
                || u32(archive, descriptor + 4) != compressed || u32(archive, descriptor + 8) != size)
                structure();
            if ((localCrc != 0 && localCrc != crc) || (localCompressed != 0 && localCompressed != compressed)
                || (localSize != 0 && localSize != size))
                structure();
            end = descriptor + 12;
        } else if (localCrc != crc || localCompressed != compressed || localSize != size) {
            structure();
        }
        entries.push_back({name, offset, end, method, size, crc, dataStart, dataEnd});
        at = recordEnd;
    }
    // The records must fill the directory to its last byte, and both fixed names must have turned
    // up.
    if (at != eocd || !seen.contains(kManifestName) || !seen.contains(kDatabaseName))
        structure();

    // Sorted by position, the entries must run from byte 0 to the directory without gap or
    // overlap: if one covers 0 to 120 and the next 120 to 300, the directory starts at 300. The
    // sort also gives the result the order of the file, whatever the directory's order was.
    std::sort(entries.begin(), entries.end(),
              [](const ZipEntry& a, const ZipEntry& b) { return a.offset < b.offset; });
    qint64 expected = 0;
    for (const auto& entry : entries) {
        if (entry.offset != expected)
            structure();
        expected = entry.end;
    }
    if (expected != directory)
        structure();

    // Content that is only checked passes through one scratch buffer as long as the largest entry,
    // instead of a new buffer per entry; the manifest is always kept.
    QByteArray scratch;
    if (!keepContent) {
        qint64 largest = 0;
        for (const auto& entry : entries)
            largest = std::max(largest, entry.size);
        // Can stay uninitialised, since a sink's view covers only what add has written.
        scratch = QByteArray(qsizetype(largest), Qt::Uninitialized);
    }
    std::vector<ReadEntry> files;
    files.reserve(entries.size());
    for (const auto& entry : entries) {
        const bool keep = keepContent || entry.name == kManifestName;
        BoundedBytes sink(entry.size, keep ? nullptr : &scratch);
        const QByteArrayView data(archive.constData() + entry.dataStart, entry.dataEnd - entry.dataStart);
        if (entry.method == 8) {
            RawInflater inflater([&sink](QByteArrayView piece) { sink.add(piece); });
            // Goes in steps of at most 16 KiB: 40000 bytes are fed as 16384, 16384 and 7232.
            for (qsizetype from = 0; from < data.size(); from += 16384)
                inflater.feed(data.sliced(from, std::min<qsizetype>(16384, data.size() - from)));
            inflater.finish();
        } else {
            sink.add(data);
        }
        // add has refused too much content; the size comparison catches too little. content points
        // into the sink, so it must not be used once take has run.
        const QByteArrayView content = sink.view();
        if (content.size() != entry.size || crc32Of(content) != entry.crc)
            structure();
        ReadEntry read;
        read.name = entry.name;
        read.size = entry.size;
        if (keep)
            read.content = sink.take();
        else
            read.sha256 = sha256Hex(content);
        files.push_back(std::move(read));
    }
    return files;
}

// The manifest lists the files' digests, so it is made after them and still becomes the first
// entry. Missing ids are sorted, so their order in the argument has no effect on the manifest.
QByteArray LocalBackupArchive::encode(const QDateTime& createdAt, const BackupFileList& files,
                                      const QStringList& missingAttachmentIds,
                                      const BackupTableCounts& tables)
{
    QStringList missing = missingAttachmentIds;
    std::sort(missing.begin(), missing.end());
    JsonArray missingJson;
    for (const auto& id : missing)
        missingJson.push_back(JsonValue(id));
    JsonObject tablesJson;
    for (const auto& [name, rows] : tables)
        tablesJson.insert(name, JsonValue(rows));
    // Every file is deflated, with its CRC-32 and SHA-256, in one pass before the manifest that
    // lists the digests is built.
    std::vector<DeflatedZipEntry> entries(1);
    // Slot 0 stays empty for the manifest and the deflated files are appended from slot 1: a
    // database and two attachments make four slots.
    try {
        std::vector<DeflatedZipEntry> deflated = deflateZipEntries(files, true);
        std::move(deflated.begin(), deflated.end(), std::back_inserter(entries));
    } catch (const ZipError&) {
        throw FormatError(kStructure);
    }
    JsonArray entriesJson;
    // Starts behind the empty slot, as a manifest cannot hold its own digest. size and sha256
    // describe the content before deflating, which is what decodeArchive compares.
    for (auto it = entries.begin() + 1; it != entries.end(); ++it)
        entriesJson.push_back(JsonValue(JsonObject{{QStringLiteral("path"), JsonValue(it->name)},
                                                   {QStringLiteral("size"), JsonValue(it->size)},
                                                   {QStringLiteral("sha256"), JsonValue(it->sha256)}}));
    // Names and types must match what decodeArchive asks for; it accepts version 1 and nothing
    // else.
    const JsonObject manifest{
        {QStringLiteral("format"), JsonValue(kFormat)},
        {QStringLiteral("version"), JsonValue(1)},
        {QStringLiteral("app_version"), JsonValue(kAppVersion)},
        {QStringLiteral("schema_version"), JsonValue(kSpaceSchemaVersion)},
        {QStringLiteral("missing_attachment_ids"), JsonValue(std::move(missingJson))},
        {QStringLiteral("created_at"), JsonValue(isoUtc(createdAt))},
        {QStringLiteral("tables"), JsonValue(std::move(tablesJson))},
        {QStringLiteral("entries"), JsonValue(std::move(entriesJson))},
    };
    QByteArray zip;
    try {
        entries.front() = std::move(deflateZipEntries({{kManifestName, JsonValue(manifest).toUtf8()}}, false).front());
        zip = writeDeflatedZip(entries, createdAt);
    } catch (const ZipError&) {
        throw FormatError(kStructure);
    }
    decodeArchive(zip, false); // the writer's output must pass the reader's rules
    return zip;
}

LocalBackupArchive LocalBackupArchive::decode(const QByteArray& archive) { return decodeArchive(archive, true); }

// Fills result as the manifest's fields pass their checks; a failure drops it with the exception,
// so the caller gets a complete archive or none. Table counts and missing ids are checked here for
// their form only. Whether they agree with the database is found out by checkArchive in the
// service.
LocalBackupArchive LocalBackupArchive::decodeArchive(const QByteArray& archive, bool keepFiles)
{
    try {
        std::vector<ReadEntry> files = readEntries(archive, keepFiles);
        QByteArray manifestBytes;
        // The manifest does not list itself, so it leaves files before the two are compared.
        // readEntries guarantees exactly one, and erase invalidates the iterator, hence the break.
        for (auto it = files.begin(); it != files.end(); ++it) {
            if (it->name == kManifestName) {
                manifestBytes = std::move(it->content);
                files.erase(it);
                break;
            }
        }
        const JsonValue manifest =
            JsonValue::parse(strictUtf8(manifestBytes, kBadManifestText));
        if (!manifest.isObject())
            throw FormatError(kManifestUnsupported);
        const JsonObject& object = manifest.toObject();
        const JsonValue format = object.value(QStringLiteral("format"));
        const JsonValue version = object.value(QStringLiteral("version"));
        if (!format.isString() || format.toString() != kFormat || !version.isInteger()
            || version.toInteger() != 1)
            throw FormatError(kManifestUnsupported);
        const JsonValue schema = object.value(QStringLiteral("schema_version"));
        if (!schema.isInteger() || schema.toInteger() < kOldestBackupSchemaVersion
            || schema.toInteger() > kSpaceSchemaVersion)
            throw FormatError(kManifestUnsupported);
        // The range check above makes this narrowing lossless.
        const int schemaVersion = int(schema.toInteger());
        const JsonValue appVersion = object.value(QStringLiteral("app_version"));
        const JsonValue created = object.value(QStringLiteral("created_at"));
        const JsonValue tables = object.value(QStringLiteral("tables"));
        const JsonValue entries = object.value(QStringLiteral("entries"));
        if (!appVersion.isString() || appVersion.toString().size() > 40 || !created.isString()
            || !tables.isObject() || !entries.isArray())
            throw FormatError(kManifestUnsupported);

        LocalBackupArchive result;
        result.schemaVersion_ = schemaVersion;
        // From schema 16 on the list is required. For an older backup the field is ignored and the
        // set stays empty, so checkArchive then accepts only a database with no missing
        // attachment.
        if (schemaVersion >= 16) {
            const JsonValue missing = object.value(QStringLiteral("missing_attachment_ids"));
            if (!missing.isArray() || missing.toArray().size() > kMaxAttachments)
                throw FormatError(kMissingList);
            for (const auto& id : missing.toArray()) {
                if (!id.isString() || id.toString().isEmpty() || id.toString().size() > 128
                    || result.missing_.contains(id.toString()))
                    throw FormatError(kMissingList);
                result.missing_.insert(id.toString());
            }
        }
        result.createdAt_ = parseCreatedAt(created.toString());

        QSet<QString> tableKeys;
        // Keeps the order in which the JSON object yields its members; sameCounts compares by
        // name, so that order does not matter.
        for (const auto& [name, count] : tables.toObject()) {
            if (!count.isInteger() || count.toInteger() < 0)
                throw FormatError(kBadCounts);
            tableKeys.insert(name);
            result.tables_.emplace_back(name, count.toInteger());
        }
        const QStringList expectedTables = tableNames(schemaVersion);
        // Compared as sets, so a table too many is refused just like one too few.
        if (tableKeys != QSet<QString>(expectedTables.begin(), expectedTables.end()))
            throw FormatError(kTableSet);

        // The match is made in both directions: the loop refuses a listed path without a file, and
        // the set comparison after it refuses a file that is not listed.
        QSet<QString> listed;
        for (const auto& item : entries.toArray()) {
            if (!item.isObject())
                throw FormatError(kBadEntries);
            const JsonObject& entry = item.toObject();
            const JsonValue path = entry.value(QStringLiteral("path"));
            const JsonValue size = entry.value(QStringLiteral("size"));
            const JsonValue sha = entry.value(QStringLiteral("sha256"));
            if (!path.isString() || !size.isInteger() || !sha.isString() || listed.contains(path.toString()))
                throw FormatError(kBadEntries);
            listed.insert(path.toString());
            const auto file = std::find_if(files.begin(), files.end(),
                                           [&](const ReadEntry& f) { return f.name == path.toString(); });
            // The digest is computed now from the kept content, or was computed by readEntries
            // before the content was dropped. The hex text is compared exactly, letter case
            // included.
            if (file == files.end() || file->size != size.toInteger()
                || (keepFiles ? sha256Hex(file->content) : file->sha256) != sha.toString())
                throw FormatError(kChecksum);
        }
        QSet<QString> present;
        for (const auto& file : files)
            present.insert(file.name);
        if (listed != present || !present.contains(kDatabaseName))
            throw FormatError(kListMismatch);

        // Moves names and contents out of files, so it has to follow their last use in the checks.
        if (keepFiles) {
            result.files_.reserve(files.size());
            for (ReadEntry& file : files)
                result.files_.emplace_back(std::move(file.name), std::move(file.content));
        }
        result.byteLength_ = archive.size();
        return result;
    } catch (const FormatError&) {
        // Passed on first, so that the specific sentence is not replaced by the general one below.
        throw;
    } catch (const std::exception&) {
        throw FormatError(kUnreadable);
    }
}

} // namespace velorin
