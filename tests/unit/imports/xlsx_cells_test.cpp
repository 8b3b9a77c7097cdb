// Cells, sheets and headers as the workbook reader sees them, on the course profile (the personal
// one where its stricter rule on repeated addresses matters).

#include "domain/imports/course_xlsx.h"
#include "domain/imports/personal_schedule_xlsx.h"
#include "import_fixtures.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// These texts are compared word for word with what the reader reports, so rewording a message
// there means changing it here too.
const QString kFormula = QStringLiteral("不支持公式，即使已有计算结果；请粘贴为文本或值。");
const QString kKind = QStringLiteral("请使用文本或整数，不支持布尔值、错误值或 Excel 日期。");
const QString kSharedBroken = QStringLiteral("共享文本引用损坏。");

// Builds one inline-text cell. The text is escaped, and xml:space="preserve" marks its outer
// blanks as meant, which the trimming and length tests depend on. The address is inserted as
// given, so callers pass a plain one. Both values go into a single arg call, so a "%1" inside the
// text is not filled in again.
QString is(const QString& address, const QString& text)
{
    return QStringLiteral(
               "<c r=\"%1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">%2</t></is></c>")
        .arg(address, escapeXml(text));
}

// The header cells stand directly under sheetData with no row element, so their place comes from
// their own addresses alone. That is why tests can put this string anywhere in the sheet data,
// even last.
const QString kCourseHeader =
    is("A1", "course_code") + is("B1", "course_name") + is("C1", "teacher") + is("D1", "color");

// Wraps cell markup into a whole worksheet part. The tail lands after the closing sheetData tag,
// where elements such as mergeCells belong.
QByteArray sheetXml(const QString& sheetData, const QString& tail = {})
{
    return (QStringLiteral(
                "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                "<sheetData>") +
            sheetData + QStringLiteral("</sheetData>") + tail + QStringLiteral("</worksheet>"))
        .toUtf8();
}

// The course workbook with the 课程 sheet's part (and optionally the shared texts) replaced.
QByteArray withCourseSheet(const QString& sheetData, const QByteArray& sharedStrings = {},
                           const QString& tail = {})
{
    XlsxBuilder builder = courseWorkbook();
    // The fixture's sheets normally point into the shared-text table. Switching to inline texts
    // first frees them from it, so a test can swap in its own short table without breaking the
    // sheets it does not touch.
    builder.inlineTexts().part("xl/worksheets/sheet2.xml", sheetXml(sheetData, tail));
    // Null and empty differ here: the default argument is null and leaves the part as built, while
    // an empty but non-null array would still replace it.
    if (!sharedStrings.isNull())
        builder.part("xl/sharedStrings.xml", sharedStrings);
    return builder.build();
}

// Shorthand for most tests below: whatever goes in as the sheet data is parsed inside an otherwise
// valid course workbook, so the issues that come out stem from that sheet or its shared texts.
CourseImportDraft parseCourseSheet(const QString& sheetData, const QByteArray& sharedStrings = {},
                                   const QString& tail = {})
{
    return CourseXlsx::parse(withCourseSheet(sheetData, sharedStrings, tail));
}

} // namespace

TEST(XlsxCells, SharedInlineAndFormulaTexts)
{
    // Indexes into the table start at 0. Text 1 is made of three runs, the middle one a single
    // space that must survive the joining: 大学, space, 物理. Text 2 has two t elements, one CDATA and
    // one with entities, which join to A&B<1>.
    const QByteArray sst =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<si><t>MATH</t></si>"
        "<si><r><rPr><b/></rPr><t>大学</t></r><r><t xml:space=\"preserve\"> "
        "</t></r><r><t>物理</t></r></si>"
        "<si><t><![CDATA[A&B]]></t><t>&lt;1&gt;</t></si>"
        "</sst>";
    // Row 3 covers the other kinds: an inline cell takes its text from the is element and ignores
    // a v beside it, a str cell takes its v, and a number cell holding only blanks counts as
    // empty.
    const CourseImportDraft draft = parseCourseSheet(
        kCourseHeader +
            "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c><c r=\"B2\" t=\"s\"><v>1</v></c>"
            "<c r=\"C2\" t=\"s\"><v>2</v></c></row>"
            "<row r=\"3\"><c r=\"A3\" "
            "t=\"inlineStr\"><v>ignored</v><is><r><t>PH</t></r><r><t>Y</t></r></is></c>"
            "<c r=\"B3\" t=\"str\"><v>x &amp; y</v></c><c r=\"C3\" t=\"n\"><v>  </v></c></row>",
        sst);

    EXPECT_EQ(draft.issues(), QList<ImportIssue>{});
    ASSERT_EQ(draft.courseRows().size(), 2);
    // A row lists the template's columns in order even where the sheet has no cell, so the missing
    // D2 still gives color with an empty value.
    EXPECT_EQ(draft.courseRows().at(0).values(),
              (QList<ImportRow::Entry>{{"course_code", "MATH"},
                                       {"course_name", "大学 物理"},
                                       {"teacher", "A&B<1>"},
                                       {"color", ""}}));
    EXPECT_EQ(
        draft.courseRows().at(1).values(),
        (QList<ImportRow::Entry>{
            {"course_code", "PHY"}, {"course_name", "x & y"}, {"teacher", ""}, {"color", ""}}));
}

TEST(XlsxCells, TrimsUnicodeSpaceAndSkipsBlankCells)
{
    // Ideographic space, byte order mark, no-break space and tab. U+FEFF is a format character
    // rather than a space in Unicode, so QString::trimmed alone would leave it in place.
    const QString spaces = QString(QChar(0x3000)) + QChar(0xFEFF) + QChar(0x00A0) + u"\t";
    // C2 trims down to nothing and reads as an empty teacher. In row 3, A3 is only spaces and B3
    // only carries a style, so neither counts as data and no row comes out.
    const CourseImportDraft draft =
        parseCourseSheet(kCourseHeader + is("A2", spaces + "MATH" + spaces) + is("B2", "高数") +
                         is("C2", spaces) + is("A3", spaces) + "<c r=\"B3\" s=\"2\"/>");

    EXPECT_EQ(draft.issues(), QList<ImportIssue>{});
    ASSERT_EQ(draft.courseRows().size(), 1); // row 3 holds no stored cell
    EXPECT_EQ(draft.courseRows().at(0)["course_code"], "MATH");
    EXPECT_EQ(draft.courseRows().at(0)["teacher"], "");
}

TEST(XlsxCells, BrokenSharedTextReferencesStopTheReading)
{
    const QByteArray oneText = "<sst><si><t>a</t></si></sst>";
    // The table holds one text, so 0 is the sole valid index. The cases step just past the end,
    // below zero, into hexadecimal, through an empty and an absent value, and beyond 64 bits. AZ2
    // lies outside the template area, yet the broken reference is what gets reported, so
    // references are resolved before the area is checked.
    const struct {
        QString cell;
        QByteArray sst;
    } cases[] = {
        {"<c r=\"A2\" t=\"s\"><v>1</v></c>", oneText},
        {"<c r=\"A2\" t=\"s\"><v>-1</v></c>", oneText},
        {"<c r=\"A2\" t=\"s\"><v>0x0</v></c>", oneText},
        {"<c r=\"A2\" t=\"s\"><v></v></c>", oneText},
        {"<c r=\"A2\" t=\"s\"/>", oneText},
        {"<c r=\"A2\" t=\"s\"><v>99999999999999999999</v></c>", oneText},
        {"<c r=\"AZ2\" t=\"s\"><v>7</v></c>", oneText}, // even far outside the template
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseCourseSheet(kCourseHeader + c.cell, c.sst).issues(),
                  (QList<ImportIssue>{fileIssue(kSharedBroken)}))
            << c.cell.toStdString();
    }

    // Without any shared-text part every shared reference is broken.
    XlsxBuilder builder = courseWorkbook();
    // The fixture's own sheets hold shared references, so removing the table is enough. However
    // many of them are broken, one issue comes out because reading ends at the first.
    builder.without("xl/sharedStrings.xml");
    EXPECT_EQ(CourseXlsx::parse(builder.build()).issues(),
              (QList<ImportIssue>{fileIssue(kSharedBroken)}));
}

