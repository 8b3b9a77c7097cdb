/*
 * Checks the writing and reading of backup archives from three sides. Archives from encode() are
 * decoded again, compared with their input and, where the tools are installed, read by unzip and
 * Python. Hand-made archives start out acceptable and are then bent in one respect, so that a
 * refusal can be tied to that change. Archives from writeZip are patched at byte level to reach
 * the inflating step. Refusals are mostly compared by sentence, through decodeError(), and the
 * sentence shows which stage turned the input away: container, inflating or manifest.
 */
#include "backup_zip_builder.h"

#include "data/backup/local_backup_archive.h"
#include "models/workspace/space_schema.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/zip_writer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtEndian>

#include <functional>

namespace velorin {
namespace {

using testing::buildZip;
using testing::RawArchive;
using testing::RawEntry;

// Many container rules share this sentence, so a case that expects it shows that the container was
// refused, but not by which rule.
const QString kStructure = QStringLiteral("备份 ZIP 结构无效或超过安全读取限制。");
const QString kOverDeclared = QStringLiteral("备份解压内容超过声明大小。");

QString decodeError(const QByteArray& bytes)
{
    // decode() is run for its exception alone. An error that is no FormatError escapes and fails
    // the calling test.
    try {
        LocalBackupArchive::decode(bytes);
    } catch (const FormatError& error) {
        return error.text();
    }
    return QStringLiteral("<accepted>");
}

BackupTableCounts countsFor(int schemaVersion)
{
    BackupTableCounts counts;
    qint64 n = 0;
    // Counts run 0, 1, 2, 0, 1, 2 in table order, so empty tables occur and two neighbours that
    // swapped their counts would be noticed.
    for (const auto& name : LocalBackupArchive::tableNames(schemaVersion))
        counts.emplace_back(name, n++ % 3);
    return counts;
}

// The time ends in 123 ms, so a writer or reader that dropped milliseconds would fail the
// comparison.
const QDateTime kCreated = QDateTime::fromMSecsSinceEpoch(1796558400123, Qt::UTC);

// A well-formed archive written by hand (stored entries) with a manifest the test can bend.
struct ManifestArchive {
    // Open to change after construction, since zip() turns it into JSON at the moment it is
    // called.
    JsonObject manifest;
    BackupFileList files;
    QByteArray manifestBytes; // overrides the manifest's JSON when set

    ManifestArchive(int schemaVersion = kSpaceSchemaVersion)
    {
        // The length is given because the text holds a NUL: 15 characters, the NUL and 4 more make
        // 20. That decode() accepts these bytes shows that it does not need a real database.
        files = {{LocalBackupArchive::kDatabaseName, QByteArray("SQLite format 3\0fake", 20)},
                 {QStringLiteral("attachments/a1.png"), QByteArray("png bytes")}};
        JsonArray entries;
        // Sizes and hashes are taken from files once, here. Whoever changes files afterwards has
        // to change these entries too, or the manifest no longer fits the archive.
        for (const auto& [name, bytes] : files)
            entries.push_back(JsonValue(JsonObject{{"path", JsonValue(name)},
                                                   {"size", JsonValue(qint64(bytes.size()))},
                                                   {"sha256", JsonValue(sha256Hex(bytes))}}));
        JsonObject tables;
        // The names follow the schema version, so a manifest for version 15 lists the tables of
        // version 15.
        for (const auto& [name, count] : countsFor(schemaVersion))
            tables.insert(name, JsonValue(count));
        manifest = JsonObject{{"format", "velorin-local-backup"},
                              {"version", 1},
                              {"app_version", "0.18.0+26"},
                              {"schema_version", schemaVersion},
                              {"missing_attachment_ids", JsonValue(JsonArray{JsonValue("gone-1")})},
                              {"created_at", "2026-12-17T08:00:00.123Z"},
                              {"tables", JsonValue(tables)},
                              {"entries", JsonValue(entries)}};
    }

