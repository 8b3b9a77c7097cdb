// Writes valid and slightly broken workbooks as seeds for fuzz_xlsx_reader.

#include "fuzz_input.h"
#include "unit/import/import_fixtures.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace velorin::test;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(dir.path());
    int count = 0;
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
    std::printf("%d seeds\n", count);
    return 0;
}