TEST(XlsxCells, BooleanErrorAndDateCellsAreReportedAndKept)
{
    // An empty kind attribute is a kind of its own, not the absent kind of a number cell.
    const CourseImportDraft draft = parseCourseSheet(
        kCourseHeader + is("A5", "MATH") + is("B5", "数学") + "<c r=\"C5\" t=\"b\"><v>1</v></c>" +
        "<c r=\"D5\" t=\"e\"><v>#N/A</v></c>" +
        "<c r=\"A6\" t=\"d\"><v>2026-09-07T00:00:00</v></c>" + "<c r=\"B6\" t=\"b\"/>" +
        "<c r=\"C6\" t=\"\"><v>7</v></c>");

    // These issues name the column by letter, unlike the formula issues, which use the header. B6
    // is a boolean cell without a value and stays unreported, so the kind matters only where there
    // is content.
    EXPECT_EQ(draft.issues(), (QList<ImportIssue>{
                                  ImportIssue("课程", 5, "C", kKind),
                                  ImportIssue("课程", 5, "D", kKind),
                                  ImportIssue("课程", 6, "A", kKind),
                                  ImportIssue("课程", 6, "C", kKind),
                              }));
    // Reported cells still keep their raw stored text: the boolean stays "1" and the date stays an
    // ISO string, with no conversion. Index 0 is sheet row 5 and index 1 is row 6.
    EXPECT_EQ(draft.courseRows().at(1)["teacher"], "7");
    EXPECT_EQ(draft.courseRows().at(0)["teacher"], "1");
    EXPECT_EQ(draft.courseRows().at(0)["color"], "#N/A");
    EXPECT_EQ(draft.courseRows().at(1)["course_code"], "2026-09-07T00:00:00");
}

TEST(XlsxCells, FormulasAreReportedWithTheirColumnLabelAndTheirValueKept)
{
    // F2 has a formula and a value under no header, while AM3 has a formula and no value at all.
    // AM is past the last template column, but a cell without a value raises no area error, so
    // only its formula is reported.
    const CourseImportDraft draft =
        parseCourseSheet(kCourseHeader + is("A2", "MATH") +
                         "<c r=\"B2\" t=\"str\"><f>CONCAT(\"高\",\"数\")</f><v>高数</v></c>" +
                         "<c r=\"F2\"><f>1+1</f><v>2</v></c>" + "<c r=\"AM3\"><f>A1</f></c>");

    // A column with a header is named by it, others by number: F is 6 and AM is 26 + 13 = 39. The
    // formula issues come first in cell order, and the missing header is reported after them
    // although it concerns row 2. AM3 has no value, so column 39 gets no such issue.
    EXPECT_EQ(draft.issues(), (QList<ImportIssue>{
                                  ImportIssue("课程", 2, "course_name", kFormula),
                                  ImportIssue("课程", 2, "第 6 列", kFormula),
                                  ImportIssue("课程", 3, "第 39 列", kFormula),
                                  ImportIssue("课程", 2, "第 6 列", "此列有数据但没有列名。"),
                              }));
    EXPECT_EQ(
        draft.courseRows().at(0).values(),
        (QList<ImportRow::Entry>{
            {"course_code", "MATH"}, {"course_name", "高数"}, {"teacher", ""}, {"color", ""}}));
}