    QByteArray zip() const
    {
        RawArchive raw;
        // The test is for null and not for empty, so manifest bytes that are set but empty would
        // still replace the JSON.
        raw.entries.push_back({"manifest.json",
                               manifestBytes.isNull() ? JsonValue(manifest).toUtf8() : manifestBytes});
        for (const auto& [name, bytes] : files)
            raw.entries.push_back({name.toUtf8(), bytes});
        return buildZip(raw);
    }
};

TEST(LocalBackupArchive, EncodedArchiveDecodesToTheSameContent)
{
    // b-2 stands before a-1, so sorting by name on either side would break the comparison with the
    // decoded files.
    const BackupFileList files = {
        {LocalBackupArchive::kDatabaseName, QByteArray(100000, 'd')},
        {QStringLiteral("attachments/b-2.pdf"), QByteArray("%PDF second")},
        {QStringLiteral("attachments/a-1.png"), QByteArray(5000, '\x89')},
    };
    const BackupTableCounts counts = countsFor(kSpaceSchemaVersion);
    // The ids go in unsorted. decode() returns them as a set, which has no order, so their sorting
    // is checked in the raw manifest below.
    const QByteArray zip = LocalBackupArchive::encode(
        kCreated, files, {QStringLiteral("z-9"), QStringLiteral("a-0")}, counts);

    const LocalBackupArchive archive = LocalBackupArchive::decode(zip);
    EXPECT_EQ(archive.schemaVersion(), kSpaceSchemaVersion);
    EXPECT_EQ(archive.createdAt(), kCreated.toMSecsSinceEpoch());
    EXPECT_EQ(archive.missingAttachmentIds(), (QSet<QString>{"z-9", "a-0"}));
    EXPECT_EQ(archive.tables(), counts);
    EXPECT_EQ(archive.files(), files); // archive order kept, bytes identical
    EXPECT_EQ(archive.byteLength(), zip.size());

    // The manifest comes first, with its keys in the documented order and the ids sorted.
    const BackupFileList raw = LocalBackupArchive::readZip(zip);
    // readZip() returns the manifest as an entry like the others, while decode() keeps it out of
    // files(). The name is asserted because the bytes are parsed as JSON next.
    ASSERT_EQ(raw.front().first, QStringLiteral("manifest.json"));
    const JsonObject manifest = JsonValue::parseUtf8(raw.front().second).toObject();
    EXPECT_EQ(manifest.keys(), (QStringList{"format", "version", "app_version", "schema_version",
                                            "missing_attachment_ids", "created_at", "tables",
                                            "entries"}));
    EXPECT_EQ(manifest.value("created_at").toString(), kCreated.toString(Qt::ISODateWithMs));
    EXPECT_TRUE(manifest.value("created_at").toString().endsWith(QStringLiteral(".123Z")));
    EXPECT_EQ(manifest.value("missing_attachment_ids"),
              JsonValue(JsonArray{JsonValue("a-0"), JsonValue("z-9")}));
    EXPECT_FALSE(raw.front().second.contains('\n')); // compact
}

// The deflated entries go into the archive as they were compressed, and standard tools read it.
TEST(LocalBackupArchive, EncodedArchiveKeepsTheDeflatedDataAndStandardToolsReadIt)
{
    QByteArray random(300000, Qt::Uninitialized);
    // The fixed seed gives the same bytes in each run. fillRange counts 32-bit words, so 300000
    // bytes are 75000 of them.
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    // Covers data that shrinks well, random data that hardly shrinks, an empty file and UTF-8
    // text. Method 8 is expected for them all, even where storing would be shorter.
    const BackupFileList files = {
        {LocalBackupArchive::kDatabaseName, QByteArray(200000, 'd') + random.left(1000)},
        {QStringLiteral("attachments/r-1.bin"), random},
        {QStringLiteral("attachments/e-2.txt"), QByteArray()},
        {QStringLiteral("attachments/t-3.md"), QByteArray("# 第一章\n").repeated(500)},
    };
    const QByteArray zip = LocalBackupArchive::encode(kCreated, files, {}, countsFor(kSpaceSchemaVersion));
    EXPECT_EQ(LocalBackupArchive::decode(zip).files(), files);

    std::vector<ZipWriterEntry> plain(files.begin(), files.end());
    // The files are deflated a second time to compare lengths and hashes. This list has no
    // manifest, so entry i of the archive belongs to deflated[i - 1].
    const std::vector<DeflatedZipEntry> deflated = deflateZipEntries(plain, true);
    // The end record closes with the 4-byte directory offset and a 2-byte comment length, so the
    // offset starts 6 bytes before the end. This holds only while the archive has no comment.
    const qint64 directory = qFromLittleEndian<quint32>(zip.constData() + zip.size() - 6);
    qint64 at = directory;
    for (int i = 0; i < 5; ++i) { // the manifest, then the files in order
        // The offsets below count from the start of a central record, so a wrong signature ends
        // the test before other bytes are taken for fields.
        ASSERT_EQ(qFromLittleEndian<quint32>(zip.constData() + at), 0x02014b50u);
        const auto flags = qFromLittleEndian<quint16>(zip.constData() + at + 8);
        const auto method = qFromLittleEndian<quint16>(zip.constData() + at + 10);
        const auto compressed = qFromLittleEndian<quint32>(zip.constData() + at + 20);
        const auto nameLength = qFromLittleEndian<quint16>(zip.constData() + at + 28);
        const auto extra = qFromLittleEndian<quint16>(zip.constData() + at + 30);
        const auto external = qFromLittleEndian<quint32>(zip.constData() + at + 38);
        // Bit 11, which marks a UTF-8 name, may be set. Another bit fails the check, such as bit 0
        // for encryption or bit 3 for a data descriptor.
        EXPECT_EQ(flags & ~0x0800, 0) << i;
        EXPECT_EQ(method, 8) << i;
        // The upper 16 bits hold the Unix mode, here a regular file with rw-r--r--.
        EXPECT_EQ(external >> 16, 0100644u) << i;
        if (i > 0) {
            EXPECT_EQ(QString::fromUtf8(zip.mid(at + 46, nameLength)), deflated[size_t(i - 1)].name);
            EXPECT_EQ(compressed, quint32(deflated[size_t(i - 1)].deflated.size())) << "recompressed " << i;
            EXPECT_EQ(deflated[size_t(i - 1)].sha256, sha256Hex(files[size_t(i - 1)].second));
        }
        // A central record is 46 fixed bytes, then name, extra field and comment. For
        // attachments/r-1.bin, with 19 characters and neither of the other two, the step is 65.
        at += 46 + nameLength + extra + qFromLittleEndian<quint16>(zip.constData() + at + 32);
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("backup.zip"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(zip);
    // Closing flushes the bytes to disk before another process opens the path.
    out.close();
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (!unzip.isEmpty()) {
        EXPECT_EQ(QProcess::execute(unzip, {QStringLiteral("-tqq"), path}), 0);
    }
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
        ? QStringLiteral("/usr/bin/python3")
        : QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!python.isEmpty()) {
        // Every entry read back and compared with the file next to it.
        for (const auto& [name, bytes] : files) {
            // Files are laid beside the archive under their base name, so attachments/r-1.bin is
            // compared with r-1.bin.expected. Base names in files must differ, or one would
            // overwrite another. The end of the loop body closes the file before Python reads it.
            QFile expected(dir.filePath(QFileInfo(name).fileName() + QStringLiteral(".expected")));
            ASSERT_TRUE(expected.open(QIODevice::WriteOnly));
            expected.write(bytes);
        }
        // A failed assertion makes Python exit with a code other than 0, which the comparison
        // below turns into a test failure.
        const QString script = QStringLiteral(
            "import sys, zipfile, os\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "assert z.namelist()[0] == 'manifest.json', z.namelist()\n"
            "for n in z.namelist()[1:]:\n"
            "    with open(os.path.join(os.path.dirname(sys.argv[1]), os.path.basename(n) + '.expected'), 'rb') as f:\n"
            "        assert z.read(n) == f.read(), n\n");
        EXPECT_EQ(QProcess::execute(python, {QStringLiteral("-c"), script, path}), 0);
    }
    // The skip is decided last, so the header checks above have run in either case, and one of the
    // two tools is enough to avoid it.
    if (unzip.isEmpty() && python.isEmpty())
        GTEST_SKIP() << "neither unzip nor python3 is installed";
}

TEST(LocalBackupArchive, ArchiveWithoutAttachmentsIsAccepted)
{
    const QByteArray zip = LocalBackupArchive::encode(kCreated, {{LocalBackupArchive::kDatabaseName, QByteArray("db")}},
                                                      {}, countsFor(kSpaceSchemaVersion));
    EXPECT_EQ(LocalBackupArchive::decode(zip).files().size(), 1u);
}

TEST(LocalBackupArchive, EncodeRefusesWhatItsOwnReaderRefuses)
{
    // A second folder level is no managed path: nothing is returned.
    try {
        // The bad name is reported while the backup is being written, with the sentence its reader
        // would give.
        LocalBackupArchive::encode(kCreated,
                                   {{LocalBackupArchive::kDatabaseName, QByteArray("db")},
                                    {QStringLiteral("attachments/x/a.png"), QByteArray("x")}},
                                   {}, countsFor(kSpaceSchemaVersion));
        FAIL() << "accepted";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.text(), kStructure);
    }
}

// Container rules, each on an otherwise valid hand-made archive.
TEST(LocalBackupArchive, StructuralViolationsAreRefused)
{
    const ManifestArchive good;
    // The unbent archive has to pass first, otherwise the refusals below could come from the
    // builder's own output.
    ASSERT_EQ(decodeError(good.zip()), QStringLiteral("<accepted>"));

    struct Case {
        const char* what;
        std::function<void(RawArchive&)> bend;
        QString expected;
    };
    // Bends change the archive they are given, so a case starts from a fresh one. entries[0] is
    // the manifest, entries[1] the database and entries[2] the attachment, which holds 9 bytes.
    const auto rawOf = [&good] {
        RawArchive raw;
        raw.entries.push_back({"manifest.json", JsonValue(good.manifest).toUtf8()});
        for (const auto& [name, bytes] : good.files)
            raw.entries.push_back({name.toUtf8(), bytes});
        return raw;
    };
    // The two size lies end differently. A claim of 100 is not reached by the 9 stored bytes and
    // gives the structure sentence, while a claim of 3 is exceeded and gives the other one. A
    // renamed entry no longer fits the manifest's list either, yet the structure sentence is
    // expected, so the container is judged before the manifest. Fields left unset are computed
    // from the data and stay true.
    const std::vector<Case> cases = {
        {"byte after end record", [](RawArchive& a) { a.trailing = "x"; }, kStructure},
        {"archive comment", [](RawArchive& a) { a.comment = "hi"; }, kStructure},
        {"wrong CRC", [](RawArchive& a) { a.entries[2].crc = 0x12345678; }, kStructure},
        {"declared size larger than content", [](RawArchive& a) { a.entries[2].size = 100; },
         kStructure},
        {"declared size smaller than stored content", [](RawArchive& a) { a.entries[2].size = 3; },
         kOverDeclared},
        {"duplicate name",
         [](RawArchive& a) { a.entries.push_back({"attachments/a1.png", "again"}); }, kStructure},
        {"traversal name",
         [](RawArchive& a) { a.entries[2].name = "attachments/../../etc/passwd"; }, kStructure},
        {"absolute name", [](RawArchive& a) { a.entries[2].name = "/tmp/a1.png"; }, kStructure},
        {"upper-case extension", [](RawArchive& a) { a.entries[2].name = "attachments/a1.PNG"; },
         kStructure},
        {"capitalised folder", [](RawArchive& a) { a.entries[2].name = "Attachments/a1.png"; },
         kStructure},
        {"second folder level", [](RawArchive& a) { a.entries[2].name = "attachments/x/a1.png"; },
         kStructure},
        {"other top-level name", [](RawArchive& a) { a.entries[2].name = "notes.txt"; },
         kStructure},
        {"symbolic link",
         [](RawArchive& a) { a.entries[2].externalAttributes = quint32(0120777) << 16; },
         kStructure},
        {"encryption flag", [](RawArchive& a) { a.entries[2].flags = 0x0001; }, kStructure},
        {"local name differs",
         [](RawArchive& a) { a.entries[2].localName = "attachments/a2.png"; }, kStructure},
        {"gap of foreign bytes", [](RawArchive& a) { a.entries[2].gapBefore = "junk"; },
         kStructure},
        {"no database", [](RawArchive& a) { a.entries.erase(a.entries.begin() + 1); }, kStructure},
        {"entry count lie", [](RawArchive& a) { a.countOverride = 2; }, kStructure},
        {"attachment over its limit",
         [](RawArchive& a) { a.entries[2].size = quint32(LocalBackupArchive::kMaxAttachmentBytes + 1); },
         kStructure},
    };
    for (const auto& c : cases) {
        RawArchive raw = rawOf();
        c.bend(raw);
        EXPECT_EQ(decodeError(buildZip(raw)), c.expected) << c.what;
    }

    RawArchive reversed = rawOf();
    // Only the directory records change places. Each carries the offset of its own entry, so the
    // reader can still find the files.
    reversed.reverseDirectory = true;
    EXPECT_EQ(decodeError(buildZip(reversed)), QStringLiteral("<accepted>"))
        << "directory order differing from file order";
}

TEST(LocalBackupArchive, TruncatedArchivesAreRefusedAtEveryLength)
{
    const QByteArray zip = LocalBackupArchive::encode(kCreated,
                                                      {{LocalBackupArchive::kDatabaseName, QByteArray(3000, 'd')},
                                                       {QStringLiteral("attachments/a.txt"), QByteArray("text")}},
                                                      {}, countsFor(kSpaceSchemaVersion));
    // Lengths are tried in steps of 7, starting with empty input. cut stays below the full size,
    // so the complete archive, which would be accepted, is not among them. Each prefix has lost at
    // least the last byte of the end record.
    for (qsizetype cut = 0; cut < zip.size(); cut += 7)
        EXPECT_EQ(decodeError(zip.left(cut)), kStructure) << cut;
}

// Overwrites a 32-bit field of every header that names the entry, central and local alike.
void patchSize(QByteArray& zip, const QByteArray& name, quint32 size)
{
    // A hit is judged by what stands before it: the name begins 46 bytes into a central record and
    // 30 bytes into a local header, and the uncompressed size lies at 24 and 22. Hits with neither
    // signature are passed over, and the bounds keep the offsets from going negative. Both copies
    // are changed, so the two headers go on agreeing.
    for (qsizetype at = 0; (at = zip.indexOf(name, at)) >= 0; at += name.size()) {
        if (at >= 46 && zip.mid(at - 46, 4) == QByteArray("PK\x01\x02", 4))
            qToLittleEndian(size, zip.data() + at - 46 + 24);
        else if (at >= 30 && zip.mid(at - 30, 4) == QByteArray("PK\x03\x04", 4))
            qToLittleEndian(size, zip.data() + at - 30 + 22);
    }
}

TEST(LocalBackupArchive, ZipBombStopsAtTheDeclaredSize)
{
    // 20 MiB of zeros deflate to a few KiB; the headers claim 1000 bytes.
    const QByteArray payload(LocalBackupArchive::kMaxAttachmentBytes, '\0');
    // An empty object is no acceptable manifest, so the over-declared sentence shows that
    // inflating comes before the manifest is judged. The payload is exactly as long as an
    // attachment may be, so the attachment limit is not what refuses it.
    QByteArray zip = writeZip({{"manifest.json", "{}"},
                               {"database.sqlite", "db"},
                               {"attachments/bomb.bin", payload}},
                              kCreated);
    // Makes sure that the payload really was compressed, since the case depends on a small archive
    // that unpacks to far more.
    ASSERT_LT(zip.size(), 100000);
    patchSize(zip, "attachments/bomb.bin", 1000);
    EXPECT_EQ(decodeError(zip), kOverDeclared);
}

TEST(LocalBackupArchive, BrokenDeflateStreamIsRefused)
{
    QByteArray zip = writeZip({{"manifest.json", "{}"},
                               {"database.sqlite", QByteArray(4000, 'q')}},
                              kCreated);
    // The first hit is in the local header, as the directory stands at the end. The name has 15
    // characters, and the data follows it directly as long as that header has no extra field.
    const qsizetype at = zip.indexOf("database.sqlite") + 15; // first compressed byte
    // Deflate reads the lowest bits first, so 0xff means a last block of type 3, which the format
    // reserves. The sentence is left open, and a refusal with another text passes too.
    zip[at] = char(0xff); // reserved block type
    EXPECT_NE(decodeError(zip), QStringLiteral("<accepted>"));
}

TEST(LocalBackupArchive, ManifestViolationsAreRefusedWithTheirSentences)
{
    struct Case {
        const char* what;
        // Chooses the tables the manifest starts with and the version it declares, and with that
        // the rules it is held to.
        int schema;
        std::function<void(ManifestArchive&)> bend;
        QString expected;
    };
    const QString unsupported = QStringLiteral("备份清单格式或版本不受支持。");
    const QString missingList = QStringLiteral("备份缺失附件清单无效。");
    const QString tableSet = QStringLiteral("备份数据表清单不完整。");
    const QString badEntries = QStringLiteral("备份文件清单包含无效或重复的记录。");
    const QString checksum = QStringLiteral("备份内容缺失或校验值不匹配，文件可能已损坏。");
    const QString mismatch = QStringLiteral("备份文件清单与压缩包内容不一致。");
    // The list is returned by value, so a case changes a copy and has to insert it into the
    // manifest again for the change to count.
    const auto entriesOf = [](ManifestArchive& a) {
        return a.manifest.value("entries").toArray();
    };
    // Some cases mark the version at which a rule begins: the list of missing ids may be absent at
    // 15 but not at 16, and cloud_sync_resolutions cannot be left out at 17.
    const std::vector<Case> cases = {
        {"valid", kSpaceSchemaVersion, [](ManifestArchive&) {}, "<accepted>"},
        {"not an object", kSpaceSchemaVersion, [](ManifestArchive& a) { a.manifestBytes = "[1]"; }, unsupported},
        {"other format", kSpaceSchemaVersion, [](ManifestArchive& a) { a.manifest.insert("format", "zip"); },
         unsupported},
        {"newer manifest version", kSpaceSchemaVersion, [](ManifestArchive& a) { a.manifest.insert("version", 2); },
         unsupported},
        {"newer schema", kSpaceSchemaVersion,
         [](ManifestArchive& a) { a.manifest.insert("schema_version", kSpaceSchemaVersion + 1); }, unsupported},
        {"long app version", kSpaceSchemaVersion,
         [](ManifestArchive& a) { a.manifest.insert("app_version", QString(41, 'x')); }, unsupported},
        {"entries not a list", kSpaceSchemaVersion, [](ManifestArchive& a) { a.manifest.insert("entries", 3); },
         unsupported},
        {"schema 15 without missing ids", 15,
         [](ManifestArchive& a) { a.manifest.remove("missing_attachment_ids"); }, "<accepted>"},
        {"schema 16 without missing ids", 16,
         [](ManifestArchive& a) { a.manifest.remove("missing_attachment_ids"); }, missingList},
        {"repeated missing id", kSpaceSchemaVersion,
         [](ManifestArchive& a) {
             a.manifest.insert("missing_attachment_ids", JsonValue(JsonArray{"x", "x"}));
         },
         missingList},
        {"empty missing id", kSpaceSchemaVersion,
         [](ManifestArchive& a) { a.manifest.insert("missing_attachment_ids", JsonValue(JsonArray{""})); },
         missingList},
        {"time without zone", kSpaceSchemaVersion,
         [](ManifestArchive& a) { a.manifest.insert("created_at", "2026-12-17T08:00:00.123"); },
         QStringLiteral("备份时间缺少 UTC 时区。")},
        {"negative count", kSpaceSchemaVersion,
         [](ManifestArchive& a) {
             JsonObject tables = a.manifest.value("tables").toObject();
             // The set of tables stays complete and the value is still a number, so the refusal is
             // about its sign.
             tables.insert("tasks", -1);
             a.manifest.insert("tables", JsonValue(tables));
         },
         QStringLiteral("备份记录数量无效。")},
        {"schema 16 without resolutions table", 16, [](ManifestArchive&) {}, "<accepted>"},
        {"schema 17 without resolutions table", 17,
         [](ManifestArchive& a) {
             JsonObject tables = a.manifest.value("tables").toObject();
             tables.remove("cloud_sync_resolutions");
             a.manifest.insert("tables", JsonValue(tables));
         },
         tableSet},
        {"foreign table", kSpaceSchemaVersion,
         [](ManifestArchive& a) {
             JsonObject tables = a.manifest.value("tables").toObject();
             // The known tables are all still there, so a surplus name is enough for the refusal,
             // even with a count of 0.
             tables.insert("evil", 0);
             a.manifest.insert("tables", JsonValue(tables));
         },
         tableSet},
        {"repeated entry", kSpaceSchemaVersion,
         [&](ManifestArchive& a) {
             JsonArray entries = entriesOf(a);
             // The copied entry is the attachment's, with a true size and hash, so the repeated
             // path is what gets refused.
             entries.push_back(entries.back());
             a.manifest.insert("entries", JsonValue(entries));
         },
         badEntries},
        {"entry size as text", kSpaceSchemaVersion,
         [&](ManifestArchive& a) {
             JsonArray entries = entriesOf(a);
             JsonObject first = entries[0].toObject();
             // 20 is the true size of the database entry, so the type is refused here and not the
             // value.
             first.insert("size", "20");
             entries[0] = JsonValue(first);
             a.manifest.insert("entries", JsonValue(entries));
         },
         badEntries},
        {"wrong SHA-256", kSpaceSchemaVersion,
         [&](ManifestArchive& a) {
             JsonArray entries = entriesOf(a);
             JsonObject last = entries[1].toObject();
             // The hash is well formed but belongs to other bytes, so it fails when compared with
             // the content and not by its form.
             last.insert("sha256", sha256Hex("other"));
             entries[1] = JsonValue(last);
             a.manifest.insert("entries", JsonValue(entries));
         },
         checksum},
        {"unlisted attachment", kSpaceSchemaVersion,
         [&](ManifestArchive& a) {
             JsonArray entries = entriesOf(a);
             // Drops the attachment from the list while the ZIP still holds it. What remains is
             // correct, so the difference between the two is the cause.
             entries.pop_back();
             a.manifest.insert("entries", JsonValue(entries));
         },
         mismatch},
    };
    for (const auto& c : cases) {
        // Built anew because bend() changes it. The bend has to come before zip(), which reads the
        // manifest at that moment.
        ManifestArchive archive(c.schema);
        if (c.schema == 15) { // the resolutions and sync-state tables are not part of version 15
            ASSERT_EQ(archive.manifest.value("tables").toObject().size(), 22);
        }
        c.bend(archive);
        EXPECT_EQ(decodeError(archive.zip()), c.expected) << c.what;
    }
}

TEST(LocalBackupArchive, CreationTimeWithOffsetIsReadAsUtc)
{
    ManifestArchive archive;
    // 16:00 at +08:00 is 08:00 UTC on the same day. The fraction .123456 is cut to 123 ms, the
    // precision in which createdAt() is compared.
    archive.manifest.insert("created_at", "2026-12-17T16:00:00.123456+08:00");
    EXPECT_EQ(LocalBackupArchive::decode(archive.zip()).createdAt(),
              QDateTime(QDate(2026, 12, 17), QTime(8, 0, 0, 123), Qt::UTC).toMSecsSinceEpoch());
}

} // namespace
} // namespace velorin
