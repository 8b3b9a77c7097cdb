// The archive and part checks of the workbook reader: limits on the central directory, lying
// sizes, macros, DTDs, damaged bytes. Each input ends in exactly one file issue, or none.

#include "domain/imports/course_xlsx.h"
#include "import_fixtures.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace velorin;
using namespace velorin::test;

namespace {

// For the size of the file itself, before anything is unpacked.
const QString kTooBig = QStringLiteral("文件超过 10 MB，请拆分后导入。");
// Covers both limits on the archive's directory: the sum of the declared sizes and the number of
// entries.
const QString kInflatedTooBig = QStringLiteral("解压后的文件过大，请使用精简模板。");
const QString kMacro = QStringLiteral("不支持宏文件。");
const QString kEntities = QStringLiteral("不支持含外部实体的 XML。");

// Turns the builder's parts into entries whose fields can be falsified one by one. Declared size
// and checksum stay unset, which leaves the true values in force until a case overrides them. With
// deflate off, the data is stored as it is.
std::vector<RawZipEntry> rawParts(const std::vector<ZipPart>& parts, bool deflate = true)
{
    std::vector<RawZipEntry> out;
    for (const auto& [name, data] : parts)
        out.push_back(RawZipEntry{name.toUtf8(), data, deflate, std::nullopt, std::nullopt});
    return out;
}

// The pointer leads into the vector and is valid only until an entry is added or removed. The
// cases use it unchecked, so the name must be one the builder generates, in its exact spelling.
RawZipEntry* entryNamed(std::vector<RawZipEntry>& entries, const char* name)
{
    for (auto& entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// Adds up what the entries declare: the overridden size where one is set, otherwise the length of
// the data. The cases use it to work out how much padding is left up to a limit.
quint32 realSize(const std::vector<RawZipEntry>& entries)
{
    quint32 sum = 0;
    for (const auto& entry : entries)
        sum += entry.declaredSize.value_or(quint32(entry.data.size()));
    return sum;
}

// A valid workbook padded with one stored entry so that the whole file has exactly `size` bytes.
QByteArray workbookOfSize(qsizetype size)
{
    auto entries = rawParts(courseWorkbook().parts());
    entries.push_back(RawZipEntry{"docProps/padding.bin", {}, false, std::nullopt, std::nullopt});
    // The archive is measured with empty padding first. As the entry is stored, each byte of data
    // adds exactly one byte to the file, so the difference to the wanted size is the padding
    // length. The size must not be below this base.
    const qsizetype base = rawZip(entries).size();
    entries.back().data = QByteArray(size - base, 'p');
    return rawZip(entries);
}

// The bytes come from a function, so each input, some of them many megabytes long, is built only
// when its own test runs and not when the table is set up.
struct FileCase {
    const char* name;
    std::function<QByteArray()> bytes;
    QString message; // empty: read without any issue
};

// Makes GoogleTest print the case name for a failing parameter instead of a dump of the object's
// bytes. It is found by argument lookup, so it has to stay in the namespace of FileCase.
void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class ArchiveCases : public ::testing::TestWithParam<FileCase> {};

// One check for the whole table: parse must not throw but return a draft with no issue or with a
// single file issue.
TEST_P(ArchiveCases, EndInExactlyTheDocumentedFileIssue)
{
    const QByteArray bytes = GetParam().bytes();
    const CourseImportDraft draft = CourseXlsx::parse(bytes);
    // The whole list is compared, so a second issue following from the first would fail the case
    // as well.
    const QList<ImportIssue> expected =
        GetParam().message.isEmpty() ? QList<ImportIssue>{} : QList<ImportIssue>{fileIssue(GetParam().message)};
    EXPECT_EQ(draft.issues(), expected);
    EXPECT_EQ(draft.fileHash(), sha256Hex(bytes)); // computed in every case
    if (!GetParam().message.isEmpty()) {
        // Every failing case breaks the archive or the 课程 sheet (or a part read before it).
        EXPECT_TRUE(draft.courseRows().isEmpty());
        // A file issue leaves no partial data behind: the rules are empty even where their own
        // sheet is intact.
        EXPECT_TRUE(draft.ruleRows().isEmpty());
    } else {
        EXPECT_EQ(draft.courseRows().size(), 2);
    }
}

// Replaces one generated part of the course workbook.
std::function<QByteArray()> withPart(const char* name, QByteArray content)
{
    // Captures by value, as the returned function runs long after this call. Only the pointer to
    // the name is copied, so the name must be a string literal.
    return [=] { return courseWorkbook().part(QString::fromUtf8(name), content).build(); };
}

// Case names become test names, so they must be unique and consist of letters, digits or
// underscores only. Cases at a limit come in pairs, the last accepted value followed by the first
// refused one.
const FileCase kFileCases[] = {
    // Bytes without a ZIP directory are damage; a ZIP without the part lacks it.
    {"EmptyFile", [] { return QByteArray(); }, kDamaged},
    {"NotAZip", [] { return QByteArray("名称,周次\nMATH,1-16\n"); }, kDamaged},
    {"EmptyZip", [] { return rawZip({}); }, kDamaged},
    {"ZipWithoutContentTypes", [] { return courseWorkbook().without("[Content_Types].xml").build(); },
     QStringLiteral("xlsx 缺少 [Content_Types].xml。")},
    {"MissingWorkbook", [] { return courseWorkbook().without("xl/workbook.xml").build(); },
     QStringLiteral("xlsx 缺少 xl/workbook.xml。")},
    {"MissingWorkbookRelationships", [] { return courseWorkbook().without("xl/_rels/workbook.xml.rels").build(); },
     QStringLiteral("xlsx 缺少 xl/_rels/workbook.xml.rels。")},
    {"MissingSheetPart", [] { return courseWorkbook().without("xl/worksheets/sheet1.xml").build(); },
     QStringLiteral("xlsx 缺少 xl/worksheets/sheet1.xml。")},

    {"ExactlyTenMegabytes", [] { return workbookOfSize(10'485'760); }, {}},
    {"OneByteOverTenMegabytes", [] { return workbookOfSize(10'485'761); }, kTooBig},
    {"OneThousandEntries",
     [] {
         // The parts the builder makes itself are counted first and the extras fill up the rest.
         // With 9 generated parts the loop would add 991, for 1000 in all.
         XlsxBuilder builder = courseWorkbook();
         const qsizetype generated = qsizetype(builder.parts().size());
         for (qsizetype i = generated; i < 1000; ++i)
             builder.part(QStringLiteral("docProps/extra%1.xml").arg(i), "<a/>");
         return builder.build();
     },
     {}},
    {"OneThousandAndOneEntries",
     [] {
         // One entry more than above. The extras are a few bytes each, so the count alone leads to
         // the refusal, under the message for too much unpacked data.
         XlsxBuilder builder = courseWorkbook();
         const qsizetype generated = qsizetype(builder.parts().size());
         for (qsizetype i = generated; i < 1001; ++i)
             builder.part(QStringLiteral("docProps/extra%1.xml").arg(i), "<a/>");
         return builder.build();
     },
     kInflatedTooBig},
    // Declared sizes are only checked, never trusted: the padding entry is never inflated.
    {"DeclaredSizesOfExactly32Mebibytes",
     [] {
         auto entries = rawParts(courseWorkbook().parts());
         entries.push_back(RawZipEntry{"docProps/pad.bin", "x", true, std::nullopt, std::nullopt});
         // The padding entry is already in the sum with its one real byte, and the added 1 takes
         // that out again. If the other parts declare S bytes, the padding declares 33,554,432 - S
         // and the total is exactly 32 MiB.
         entries.back().declaredSize = 33'554'432u - realSize(entries) + 1u;
         return rawZip(entries);
     },
     {}},
    {"DeclaredSizesOneByteOver32Mebibytes",
     [] {
         auto entries = rawParts(courseWorkbook().parts());
         entries.push_back(RawZipEntry{"docProps/pad.bin", "x", true, std::nullopt, std::nullopt});
         // The same sum with a target one byte higher, so the total is 33,554,433.
         entries.back().declaredSize = 33'554'433u - realSize(entries) + 1u;
         return rawZip(entries);
     },
     kInflatedTooBig},
    {"OneEntryDeclaredHuge",
     [] {
         auto entries = rawParts(courseWorkbook().parts());
         // This size alone is past the limit. It also calls for a sum wider than 32 bits: with 256
         // more bytes from other parts, a 32-bit total would wrap round to zero and look small.
         entryNamed(entries, "xl/worksheets/sheet2.xml")->declaredSize = 0xFFFFFF00u; // below the ZIP64 marker
         return rawZip(entries);
     },
     kInflatedTooBig},
    {"PartInflatesBeyondItsDeclaredSize",
     [] {
         auto entries = rawParts(courseWorkbook().parts());
         RawZipEntry* sheet = entryNamed(entries, "xl/worksheets/sheet2.xml");
         // Half the true length keeps the declared total small, so the directory checks pass and
         // the lie only shows once the part is inflated.
         sheet->declaredSize = quint32(sheet->data.size() / 2);
         return rawZip(entries);
     },
     kDamaged},
    {"ZipBombDeclaredSmall",
     [] {
         auto entries = rawParts(courseWorkbook().parts());
         RawZipEntry* sheet = entryNamed(entries, "xl/worksheets/sheet2.xml");
         // Spaces compress to very little, so neither the file size nor the declared 1000 bytes
         // reach a limit. Unpacking has to be bound by the declared size, or the whole 64 MiB
         // would land in memory.
         sheet->data = QByteArray(64 * 1024 * 1024, ' ') + sheet->data; // 64 MiB of spaces
         sheet->declaredSize = 1000;
         return rawZip(entries);
     },
     kDamaged},
    {"PartShorterThanDeclared",
     [] {
         auto entries = rawParts(courseWorkbook().parts());
         RawZipEntry* types = entryNamed(entries, "[Content_Types].xml");
         // The opposite lie: the data ends 10 bytes before the declared length, which must count
         // as damage and not be taken as a shorter part.
         types->declaredSize = quint32(types->data.size() + 10);
         return rawZip(entries);
     },
     kDamaged},
    {"StoredPartShorterThanDeclared",
     [] {
         // With stored data there is no decompressor to notice the end of the stream, so the
         // length has to be compared on this path too. The part changed here is the workbook.
         auto entries = rawParts(courseWorkbook().parts(), false);
         RawZipEntry* types = entryNamed(entries, "xl/workbook.xml");
         types->declaredSize = quint32(types->data.size() + 10);
         return rawZip(entries);
     },
     kDamaged},
    {"WrongChecksum",
     [] {
         auto entries = rawParts(courseWorkbook().parts());
         // The data itself is intact and of the declared length, so only the comparison of
         // checksums can reveal this one.
         entryNamed(entries, "xl/sharedStrings.xml")->crc = 0x12345678u;
         return rawZip(entries);
     },
     kDamaged},
    {"DirectoryOffsetPastTheEnd",
     [] {
         QByteArray bytes = courseWorkbook().build();
         // EOCD is the last 22 bytes; its directory offset sits at byte 16.
         const qsizetype at = bytes.size() - 22 + 16;
         // ZIP numbers are little-endian, so this is the offset's highest byte. The directory now
         // seems to begin beyond 2 GB, far behind the end of the file.
         bytes[at + 3] = char(0x7f);
         return bytes;
     },
     kDamaged},
    {"DirectoryCutShort",
     [] {
         QByteArray bytes = courseWorkbook().build();
         // Claim twice the entries the directory holds.
         const qsizetype at = bytes.size() - 22;
         // Bytes 8 and 10 begin the entry counts for this disk and for the whole archive. Both are
         // doubled so that they still agree, leaving the shortage of directory records as the
         // fault. Only the low byte is changed, which is right for fewer than 128 entries.
         bytes[at + 8] = char(quint8(bytes[at + 8]) * 2);
         bytes[at + 10] = char(quint8(bytes[at + 10]) * 2);
         return bytes;
     },
     kDamaged},

    {"MacroProjectPart", [] { return courseWorkbook().part("xl/vbaProject.bin", "\x01\x02").build(); }, kMacro},
    {"MacroSheetPart", [] { return courseWorkbook().part("xl/MacroSheets/sheet1.xml", "<a/>").build(); }, kMacro},
    {"MacroEnabledContentType",
     withPart("[Content_Types].xml",
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Override PartName=\"/xl/workbook.xml\" "
              "ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\"/></Types>"),
     kMacro},

    {"DoctypeInContentTypes",
     withPart("[Content_Types].xml", "<?xml version=\"1.0\"?><!DOCTYPE Types [<!ENTITY x SYSTEM "
                                     "\"file:///etc/passwd\">]><Types>&x;</Types>"),
     kEntities},
    {"EntityInSharedStrings",
     withPart("xl/sharedStrings.xml", "<!ENTITY lol \"lol\"><sst><si><t>a</t></si></sst>"), kEntities},
    {"DoctypeInSheet",
     withPart("xl/worksheets/sheet2.xml",
              "<!DOCTYPE worksheet SYSTEM \"http://127.0.0.1/x.dtd\"><worksheet><sheetData/></worksheet>"),
     kEntities},
    {"MalformedXml", withPart("xl/workbook.xml", "<workbook><sheets></workbook>"), kDamaged},
    {"MalformedUtf8", withPart("xl/sharedStrings.xml", "<sst><si><t>\xC3\x28</t></si></sst>"), kDamaged},
    {"EncodedSurrogate", withPart("xl/sharedStrings.xml", "<sst><si><t>\xED\xA0\x80</t></si></sst>"), kDamaged},
};

// Each row runs as a test of its own, named after the case, so a single one can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Files, ArchiveCases, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A workbook cut short, wherever the cut falls, is reported as damaged.
TEST(XlsxArchive, AWorkbookCutShortIsDamaged)
{
    const QByteArray whole = courseWorkbook().build();
    const qsizetype size = whole.size();
    // The record that ends a ZIP directory is the last 22 bytes, so every cut loses all or part of
    // it. The lengths cover a bare signature (4), a local header (30), cuts inside the parts, the
    // exact start of that record (size - 22), one byte before it and two cuts within it.
    for (const qsizetype length : {qsizetype(1), qsizetype(4), qsizetype(30), qsizetype(300), size / 2, size - 23,
                                   size - 22, size - 10, size - 1}) {
        const QByteArray cut = whole.left(length);
        const CourseImportDraft draft = CourseXlsx::parse(cut);
        EXPECT_EQ(draft.issues(), (QList<ImportIssue>{fileIssue(kDamaged)})) << length << " of " << size;
        EXPECT_EQ(draft.fileHash(), sha256Hex(cut));
    }
}

// Part names are case-insensitive in the package format: parts and relationship targets are found
// whatever their ASCII case, the first of two such entries winning.
TEST(XlsxArchive, PartNamesAreFoundWhateverTheirCase)
{
    // A case either stores parts under names in another case, leaving the references to them
    // unchanged, or changes the case of the references and leaves the parts alone. Both directions
    // must match.
    const struct {
        const char* name;
        std::map<QString, QString> renamed; // part name -> the name it is stored under
        QByteArray relationships;           // replaces the workbook's relationships when given
    } cases[] = {
        {"capitalised shared texts", {{"xl/sharedStrings.xml", "xl/SharedStrings.xml"}}, {}},
        {"capitalised workbook parts",
         {{"xl/workbook.xml", "XL/Workbook.xml"}, {"xl/_rels/workbook.xml.rels", "xl/_RELS/workbook.XML.rels"}},
         {}},
        {"lower-case content types", {{"[Content_Types].xml", "[content_types].xml"}}, {}},
        {"capitalised sheet part", {{"xl/worksheets/sheet2.xml", "xl/Worksheets/Sheet2.xml"}}, {}},
        {"capitalised relationship target",
         {},
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Target=\"WORKSHEETS/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Target=\"/XL/worksheets/Sheet2.XML\"/>"
         "<Relationship Id=\"rId3\" Target=\"worksheets/sheet3.xml\"/></Relationships>"},
    };
    for (const auto& c : cases) {
        XlsxBuilder builder = courseWorkbook();
        if (!c.relationships.isEmpty())
            builder.part("xl/_rels/workbook.xml.rels", c.relationships);
        auto parts = builder.parts();
        // Only the stored name changes; the content and the order of the parts stay as built.
        for (auto& part : parts) {
            const auto to = c.renamed.find(part.first);
            if (to != c.renamed.end())
                part.first = to->second;
        }
        const CourseImportDraft draft = CourseXlsx::parse(zipParts(parts));
        EXPECT_EQ(draft.issues(), QList<ImportIssue>{}) << c.name;
        ASSERT_EQ(draft.courseRows().size(), 2) << c.name;
        // The builder keeps this name in the shared strings, so it can only be right if that part
        // was found under its changed name as well.
        EXPECT_EQ(draft.courseRows().at(0)["course_name"], "高等数学") << c.name;
        EXPECT_EQ(draft.ruleRows().size(), 2) << c.name;
    }

    // Of two entries whose names differ in case only, the first is read.
    XSheet one{QStringLiteral("课程"), {}, {}, {}};
    // Inline texts make the sheet self-contained. It is moved into another workbook below, where
    // shared indexes would point to that workbook's texts.
    one.row(1, {XCell::inlineText("course_code"), XCell::inlineText("course_name")})
        .row(2, {XCell::inlineText("ONE"), XCell::inlineText("一")});
    XlsxBuilder single;
    single.add(one);
    QByteArray firstSheet;
    // The only sheet of a one-sheet workbook is stored as sheet1.xml, and its XML is taken from
    // there.
    for (const auto& part : single.parts()) {
        if (part.first == "xl/worksheets/sheet1.xml")
            firstSheet = part.second;
    }
    auto parts = courseWorkbook().parts();
    const auto original = std::find_if(parts.begin(), parts.end(),
                                       [](const ZipPart& part) { return part.first == "xl/worksheets/sheet2.xml"; });
    // Inserted directly before the original, so the order in the archive decides. One course
    // instead of two then shows that the inserted sheet was read.
    parts.insert(original, ZipPart{QStringLiteral("xl/worksheets/Sheet2.xml"), firstSheet});
    const CourseImportDraft draft = CourseXlsx::parse(zipParts(parts));
    EXPECT_EQ(draft.issues(), QList<ImportIssue>{});
    ASSERT_EQ(draft.courseRows().size(), 1);
    EXPECT_EQ(draft.courseRows().at(0)["course_code"], "ONE");
}

// parse turns a FormatError into a file issue. These lower-level functions let it through, so a
// direct caller has to catch it.
TEST(XlsxArchive, OpenArchiveAndReadXmlThrowTheFormatErrorItself)
{
    const ZipReader archive = CourseXlsx::openArchive(courseWorkbook().build());
    const pugi::xml_document workbook = CourseXlsx::readXml(archive, "XL/WORKBOOK.xml");
    const auto sheets = CourseXlsx::elements(workbook, "sheet");
    ASSERT_EQ(sheets.size(), 3u);
    // Sheets come in workbook order; 课程 is second, which matches its part sheet2.xml in the cases
    // above.
    EXPECT_STREQ(sheets[1].attribute("name").value(), "课程");

    try {
        CourseXlsx::readXml(archive, "xl/missing.xml");
        // Reached only if the call did not throw. An exception of another type is not caught here
        // and fails the test by itself.
        FAIL() << "no error";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.text(), "xlsx 缺少 xl/missing.xml。");
    }
    try {
        // Opening alone already refuses a macro part, before any XML is read.
        CourseXlsx::openArchive(courseWorkbook().part("xl/vbaProject.bin", "x").build());
        FAIL() << "no error";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.text(), kMacro);
    }
}

TEST(XlsxArchive, ElementsMatchLocalNamesWhateverThePrefix)
{
    pugi::xml_document doc;
    // The matches sit at different depths and carry a declared prefix, none, and an undeclared
    // one, which pugixml accepts because it does not resolve namespaces. The element cc must not
    // match: the local name counts as a whole.
    ASSERT_TRUE(doc.load_string("<x:a xmlns:x=\"u\"><x:c r=\"A1\"/><b><c r=\"B1\"/><y:c r=\"C1\"/></b><cc/></x:a>"));
    const auto cells = CourseXlsx::elements(doc, "c");
    // Results come in document order: A1 from the top level, then B1 and C1 from inside b.
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_STREQ(cells[0].attribute("r").value(), "A1");
    EXPECT_STREQ(cells[2].attribute("r").value(), "C1");
}

} // namespace
