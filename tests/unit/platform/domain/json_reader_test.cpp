// The reader's answers at its edges: UTF-8 cut off or complete, at the end and inside a text, a
// byte-order mark, and numbers at and beyond the limits of a double, each written two ways.
#include "platform/errors.h"
#include "platform/json_value.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velorin;

namespace {

// A refused case must match this whole string, so it passes only for a FormatError carrying
// exactly this message. Canonical JSON cannot begin with the letter r, so a parsed value is never
// mistaken for a refusal.
const QString kRefused = QStringLiteral("refused: JSON 文本格式无效。");

// The canonical text of what the reader makes of the bytes, or the refusal's text.
QString outcome(const QByteArray& utf8)
{
    // Only FormatError is turned into text. An exception of another type leaves the helper and
    // fails the test, so it does not count as a refusal.
    try {
        return JsonValue::parseUtf8(utf8).toText();
    } catch (const FormatError& e) {
        return QStringLiteral("refused: ") + e.text();
    }
}

// Takes text that is already decoded, so the UTF-8 check plays no part. The argument's type picks
// the overload, which is how the number cases reach both entry points with the same digits.
QString outcome(const QString& text)
{
    try {
        return JsonValue::parse(text).toText();
    } catch (const FormatError& e) {
        return QStringLiteral("refused: ") + e.text();
    }
}

// Makes invalid bytes legible in a failure message: printable ASCII stays as it is and other bytes
// become two hex digits, so the bytes of "[1]" followed by E4 print as [1]<e4>.
QString printable(const QByteArray& bytes)
{
    QString out;
    for (char c : bytes) {
        // Where char is signed, 0xE4 would be negative and give the wrong hex digits. The cast
        // keeps it at 228.
        const auto b = static_cast<unsigned char>(c);
        out += (b >= 0x20 && b < 0x7f) ? QString(QChar(b)) : QStringLiteral("<%1>").arg(b, 2, 16, QChar(u'0'));
    }
    // The number cases run to hundreds of digits. Past 60 characters only the first 30 and the
    // last 20 are shown.
    return out.size() > 60 ? out.left(30) + QStringLiteral("…") + out.right(20) : out;
}

// The order of the parameters is the reverse of the QByteArray constructor's. Swapped arguments
// would still compile, because char and int convert to each other.
QByteArray repeat(char c, int count)
{
    return QByteArray(count, c);
}

} // namespace

TEST(JsonReaderEdges, Utf8SequencesCompleteAndCutOff)
{
    struct Sequence {
        const char* label;
        QByteArray bytes;
        QString character;
    };
    const Sequence sequences[] = {
        {"2 bytes", QByteArray("\xC3\xA9"), QString::fromUtf8("é")},
        {"3 bytes", QByteArray("\xE4\xB8\xAD"), QString::fromUtf8("中")},
        {"4 bytes", QByteArray("\xF0\x9D\x84\x9E"), QString::fromUtf8("\xF0\x9D\x84\x9E")},
        {"4 bytes, last code point", QByteArray("\xF4\x8F\xBF\xBF"), QString::fromUcs4(U"\U0010FFFF")},
    };
    for (const Sequence& s : sequences) {
        // Complete, inside a text and inside a key.
        EXPECT_EQ(outcome("[\"" + s.bytes + "\"]"), QStringLiteral("[\"") + s.character + QStringLiteral("\"]"))
            << s.label;
        EXPECT_EQ(outcome("{\"" + s.bytes + "\":1}"), QStringLiteral("{\"") + s.character + QStringLiteral("\":1}"))
            << s.label;
        // Complete after the value is still not white space.
        EXPECT_EQ(outcome("[1]" + s.bytes), kRefused) << s.label;
        // Runs over the proper prefixes, so a 4-byte sequence is cut to 1, 2 and 3 bytes. A cut of
        // 0 would leave a plain "[1]", which is valid, and the full size is the complete case
        // above.
        for (qsizetype cut = 1; cut < s.bytes.size(); ++cut) {
            const QByteArray part = s.bytes.left(cut);
            const std::string where = std::string(s.label) + " cut to " + std::to_string(cut);
            EXPECT_EQ(outcome("[1]" + part), kRefused) << "at the end, " << where;
            EXPECT_EQ(outcome("[1] " + part), kRefused) << "at the end after space, " << where;
            EXPECT_EQ(outcome("[\"" + part + "\"]"), kRefused) << "in a text, " << where;
            EXPECT_EQ(outcome("[\"" + part + "x\"]"), kRefused) << "before ASCII, " << where;
            // The bytes after the cut are valid by themselves, as in E4 B8 E4 B8 AD. A decoder
            // that silently dropped the stub and carried on would yield an ordinary text here.
            EXPECT_EQ(outcome("[\"" + part + s.bytes + "\"]"), kRefused) << "before a sequence, " << where;
        }
    }
}