TEST(XlsxCells, MergedCellsAreReportedOnce)
{
    // Two separate merged ranges, passed as the tail so they follow the sheet data.
    const CourseImportDraft draft =
        parseCourseSheet(kCourseHeader + is("A2", "MATH") + is("B2", "数学"), {},
                         "<mergeCells count=\"2\"><mergeCell ref=\"A2:A3\"/><mergeCell "
                         "ref=\"B2:B3\"/></mergeCells>");
    // One issue stands for the whole sheet and is placed at row 1 whatever the ranges are. It does
    // not stop the reading: the course row is still returned.
    EXPECT_EQ(draft.issues(), (QList<ImportIssue>{ImportIssue("课程", 1, "单元格",
                                                              "不支持合并单元格，请取消合并。")}));
    EXPECT_EQ(draft.courseRows().size(), 1);
}

TEST(XlsxCells, TextLengthIsCountedBeforeTrimming)
{
    // One character and 3,999 spaces make exactly 4,000, the longest text accepted, and trimming
    // then leaves one character.
    const QString exact = QStringLiteral("课") + QString(3999, u' ');
    const CourseImportDraft kept =
        parseCourseSheet(kCourseHeader + is("A2", "MATH") + is("B2", exact));
    EXPECT_EQ(kept.issues(), QList<ImportIssue>{});
    EXPECT_EQ(kept.courseRows().at(0)["course_name"], "课");

    // 4,001 in all, though a single character would remain after trimming. Going over is a hard
    // error on the file that names the sheet and cell, not an issue on a row.
    const QString over = QString(4000, u' ') + QStringLiteral("课");
    EXPECT_EQ(parseCourseSheet(kCourseHeader + is("A2", "MATH") + is("B2", over)).issues(),
              (QList<ImportIssue>{fileIssue("课程!B2 超过 4,000 字符，请缩短。")}));
    // Code units, not characters: 2,001 characters outside the BMP are 4,002 units.
    QString wide;
    for (int i = 0; i < 2001; ++i)
        wide += QString::fromUcs4(U"𠀀");
    EXPECT_EQ(parseCourseSheet(kCourseHeader + is("A2", "MATH") + is("B2", wide)).issues(),
              (QList<ImportIssue>{fileIssue("课程!B2 超过 4,000 字符，请缩短。")}));
}

TEST(XlsxCells, TemplateAreaEndsAtColumnAfAndRow10000)
{
    // AF is column 26 + 6 = 32, the last one allowed. Putting color there also shows that header
    // columns may have gaps between them.
    const QString header = is("A1", "course_code") + is("B1", "course_name") + is("AF1", "color");
    // Cells beyond the edge are tolerated while they hold nothing: a style only, blanks only, an
    // empty value, or no content at the far corner of an Excel sheet. Spreadsheet programs may
    // leave such cells behind after formatting, so refusing them would reject ordinary files.
    const CourseImportDraft inside =
        parseCourseSheet(header + is("A10000", "MATH") + is("B10000", "数学") +
                         is("AF10000", "#FFFFFF") + "<c r=\"AG1\" s=\"1\"/>" + is("AG2", "  ") +
                         "<c r=\"A10001\"><v></v></c>" + "<c r=\"XFD1048576\"/>");
    EXPECT_EQ(inside.issues(), QList<ImportIssue>{});
    ASSERT_EQ(inside.courseRows().size(), 1);
    // The row number is the one in the sheet, not the position in the list, so the single row here
    // reports 10000.
    EXPECT_EQ(inside.courseRows().at(0).row(), 10000);
    EXPECT_EQ(inside.courseRows().at(0)["color"], "#FFFFFF");

    for (const QString& address :
         {QStringLiteral("AG1"), QStringLiteral("A10001"), QStringLiteral("XFD1048576")}) {
        // AG1 is one column too far and A10001 one row too far. With real text in them, the
        // addresses tolerated above become a hard error.
        EXPECT_EQ(parseCourseSheet(header + is(address, "x")).issues(),
                  (QList<ImportIssue>{
                      fileIssue("课程!" + address + " 超出模板范围，请去除远端多余数据。")}));
    }
}

TEST(XlsxCells, InvalidAddressesStopTheReading)
{
    // The accepted form is strict: capital ASCII letters, then a row number without a leading
    // zero. Lower case, A0, four letters, eight digits, a trailing blank and a full-width letter
    // all fail, even on cells with no value. The cell with no address fails because it stands
    // outside any row and so has nothing to count from.
    for (const QString& cell : {
             QStringLiteral("<c r=\"a2\"><v>1</v></c>"),
             QStringLiteral("<c r=\"A02\"/>"),
             QStringLiteral("<c r=\"A0\"/>"),
             QStringLiteral("<c r=\"AAAA2\"/>"),
             QStringLiteral("<c r=\"A12345678\"/>"),
             QStringLiteral("<c r=\"A2 \"/>"),
             QStringLiteral("<c r=\"\"/>"),
             QStringLiteral("<c><v>1</v></c>"),
             QStringLiteral("<c r=\"Ａ2\"/>"),
             // Cells inside cells are cells too, however plain the outer one is.
             QStringLiteral("<c r=\"A2\" t=\"str\"><c r=\"b2\"/></c>"),
             QStringLiteral("<c r=\"A2\"><x:c r=\"b2\"><v>1</v></x:c></c>"),
         }) {
        // One message covers all the malformed forms and names only the sheet, since there is no
        // usable address to quote.
        EXPECT_EQ(parseCourseSheet(kCourseHeader + cell).issues(),
                  (QList<ImportIssue>{fileIssue("课程 存在无效单元格地址。")}))
            << cell.toStdString();
    }
}

