/*
 * Checks trimText against a table of inputs wrapped in ASCII and Unicode whitespace, line
 * separators and the U+FEFF mark.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

using velorin::trimText;

TEST(TrimText, RemovesTheWholeTrimSetAtBothEnds)
{
    struct Case {
        QString input;
        QString expected;
    };
    // The space between the two characters must survive, since only the ends are trimmed.
    const QString inner = QStringLiteral("高 数");
    const Case cases[] = {
        {QStringLiteral("  高 数  "), inner},
        {QString(QChar(0x3000)) + inner + QChar(0x3000), inner},
        {QString(QChar(0xFEFF)) + inner + QChar(0x0085), inner},
        {QString(QChar(0x00A0)) + QChar(0x1680) + inner + QChar(0x2028) + QChar(0x2029), inner},
        {QString(QChar(0x200A)) + QChar(0x202F) + QChar(0x205F) + inner + QChar(0x2000), inner},
        {QStringLiteral("\t\n\v\f\r") + inner + QStringLiteral("\r\n"), inner},
        {QString(3, QChar(0x3000)), QString()},
        {QString(QChar(0x200B)) + inner, QString(QChar(0x200B)) + inner}, // zero-width space is not trimmed
    };
    // The input of three U+3000 has nothing left, so it must come out empty.
    for (const auto& c : cases)
        EXPECT_EQ(trimText(c.input), c.expected) << c.input.toStdString();
}