TEST(JsonReaderEdges, InvalidUtf8AndTheByteOrderMark)
{
    // In the second input the bytes are wrong as well as short: after F4 a second byte may only
    // lie in 80 to 8F, so 9D could not be completed to a character.
    const struct {
        QByteArray input;
        QString result;
    } cases[] = {
        // The two inputs that were once read as if the cut bytes were not there.
        {QByteArray("[1]\xE4\xB8"), kRefused},
        {QByteArray("30\xF4\x9D"), kRefused},
        {QByteArray("\"\x80\""), kRefused},             // continuation byte alone
        {QByteArray("\"\xC0\x80\""), kRefused},         // overlong NUL
        {QByteArray("\"\xE0\x80\xAF\""), kRefused},     // overlong "/"
        {QByteArray("\"\xED\xA0\x80\""), kRefused},     // encoded surrogate
        {QByteArray("\"\xF4\x90\x80\x80\""), kRefused}, // beyond U+10FFFF
        {QByteArray("\"\xF5\x80\x80\x80\""), kRefused},
        {QByteArray("\"\xFF\""), kRefused},
        // One leading mark is dropped; a second one, or one after white space, is a character.
        {QByteArray("\xEF\xBB\xBF[1]"), QStringLiteral("[1]")},
        {QByteArray("\xEF\xBB\xBF \"x\" "), QStringLiteral("\"x\"")},
        {QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[1]"), kRefused},
        {QByteArray(" \xEF\xBB\xBF[1]"), kRefused},
        {QByteArray("[1]\xEF\xBB\xBF"), kRefused},
        {QByteArray("\xEF\xBB\xBF"), kRefused},
        {QByteArray("\xEF\xBB"), kRefused},
        // Inside a text the mark is kept as the character it is.
        {QByteArray("\"\xEF\xBB\xBF\""), QString::fromUtf8("\"\xEF\xBB\xBF\"")},
    };
    // The bytes go through printable because the raw input is often not valid UTF-8 and could not
    // be read in the message.
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.input), c.result) << printable(c.input).toStdString();

    // Decoded text has no byte-order mark to drop: U+FEFF before the value is refused.
    EXPECT_EQ(outcome(QString(QChar(0xFEFF)) + QStringLiteral("[1]")), kRefused);
}