TEST(XlsxCells, NumberCellsInANumberColumnAreNormalised)
{
    // Whole numbers are rewritten in plain digits, so 3.0 becomes 3, 1.2E3 becomes 1200 and -0.0
    // becomes 0. Fractions keep their raw text: 12e-1 is 1.2 and stays as written. So does a
    // million or more, which 1E6 shows, as do overflowing values like 1e400 and texts that are not
    // decimal numbers. 999999 is the largest value shown being rewritten.
    const struct {
        const char* raw;
        const char* text;
    } cases[] = {
        {"3", "3"},
        {"3.0", "3"},
        {"3.000", "3"},
        {"2.5", "2.5"},
        {"-4", "-4"},
        {"1.2E3", "1200"},
        {"12e-1", "12e-1"},
        {"999999", "999999"},
        {"999999.0", "999999"},
        {"1000000", "1000000"},
        {"-1000000", "-1000000"},
        {"1E6", "1E6"},
        {"0", "0"},
        {"-0.0", "0"},
        {".5E1", "5"},
        {"+7", "7"},
        {"007", "7"},
        {"1e400", "1e400"},
        {"NaN", "NaN"},
        {"Infinity", "Infinity"},
        {"0x10", "0x10"},
        {"3.", "3"},
        {"1,000", "1,000"},
        {"三", "三"},
    };
    for (const auto& c : cases) {
        // The course sheet has no number column to try this on, so a rule sheet is built with the
        // value under weekday, stored as a number cell. The other cells stay valid and fixed.
        XSheet rules{QStringLiteral("上课规则"), {}, {}, {}};
        rules
            .row(1, {"rule_key", "course_code", "weekday", "start_period", "end_period", "weeks",
                     "session_type"})
            .row(2, {"R1", "MATH101", XCell::number(QString::fromUtf8(c.raw)), "1", "2", "1-16",
                     "lecture"});
        XlsxBuilder builder;
        builder.add(courseMetaSheet()).add(courseSheet()).add(rules);
        const CourseImportDraft draft = CourseXlsx::parse(builder.build());
        // No issue is expected even for "NaN" or "三": at this stage the reader only passes the
        // text on, without judging whether it is a weekday.
        EXPECT_EQ(draft.issues(), QList<ImportIssue>{}) << c.raw;
        ASSERT_EQ(draft.ruleRows().size(), 1);
        EXPECT_EQ(draft.ruleRows().at(0)["weekday"], QString::fromUtf8(c.text)) << c.raw;
    }
}

TEST(XlsxHeaders, DuplicateUnknownAndHeaderlessColumns)
{
    // 备注 is unknown and used twice, course_name is known and used twice, and G2 holds data below
    // an empty header cell.
    const CourseImportDraft draft = parseCourseSheet(
        is("A1", "course_code") + is("B1", "course_name") + is("C1", "备注") + is("D1", "备注") +
        is("E1", "course_name") + is("A2", "MATH") + is("B2", "数学") + is("C2", "一") +
        is("D2", "二") + is("E2", "高数") + is("G2", "孤儿"));

    // Header issues run from left to right. C1 is only unknown; D1 is a duplicate as well as
    // unknown, and the duplicate comes first; E1 is only a duplicate. The column without a header
    // is reported last, as column 7.
    EXPECT_EQ(draft.issues(), (QList<ImportIssue>{
                                  ImportIssue("课程", 1, "备注", "未知字段，请使用模板列名。"),
                                  ImportIssue("课程", 1, "备注", "列名重复。"),
                                  ImportIssue("课程", 1, "备注", "未知字段，请使用模板列名。"),
                                  ImportIssue("课程", 1, "course_name", "列名重复。"),
                                  ImportIssue("课程", 2, "第 7 列", "此列有数据但没有列名。"),
                              }));
    // Unknown columns follow the schema's; of two cells under one header the later wins.
    EXPECT_EQ(draft.courseRows().at(0).values(), (QList<ImportRow::Entry>{{"course_code", "MATH"},
                                                                          {"course_name", "高数"},
                                                                          {"teacher", ""},
                                                                          {"color", ""},
                                                                          {"备注", "二"}}));
}

TEST(XlsxHeaders, RowsComeInAscendingOrderWithTheirSheetRowNumbers)
{
    // The cells are written in reverse, with row 9 first and the header last, so the header must
    // be found by its row number and not by being read first. "C9" and "C4" are course codes here,
    // not addresses.
    const CourseImportDraft draft = parseCourseSheet(
        is("B9", "九") + is("A9", "C9") + is("A4", "C4") + is("B4", "四") + kCourseHeader);
    EXPECT_EQ(draft.issues(), QList<ImportIssue>{});
    ASSERT_EQ(draft.courseRows().size(), 2);
    EXPECT_EQ(draft.courseRows().at(0).row(), 4);
    EXPECT_EQ(draft.courseRows().at(0)["course_name"], "四");
    EXPECT_EQ(draft.courseRows().at(1).row(), 9);
}

