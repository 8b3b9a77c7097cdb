// Writes valid and slightly broken workbooks as seeds for fuzz_xlsx_reader.

#include "fuzz_input.h"
#include "unit/imports/import_fixtures.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace velorin::test;

// Each seed file is one mode byte followed by the body, which is the layout the fuzz target reads
// back. The two loops write eight seeds and the block after them three, numbered from seed-0, so a
// second run overwrites the same files.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(dir.path());
    int count = 0;
    // Bit 0 of the mode says the body is joined parts rather than a finished workbook, and bit 1
    // picks the personal schedule parser. Mode 3 therefore means joined parts for that parser.
    const auto write = [&](char mode, const QByteArray& body) {
        QFile file(dir.filePath(QStringLiteral("seed-%1").arg(count++)));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(1, mode) + body);
    };

    XSheet extras{QStringLiteral("说明"), {}, {}, {}};
    extras.row(1, {"说明", XCell::withFormula(XCell{XCell::Kind::Str, "2"}, "1+1")})
        .row(2, {XCell{XCell::Kind::Bool, "1"}, XCell::number("3.0"), XCell::inlineText(" x ")});
    extras.tail = QStringLiteral("<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>");

    XlsxBuilder course = courseWorkbook();
    XlsxBuilder courseWithExtras = courseWorkbook();
    courseWithExtras.add(extras);
    XlsxBuilder personal = personalWorkbook();
    XlsxBuilder personalWithExtras = personalWorkbook();
    personalWithExtras.add(extras);

    for (const XlsxBuilder* builder : {&course, &courseWithExtras}) {
        write(0, builder->build());
        write(1, velorin::fuzz::joinParts(builder->parts()));
    }
    for (const XlsxBuilder* builder : {&personal, &personalWithExtras}) {
        write(2, builder->build());
        write(3, velorin::fuzz::joinParts(builder->parts()));
    }
    // Forms that spreadsheet programs write: rows and cells without addresses, escaped characters,
    // phonetic guides, part names in another case.
    XlsxBuilder written = courseWorkbook();
    // The second data row points at shared strings 0 and 1. The third jumps to row 5 and column B,
    // and its last cell has no address, so its position must follow from B5. In the escapes,
    // _x005F_ stands for an underscore, so _x005F_x0041_ reads as the literal text _x0041_, while
    // a bare _x0041_ reads as A.
    written.inlineTexts()
        .part("xl/worksheets/sheet2.xml",
              "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>course_code</t></is></c>"
              "<c t=\"inlineStr\"><is><t>course_name</t></is></c></row>"
              "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row>"
              "<row r=\"5\"><c r=\"B5\" t=\"inlineStr\"><is><t>_x0041_</t><rPh><t>x</t></rPh></is></c><c/></row>"
              "</sheetData></worksheet>")
        .part("xl/sharedStrings.xml", "<sst><si><t>A_x000D_B_x005F_x0041_</t></si>"
                                      "<si><r><t>\xe8\xaa\xb2</t></r><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></si></sst>");
    write(0, written.build());
    write(1, velorin::fuzz::joinParts(written.parts()));
    // Works on a copy of the parts. Just the names change, so any reference inside another part
    // keeps its old spelling and resolves only if case is ignored.
    auto renamed = written.parts();
    for (auto& part : renamed) {
        if (part.first == QLatin1String("xl/sharedStrings.xml"))
            part.first = QStringLiteral("xl/SharedStrings.xml");
        else if (part.first == QLatin1String("xl/workbook.xml"))
            part.first = QStringLiteral("XL/Workbook.xml");
    }
    write(0, zipParts(renamed));

    std::printf("%d seeds\n", count);
    return 0;
}