TEST(JsonReaderEdges, NumbersAtTheLimitsOfADouble)
{
    // The largest finite double written out in full. Its exponent is 308, so the integer has 309
    // digits.
    const QByteArray maxDigits =
        "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
        "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
        "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
        "168738177180919299881250404026184124858368";
    // Catches a digit lost or doubled where the literals join. One digit more or less would change
    // the magnitude tenfold, and the cases below would no longer sit at the limit.
    ASSERT_EQ(maxDigits.size(), 309);
    const QString max = QStringLiteral("1.7976931348623157e+308");
    // The value decides, not the length or the exponent alone: 1 with 400 zeros and e-1 is 1e399
    // and is refused, while 1 with 100 zeros and e-500 is 1e-400 and becomes 0.0. Rounding is to
    // nearest: half the smallest subnormal is about 2.47e-324, so 3e-324 goes up to 5e-324 and
    // 2e-324 goes down to zero. Integers outside 64 bits turn into reals, and their ".0" keeps
    // them reals when read again.
    const struct {
        const char* label;
        QByteArray input;
        QString result;
    } cases[] = {
        {"1e308", "1e308", QStringLiteral("1e+308")},
        {"1e308 in digits", "1" + repeat('0', 308), QStringLiteral("1e+308")},
        {"1e309", "1e309", kRefused},
        {"1e309 in digits", "1" + repeat('0', 309), kRefused},
        {"1e399 with a negative exponent", "1" + repeat('0', 400) + "e-1", kRefused},
        {"-1e399 with a negative exponent", "-1" + repeat('0', 400) + "e-1", kRefused},
        {"1e309 as a fraction", "0.000001e315", kRefused},
        {"exponent beyond 64 bits", "1e99999999999999999999999", kRefused},
        {"largest double", "1.7976931348623157e308", max},
        {"largest double in digits", maxDigits, max},
        {"largest double in digits with a fraction", maxDigits + ".0", max},
        {"largest double negated", "-" + maxDigits, QStringLiteral("-") + max},
        {"still rounds to the largest", "1.7976931348623158e308", max},
        {"rounds beyond the largest", "1.7976931348623159e308", kRefused},
        {"smallest normal", "2.2250738585072014e-308", QStringLiteral("2.2250738585072014e-308")},
        {"smallest subnormal", "5e-324", QStringLiteral("5e-324")},
        {"smallest subnormal in digits", "0." + repeat('0', 323) + "5", QStringLiteral("5e-324")},
        {"smallest subnormal negated", "-0." + repeat('0', 323) + "5", QStringLiteral("-5e-324")},
        {"rounds up to the smallest subnormal", "3e-324", QStringLiteral("5e-324")},
        {"rounds down to zero", "2e-324", QStringLiteral("0.0")},
        {"1e-331 in digits", "0." + repeat('0', 330) + "1", QStringLiteral("0.0")},
        {"1e-331 in digits with an exponent", "0." + repeat('0', 320) + "1e-10", QStringLiteral("0.0")},
        {"1e-400", "1e-400", QStringLiteral("0.0")},
        {"1e-400 written large", "1" + repeat('0', 100) + "e-500", QStringLiteral("0.0")},
        {"-1e-400 keeps its sign", "-1e-400", QStringLiteral("-0.0")},
        {"exponent below 64 bits", "1e-99999999999999999999999", QStringLiteral("0.0")},
        {"zero with a huge exponent", "0e99999999999999999999999", QStringLiteral("0.0")},
        {"zero fraction with a huge exponent", "0.000e99999999999999999999999", QStringLiteral("0.0")},
        {"largest integer", "9223372036854775807", QStringLiteral("9223372036854775807")},
        {"smallest integer", "-9223372036854775808", QStringLiteral("-9223372036854775808")},
        {"beyond 64 bits is a real", "9223372036854775808", QStringLiteral("9223372036854775808.0")},
        {"below 64 bits is a real", "-9223372036854775809", QStringLiteral("-9223372036854775808.0")},
        {"integral real stays real", "16.0", QStringLiteral("16.0")},
        {"integral exponent stays real", "16e0", QStringLiteral("16.0")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.input), c.result) << c.label;
        EXPECT_EQ(outcome(QString::fromLatin1(c.input)), c.result) << c.label << " (decoded text)";
        // Inside an array the number ends at a bracket instead of at the end of the input, so both
        // ways of ending a number are covered.
        EXPECT_EQ(outcome("[" + c.input + "]"), c.result == kRefused ? kRefused : u'[' + c.result + u']') << c.label;
        // What is read comes back the same from its own canonical form.
        if (c.result != kRefused) {
            EXPECT_EQ(outcome(c.result.toUtf8()), c.result) << c.label;
        }
    }
    // These compare the doubles themselves, so the expected value does not depend on how the
    // writer prints them.
    EXPECT_EQ(JsonValue::parse(u"1.7976931348623157e308").toDouble(), std::numeric_limits<double>::max());
    EXPECT_EQ(JsonValue::parse(u"5e-324").toDouble(), std::numeric_limits<double>::denorm_min());
    // Negative zero compares equal to zero, so the sign has to be tested by itself.
    EXPECT_TRUE(std::signbit(JsonValue::parse(u"-1e-400").toDouble()));
}