TEST(XlsxHeaders, HeaderOnlyOrEmptySheets)
{
    EXPECT_EQ(parseCourseSheet(kCourseHeader).issues(), QList<ImportIssue>{});
    // A header without data is a valid, empty sheet and not an error.
    EXPECT_TRUE(parseCourseSheet(kCourseHeader).courseRows().isEmpty());

    // With no cells at all, only the two required columns are reported missing; teacher and color
    // may be absent without notice.
    EXPECT_EQ(parseCourseSheet({}).issues(),
              (QList<ImportIssue>{
                  ImportIssue("课程", 1, "course_code", "缺少必需列。"),
                  ImportIssue("课程", 1, "course_name", "缺少必需列。"),
              }));
}

namespace {

// Replaces the sheet list and its relationships but leaves the three sheet parts of the fixture in
// place, so tests can rename, reorder or redirect sheets whose contents are known to be good.
QByteArray workbookWith(const QByteArray& workbookXml, const QByteArray& relsXml)
{
    return courseWorkbook()
        .part("xl/workbook.xml", workbookXml)
        .part("xl/_rels/workbook.xml.rels", relsXml)
        .build();
}

// Wraps sheet elements in a workbook part and binds the r prefix, which their r:id attributes
// need.
QByteArray sheets(const QByteArray& elements)
{
    return "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "relationships\"><sheets>" +
           elements + "</sheets></workbook>";
}

QByteArray rels(const QByteArray& elements)
{
    return "<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           elements + "</Relationships>";
}

// Three spellings of a target that must lead to the same folder: relative to xl/, absolute from
// the package root, and relative with dot segments to be resolved. Using them together means tests
// that read these sheets also check the path handling.
const QByteArray kThreeRels =
    rels("<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/sheet2.xml\"/>"
         "<Relationship Id=\"rId3\" Target=\"./worksheets/../worksheets/sheet3.xml\"/>");

} // namespace

TEST(XlsxSheets, OrderPartNamesPrefixesAndHiddenSheetsDoNotMatter)
{
    // The sheets are listed in reverse with the course sheet hidden; the row counts below match
    // only if each name is tied to its part through the id and not through its position.
    const CourseImportDraft draft =
        CourseXlsx::parse(workbookWith(sheets("<sheet name=\"上课规则\" r:id=\"rId3\"/><sheet "
                                              "name=\"课程\" state=\"hidden\" r:id=\"rId2\"/>"
                                              "<sheet name=\"模板信息\" r:id=\"rId1\"/>"),
                                       kThreeRels));
    EXPECT_EQ(draft.issues(), QList<ImportIssue>{});
    EXPECT_EQ(draft.metaRows().size(), 5);
    EXPECT_EQ(draft.courseRows().size(), 2);
    EXPECT_EQ(draft.ruleRows().size(), 2);

    // A workbook written with prefixed elements throughout.
    const QByteArray prefixedSheet =
        "<x:worksheet "
        "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
        "<x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>course_code</x:t></x:is></x:c>"
        "<x:c r=\"B1\" t=\"inlineStr\"><x:is><x:t>course_name</x:t></x:is></x:c></x:row>"
        "<x:row r=\"2\"><x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t>M</x:t></x:is></x:c>"
        "<x:c r=\"B2\" "
        "t=\"inlineStr\"><x:is><x:t>数</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>";
    // The prefix for the relationship id is rel here instead of r, so looking for the literal
    // attribute name r:id would find nothing.
    const QByteArray prefixedWorkbook =
        "<x:workbook xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships\"><x:sheets>"
        "<x:sheet name=\"模板信息\" rel:id=\"rId1\"/><x:sheet name=\"课程\" rel:id=\"rId2\"/>"
        "<x:sheet name=\"上课规则\" rel:id=\"rId3\"/></x:sheets></x:workbook>";
    const CourseImportDraft prefixed =
        CourseXlsx::parse(courseWorkbook()
                              .part("xl/workbook.xml", prefixedWorkbook)
                              .part("xl/worksheets/sheet2.xml", prefixedSheet)
                              .build());
    EXPECT_EQ(prefixed.issues(), QList<ImportIssue>{});
    // The ASSERT form ends the test at once on a mismatch, so the at(0) below is not reached with
    // an empty list.
    ASSERT_EQ(prefixed.courseRows().size(), 1);
    EXPECT_EQ(prefixed.courseRows().at(0)["course_name"], "数");
}

TEST(XlsxSheets, UnknownAndMissingSheets)
{
    // The unknown sheets' parts do not exist: they are never read.
    const CourseImportDraft draft = CourseXlsx::parse(workbookWith(
        sheets("<sheet name=\"模板信息\" r:id=\"rId1\"/><sheet name=\"课程 \" r:id=\"rId9\"/>"
               "<sheet name=\"Sheet1\" r:id=\"rId8\"/><sheet name=\"上课规则\" r:id=\"rId3\"/>"),
        kThreeRels));
    // Sheet names are compared exactly: "课程 " with a trailing space is unknown, which leaves 课程
    // itself missing. Unknown sheets are reported first in workbook order, missing ones
    // afterwards.
    EXPECT_EQ(draft.issues(),
              (QList<ImportIssue>{
                  ImportIssue("课程 ", 1, "工作表", "未知工作表，请只保留模板中的工作表。"),
                  ImportIssue("Sheet1", 1, "工作表", "未知工作表，请只保留模板中的工作表。"),
                  ImportIssue("课程", 1, "工作表", "缺少必需工作表。"),
              }));
    EXPECT_TRUE(draft.courseRows().isEmpty());
    // Neither kind of issue stops the reading, so the rule sheet is still read in full.
    EXPECT_EQ(draft.ruleRows().size(), 2);
}

TEST(XlsxSheets, BrokenSheetListsStopTheReading)
{
    // Each case names the one message expected. Most list only 课程, yet no missing-sheet issue
    // appears, because the hard error ends the reading first.
    const struct {
        const char* name;
        QByteArray workbook;
        QByteArray relationships;
        QString message;
    } cases[] = {
        {"duplicate name",
         sheets("<sheet name=\"模板信息\" r:id=\"rId1\"/><sheet name=\"模板信息\" r:id=\"rId2\"/>"),
         kThreeRels, "工作表名称重复。"},
        {"no relationship", sheets("<sheet name=\"课程\" r:id=\"rId7\"/>"), kThreeRels,
         "课程 的工作表引用无效。"},
        {"no id attribute", sheets("<sheet name=\"课程\"/>"), kThreeRels,
         "课程 的工作表引用无效。"},
        {"external target", sheets("<sheet name=\"课程\" r:id=\"rId2\"/>"),
         rels("<Relationship Id=\"rId2\" Target=\"http://127.0.0.1/s.xml\" "
              "TargetMode=\"External\"/>"),
         "课程 的工作表引用无效。"},
        {"target outside the package", sheets("<sheet name=\"课程\" r:id=\"rId2\"/>"),
         rels("<Relationship Id=\"rId2\" Target=\"../../etc/passwd\"/>"), "xlsx 缺少 etc/passwd。"},
    };
    for (const auto& c : cases) {
        // The path ../../etc/passwd starts in xl/: the first step up reaches the package root and
        // the second has nowhere further to go, leaving etc/passwd. It is looked up as a part of
        // the package, and the message shows that resolved name.
        EXPECT_EQ(CourseXlsx::parse(workbookWith(c.workbook, c.relationships)).issues(),
                  (QList<ImportIssue>{fileIssue(c.message)}))
            << c.name;
    }

    // Names of unknown sheets count too.
    EXPECT_EQ(
        CourseXlsx::parse(
            workbookWith(sheets("<sheet name=\"X\"/><sheet name=\"X\"/>"), kThreeRels))
            .issues(),
        (QList<ImportIssue>{ImportIssue("X", 1, "工作表", "未知工作表，请只保留模板中的工作表。"),
                            fileIssue("工作表名称重复。")}));

    // A later relationship with the same id replaces the earlier one.
    const CourseImportDraft replaced = CourseXlsx::parse(workbookWith(
        sheets("<sheet name=\"模板信息\" r:id=\"rId1\"/><sheet name=\"课程\" r:id=\"rId2\"/>"
               "<sheet name=\"上课规则\" r:id=\"rId3\"/>"),
        rels("<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"rId2\" Target=\"worksheets/sheet3.xml\"/>"
             "<Relationship Id=\"rId3\" Target=\"worksheets/sheet3.xml\"/>"
             "<Relationship Id=\"rId2\" Target=\"worksheets/sheet2.xml\"/>")));
    // Had the first rId2 won, 课程 would have been read from sheet3, the rule sheet, whose headers
    // do not fit the course template and would raise issues.
    EXPECT_EQ(replaced.issues(), QList<ImportIssue>{});
    EXPECT_EQ(replaced.courseRows().size(), 2);
}

TEST(XlsxIssues, TheListEndsAtTheHundredthAndALaterHardErrorAddsNothing)
{
    // 说明 is an accepted sheet name, since no unknown-sheet issue heads the list, and its cells go
    // through the same kind check as the data sheets.
    XSheet help{QStringLiteral("说明"), {}, {}, {}};
    // 150 boolean cells, C20 to C169, are more than enough to fill the list.
    for (int i = 0; i < 150; ++i)
        help.cell(QStringLiteral("C%1").arg(20 + i), XCell{XCell::Kind::Bool, "1"});
    XSheet courses = courseSheet();
    courses.cell("A2", "again"); // repeated text address: a hard error after the cap
    XlsxBuilder builder;
    // The order matters: the help sheet comes first so that its issues fill the list before the
    // course sheet's hard error is met.
    builder.add(help).add(courseMetaSheet()).add(courses).add(ruleSheet());
    const CourseImportDraft draft = CourseXlsx::parse(builder.build());

    // Only the first hundred are kept, so the last is row 20 + 99 = 119. The repeated A2 adds no
    // 101st entry and pushes none out, but it still ends the reading: the course rows stay empty.
    ASSERT_EQ(draft.issues().size(), 100);
    EXPECT_EQ(draft.issues().first(), ImportIssue("说明", 20, "C", kKind));
    EXPECT_EQ(draft.issues().last(), ImportIssue("说明", 119, "C", kKind));
    EXPECT_EQ(draft.metaRows().size(), 5); // recorded before the failure
    EXPECT_TRUE(draft.courseRows().isEmpty());
}

namespace {

// The course rows as "row:code|name|teacher|color" joined by "; ", with any unknown columns after.
QString rowsText(const QList<ImportRow>& rows)
{
    QStringList out;
    for (const ImportRow& row : rows) {
        QStringList values;
        // Only the values are kept; the keys are dropped because their order is fixed by the
        // template. Empty values still leave their separator, so a row with code and name only
        // reads "2:MATH|数学||".
        for (const auto& [key, value] : row.values())
            values.append(value);
        out.append(QString::number(row.row()) + u':' + values.join(u'|'));
    }
    return out.join(QStringLiteral("; "));
}

// The index counts from 0 into the shared-text table that the test passes along with the sheet.
QString sharedCell(const QString& address, int index)
{
    return QStringLiteral("<c r=\"%1\" t=\"s\"><v>%2</v></c>").arg(address).arg(index);
}

} // namespace

// Texts carry characters that XML cannot hold as _xHHHH_ escapes, decoded before trimming and the
// length limit, in shared and inline texts alike.
TEST(XlsxCells, EscapedCharactersAreDecoded)
{
    // Decoding is a single pass from left to right. In _x005F_x000D_ the first seven characters
    // become an underscore, and the rest, x000D_, is kept, giving the literal _x000D_. In
    // _x_x0041__ the leading _x starts no escape, so the next underscore does and the result is
    // _xA_. A capital X, three digits, a non-hex digit or a blank inside leaves the text alone.
    const struct {
        QString written;
        QString read;
    } cases[] = {
        {"ABC_x000D_\nDEF", "ABC\r\nDEF"},
        {"_x005F_x000D_", "_x000D_"}, // an escaped underscore keeps a literal escape
        {"a_x005f_b_x005F_", "a_b_"}, // hex digits in either case
        {"_x4E2D__x6587_课", "中文课"},
        {"_xD83D__xDE00_", QString::fromUtf16(u"\U0001F600")},                    // a surrogate pair, one unit each
        {"_x0020_MATH_x0009__x3000_", "MATH"},                                    // decoded spaces are trimmed
        {"_X000D_ _x00D_ _x000G_ _x000D x_", "_X000D_ _x00D_ _x000G_ _x000D x_"}, // no escapes
        {"_x_x0041__", "_xA_"},
        {QStringLiteral("_x0041_").repeated(4000), QString(4000, u'A')}, // the limit counts decoded text
    };
    for (const auto& c : cases) {
        // Each text is stored once in the shared table and once in the cell, since the two are
        // different places in the file and must decode alike.
        for (const bool inlineText : {false, true}) {
            XSheet courses{QStringLiteral("课程"), {}, {}, {}};
            courses.row(1, {"course_code", "course_name"})
                .row(2, {"MATH", inlineText ? XCell::inlineText(c.written) : XCell(c.written)});
            XlsxBuilder builder;
            builder.add(courseMetaSheet()).add(courses).add(ruleSheet());
            const CourseImportDraft draft = CourseXlsx::parse(builder.build());
            EXPECT_EQ(draft.issues(), QList<ImportIssue>{}) << c.written.left(40).toStdString();
            ASSERT_EQ(draft.courseRows().size(), 1);
            EXPECT_EQ(draft.courseRows().at(0)["course_name"], c.read)
                << c.written.left(40).toStdString() << (inlineText ? " inline" : " shared");
        }
    }

    // 4,001 escaped characters are one too many.
    const QString over = QStringLiteral("_x0041_").repeated(4001);
    EXPECT_EQ(parseCourseSheet(kCourseHeader + is("A2", "MATH") + is("B2", over)).issues(),
              (QList<ImportIssue>{fileIssue("课程!B2 超过 4,000 字符，请缩短。")}));
    // Runs of a rich text are decoded one by one.
    const CourseImportDraft runs = parseCourseSheet(
        kCourseHeader + sharedCell("A2", 0) + sharedCell("B2", 1),
        "<sst><si><t>MATH</t></si><si><r><t>A_x000D_</t></r><r><rPr><b/></rPr><t>_x000A_B</t></r></si></sst>");
    // The carriage return ends the first run and the line feed opens the second, so the joined
    // text holds both in that order with nothing between.
    EXPECT_EQ(runs.issues(), QList<ImportIssue>{});
    EXPECT_EQ(runs.courseRows().at(0)["course_name"], "A\r\nB");
}

// Phonetic guides (rPh) beside a text are reading aids, not part of it.
TEST(XlsxCells, PhoneticRunsAreLeftOut)
{
    // Each rPh holds a t element of its own, so gathering all t elements below a text would
    // wrongly append カ and ケ to it.
    const QByteArray phonetic = "<rPh sb=\"0\" eb=\"1\"><t>カ</t></rPh><rPh sb=\"4\" eb=\"5\"><t>ケ</t></rPh>"
                                "<phoneticPr fontId=\"1\" type=\"noConversion\"/>";
    const struct {
        const char* name;
        QString cell;      // the course_name cell, B2
        QByteArray shared; // the shared text 1, when the cell refers to it
    } cases[] = {
        {"plain text", sharedCell("B2", 1), "<si><t>課きく　毛こ</t>" + phonetic + "</si>"},
        {"rich text", sharedCell("B2", 1),
         "<si><r><t>課</t></r><r><rPr><b/></rPr><t>きく　毛こ</t></r>" + phonetic + "</si>"},
        {"prefixed", sharedCell("B2", 1),
         "<x:si><x:t>課きく　毛こ</x:t><x:rPh sb=\"0\" eb=\"1\"><x:t>カ</x:t></x:rPh>"
         "<x:rPh sb=\"4\" eb=\"5\"><x:t>ケ</x:t></x:rPh></x:si>"},
        {"inline text",
         "<c r=\"B2\" t=\"inlineStr\"><is><r><t>課</t></r><r><t>きく　毛こ</t></r>" + QString::fromUtf8(phonetic) +
             "</is></c>",
         "<si><t>-</t></si>"},
    };
    for (const auto& c : cases) {
        // Text 0 is always MATH for A2, which puts the case's text at index 1. The inline case
        // needs no shared text and fills that slot with a dash. The x prefix is declared here for
        // the prefixed case.
        const QByteArray sst = "<sst xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                               "<si><t>MATH</t></si>" +
                               c.shared + "</sst>";
        const CourseImportDraft draft = parseCourseSheet(kCourseHeader + sharedCell("A2", 0) + c.cell, sst);
        EXPECT_EQ(draft.issues(), QList<ImportIssue>{}) << c.name;
        ASSERT_EQ(draft.courseRows().size(), 1) << c.name;
        EXPECT_EQ(draft.courseRows().at(0)["course_name"], "課きく　毛こ") << c.name;
    }
}

// Streaming writers leave out row and cell addresses: a row without one follows the row before it,
// a cell without one the cell before it in its row.
TEST(XlsxCells, RowsAndCellsWithoutAddressesFollowTheOnesBefore)
{
    // A cell with no address. The text is inserted without escaping, so it must not contain markup
    // characters.
    const auto t = [](const QString& text) {
        return QStringLiteral("<c t=\"inlineStr\"><is><t>%1</t></is></c>").arg(text);
    };
    const QString header = t("course_code") + t("course_name") + t("teacher") + t("color");
    const struct {
        const char* name;
        // In the mixed case, 王 follows B4 and lands in C4, the row after 4 is 5, and the styled
        // but empty first cell of row 7 still takes column A, so 七 goes to B7. A9 inside row 2 is
        // stored in row 9, yet the cell after it becomes B2: it lends its column, not its row.
        QString sheetData;
        // Empty where a hard error is expected, as no course rows are returned then.
        QString rows; // as rowsText gives them
        // Worked-out addresses appear in messages like written ones: after AE2 come AF2 and AG2,
        // and AG2 is outside the template. A second row 2 starts again at column A, so its second
        // cell meets the earlier B2. A malformed row number does harm only when a cell or a
        // following row has to count from it.
        QList<ImportIssue> issues;
    } cases[] = {
        {"no addresses at all",
         "<row>" + header + "</row><row>" + t("MATH") + t("数学") + "</row><row>" + t("PHY") + "</row>",
         "2:MATH|数学||; 3:PHY|||",
         {}},
        {"mixed with addressed rows and cells",
         "<row r=\"1\">" + header + "</row><row r=\"4\">" + is("B4", "物理") + t("王") + "</row><row>" + t("C5") +
             "<c r=\"D5\"/>" + "</row><row r=\"7\"><c s=\"1\"/>" + t("七") + "</row><row>" + is("A8", "C8") + "</row>",
         "4:|物理|王|; 5:C5|||; 7:|七||; 8:C8|||",
         {}},
        {"a cell addressed to another row keeps its column only",
         "<row r=\"1\">" + header + "</row><row r=\"2\">" + is("A9", "C9") + t("二") + "</row>",
         "2:|二||; 9:C9|||",
         {}},
        {"a malformed row number that no cell needs",
         "<row r=\"x\">" + kCourseHeader + "</row><row r=\"02\">" + is("A2", "MATH") + "</row>",
         "2:MATH|||",
         {}},
        {"a kind issue names the worked-out column",
         "<row r=\"1\">" + header + "</row><row r=\"5\">" + is("A5", "M") + "<c t=\"b\"><v>1</v></c></row>",
         "5:M|1||",
         {ImportIssue("课程", 5, "B", kKind)}},
        {"a worked-out address outside the template",
         "<row r=\"1\">" + header + "</row><row r=\"2\"><c r=\"AE2\"/><c/>" + t("x") + "</row>",
         "",
         {fileIssue("课程!AG2 超出模板范围，请去除远端多余数据。")}},
        {"a worked-out address met before",
         "<row r=\"1\">" + header + "</row><row r=\"2\">" + is("B2", "x") + "</row><row r=\"2\">" + t("y") + t("z") +
             "</row>",
         "",
         {fileIssue("课程!B2 重复。")}},
        {"a cell outside any row",
         "<row r=\"1\">" + header + "</row>" + t("x"),
         "",
         {fileIssue("课程 存在无效单元格地址。")}},
        {"a cell inside a cell",
         "<row r=\"1\">" + header + "</row><row r=\"2\"><c r=\"A2\" t=\"str\">" + t("x") + "</c></row>",
         "",
         {fileIssue("课程 存在无效单元格地址。")}},
        {"a row that follows a malformed row number",
         "<row r=\"1\">" + header + "</row><row r=\"0\">" + is("A2", "x") + "</row><row>" + t("y") + "</row>",
         "",
         {fileIssue("课程 存在无效单元格地址。")}},
        {"an empty address is still malformed",
         "<row>" + header + "</row><row><c r=\"\"/></row>",
         "",
         {fileIssue("课程 存在无效单元格地址。")}},
    };
    for (const auto& c : cases) {
        const CourseImportDraft draft = parseCourseSheet(c.sheetData);
        EXPECT_EQ(draft.issues(), c.issues) << c.name;
        EXPECT_EQ(rowsText(draft.courseRows()), c.rows) << c.name;
    }

    // A profile that refuses every repeated address counts worked-out addresses too.
    XlsxBuilder builder = personalWorkbook();
    // The two bare cells become A4 and B4, and B4 was already used in the first row 4. None of the
    // three holds a value, so this profile refuses a repeat even between blank cells.
    builder.part("xl/worksheets/sheet2.xml", sheetXml("<row r=\"4\"><c r=\"B4\" s=\"1\"/></row><row r=\"4\"><c/><c/>"
                                                      "</row>"));
    EXPECT_EQ(PersonalScheduleXlsx::parse(builder.build()).issues(),
              (QList<ImportIssue>{fileIssue("个人安排!B4 重复。")}));
}
