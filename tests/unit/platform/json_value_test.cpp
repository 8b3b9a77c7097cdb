/*
 * Pins down the JSON text format from both sides, together with the digest of JSON values. Values
 * built in code are written and compared with literal text, texts are parsed and examined by type,
 * and round trips join the two directions. Running through all of it are two rules: members keep
 * their order, and integers stay distinct from reals. Digests are compared with fixed literals, so
 * a change that alters them shows up here.
 */
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/json_value.h"

#include <gtest/gtest.h>

using namespace velorin;

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

TEST(JsonWriterTest, WritesCompactCanonicalText)
{
    // The key b comes before a on purpose: sorted output would fail. The integers at both ends of
    // the 64-bit range would also change if they passed through a double.
    JsonObject inner{{"b", 1}, {"a", JsonArray{JsonValue(), true, false, -42}}};
    JsonArray list{JsonValue(inner), JsonValue(16.0), JsonValue(0.1), JsonValue(qint64(9223372036854775807LL)),
                   JsonValue(std::numeric_limits<qint64>::min()), JsonObject{}, JsonArray{}};
    EXPECT_EQ(JsonValue(list).toText(),
              text("[{\"b\":1,\"a\":[null,true,false,-42]},16.0,0.1,9223372036854775807,"
                   "-9223372036854775808,{},[]]"));
}

TEST(JsonWriterTest, EscapesExactlyAsTheDigestRulesSay)
{
    struct Case {
        QString input;
        QString written;
    };
    // Lone surrogates are built from code units because valid UTF-8 cannot express them, so the
    // text helper could not produce them.
    const QString loneHigh = QString(QChar(char16_t(0xD800)));
    const QString loneLow = QString(QChar(char16_t(0xDC00)));
    const QString pair = QString::fromUtf16(u"\U0001F600");
    const Case cases[] = {
        {text("学期 2026"), text("\"学期 2026\"")},
        {text("a\"b\\c/d"), text("\"a\\\"b\\\\c/d\"")},
        {text("\b\t\n\f\r"), text("\"\\b\\t\\n\\f\\r\"")},
        {QString(QChar(0x01)) + QChar(0x1f) + QChar(0x7f), text("\"\\u0001\\u001f\x7f\"")},
        {QString(QChar(0x2028)), QString(QChar('"')) + QChar(0x2028) + QChar('"')},
        {text("a") + loneHigh + text("b") + loneLow, text("\"a\\ud800b\\udc00\"")},
        {loneLow + loneHigh, text("\"\\udc00\\ud800\"")},
        {pair, text("\"") + pair + text("\"")},
        {pair.left(1), text("\"\\ud83d\"")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonValue(c.input).toText(), c.written) << c.written.toStdString();
}

TEST(JsonWriterTest, RealsStayRealsAndNonFiniteIsRefused)
{
    EXPECT_EQ(JsonValue(-0.5).toText(), text("-0.5"));
    EXPECT_EQ(JsonValue(1e20).toText(), text("1e+20"));
    // The written form 1e+20 has no decimal point, so the exponent alone must make the reader
    // return a real.
    EXPECT_EQ(JsonValue::parse(JsonValue(1e20).toText()), JsonValue(1e20));
    // The refusal comes from the constructor, so such a number does not get as far as the writer.
    EXPECT_THROW(JsonValue(std::nan("")), ArgumentError);
    EXPECT_THROW(JsonValue(std::numeric_limits<double>::infinity()), ArgumentError);
    // This value needs 64 unsigned bits. It is refused instead of wrapping round to -1.
    EXPECT_THROW(JsonValue(std::numeric_limits<quint64>::max()), ArgumentError);
}

TEST(JsonReaderTest, KeepsOrderTypesAndExactIntegers)
{
    // The number 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so
    // it shows that integers are not read through a double.
    const JsonValue value = JsonValue::parse(
        text(" {\"z\":16,\"a\":16.0,\"t\":true,\"n\":null,\"big\":9007199254740993,"
             "\"neg\":-9223372036854775808,\"s\":\"\\u5b66\\/x\",\"l\":[1,[2]]} "));
    const JsonObject& object = value.toObject();
    EXPECT_EQ(object.keys(), QStringList({"z", "a", "t", "n", "big", "neg", "s", "l"}));
    EXPECT_TRUE(object.value("z").isInteger());
    EXPECT_TRUE(object.value("a").isDouble());
    // Equality includes the type: 16 and 16.0 differ although they are numerically equal, and
    // below true differs from 1.
    EXPECT_NE(object.value("z"), object.value("a"));
    EXPECT_TRUE(object.value("t").isBool());
    EXPECT_NE(object.value("t"), JsonValue(1));
    EXPECT_TRUE(object.value("n").isNull());
    EXPECT_EQ(object.value("big").toInteger(), 9007199254740993LL);
    EXPECT_EQ(object.value("neg").toInteger(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(object.value("s").toString(), text("学/x"));
    EXPECT_EQ(value.toText(),
              text("{\"z\":16,\"a\":16.0,\"t\":true,\"n\":null,\"big\":9007199254740993,"
                   "\"neg\":-9223372036854775808,\"s\":\"学/x\",\"l\":[1,[2]]}"));
    // Beyond 64 bits an integer can only be a real.
    EXPECT_TRUE(JsonValue::parse(u"18446744073709551616").isDouble());
    // Too small is accepted and becomes zero, while too large, such as 1e400, is among the refused
    // inputs below.
    EXPECT_EQ(JsonValue::parse(u"1e-400").toDouble(), 0.0);
}

TEST(JsonReaderTest, RoundTripsWhatTheWriterWrites)
{
    // The unpaired surrogate survives the UTF-8 round trip because the writer turns it into an
    // ASCII escape; it has no valid UTF-8 form of its own.
    const QString odd = text("x") + QChar(char16_t(0xDBFF)) + QChar(0x1f) + text("\"学\\");
    const JsonValue value(JsonObject{{"k", odd}, {"学期", JsonArray{1.5, -3, JsonValue()}}});
    EXPECT_EQ(JsonValue::parse(value.toText()), value);
    EXPECT_EQ(JsonValue::parseUtf8(value.toUtf8()), value);
}

TEST(JsonReaderTest, RefusesWhatIsNotStrictJson)
{
    // A repeated key is refused, so neither of its values silently wins. The input with a tab
    // holds the raw character inside the text, where only the escaped form is allowed.
    const char* invalid[] = {
        "",           "  ",          "{\"a\":1,\"a\":2}", "[1,]",      "{\"a\":1,}",
        "01",         "1.",          ".5",                "+1",        "1e",
        "-",          "NaN",         "Infinity",          "1e400",     "tru",
        "nul",        "\"abc",       "\"a\tb\"",          "\"\\x\"",   "\"\\u12g4\"",
        "[1 2]",      "{a:1}",       "{'a':1}",           "1 2",       "// c\n1",
        "[1]x",       "{\"a\" 1}",   "\"\\u12\"",
    };
    for (const char* input : invalid)
        EXPECT_THROW(JsonValue::parse(text(input)), FormatError) << input;

    // These go in as bytes because decoding them with the text helper first would put replacement
    // characters in place of the invalid bytes, and the reader would then see a valid text.
    EXPECT_THROW(JsonValue::parseUtf8(QByteArray("\"\xff\"")), FormatError);
    EXPECT_THROW(JsonValue::parseUtf8(QByteArray("\"\xed\xa0\x80\"")), FormatError);

    // The brackets balance, so depth is the only possible reason for refusal. The limit lies
    // somewhere from 100 to 599 levels, and the test does not fix it more closely.
    QString deep(600, u'[');
    deep += QString(600, u']');
    EXPECT_THROW(JsonValue::parse(deep), FormatError);
    QString fine(100, u'[');
    fine += QString(100, u']');
    EXPECT_NO_THROW(JsonValue::parse(fine));
}

TEST(JsonValueTest, WrongAccessorIsAFormatError)
{
    EXPECT_THROW(JsonValue(1).toString(), FormatError);
    EXPECT_THROW(JsonValue(1.5).toInteger(), FormatError);
    EXPECT_THROW(JsonValue("x").toObject(), FormatError);
    // Reading an integer as a double is the one conversion accepted here; the reverse is refused
    // for 1.5.
    EXPECT_EQ(JsonValue(2).toDouble(), 2.0);
}

TEST(JsonValueTest, RowMapsConvertBothWaysInOrder)
{
    const RowMap row{{"id", QString("r1")}, {"revision", qint64(3)}, {"user_id", QVariant()},
                     {"enabled", qint64(1)}, {"ratio", 0.25}};
    const JsonObject object = jsonFromRowMap(row);
    EXPECT_EQ(JsonValue(object).toText(),
              text("{\"id\":\"r1\",\"revision\":3,\"user_id\":null,\"enabled\":1,\"ratio\":0.25}"));
    EXPECT_EQ(rowMapFromJson(object), row);
    // A row holds flat values, so a list inside the object has no counterpart and is refused.
    EXPECT_THROW(rowMapFromJson(JsonObject{{"l", JsonArray{}}}), FormatError);
    // A JsonValue carried inside a QVariant comes out as that same value.
    EXPECT_EQ(jsonFromVariant(QVariant::fromValue(JsonValue(JsonArray{1}))), JsonValue(JsonArray{1}));
}

TEST(StableDigestTest, IsByteExact)
{
    struct Case {
        JsonValue value;
        const char* digest;
    };
    // The first two cases hold the same members in a different order and have different digests,
    // so order is part of what is digested.
    const Case cases[] = {
        {JsonObject{{"b", 1}, {"a", 2}}, "a1d46c3cdb4e5795c8d637f80daeb578ebb1a9a65dc1ed5f11f51794c3c89f3a"},
        {JsonObject{{"a", 2}, {"b", 1}}, "d3626ac30a87e6f7a6428233b3c68299976865fa5508e4267c5415c76af7a772"},
        {JsonValue(text("学期")), "bec000fd3fcb0ca842562d6adb95a2e260215545d2404f9ce568718420c3b87c"},
        {JsonValue(QString(QChar(1)) + QChar(0x1f) + text("\b\t\n\f\r\"\\/") + QChar(0x7f) + QChar(0x2028)),
         "7f999d48bf3bed23de62b57cf4d1c1fbc88cebca27994ff4e8c1a57f68c06dc6"},
        {JsonValue(text("a") + QChar(char16_t(0xD800)) + text("b") + QChar(char16_t(0xDC00))),
         "f2604857803fb88e46f8b922a457c70158ebf0ed5eca26d93c836240c36484ae"},
        {JsonArray(6, JsonValue(JsonArray{})), "2512cce3fee33a347bbb2519e16d29b883c5daadc74609224cb68215c50f3593"},
        {JsonArray{JsonValue(), true, false, -42, std::numeric_limits<qint64>::max(), "x"},
         "e86e2599781c2713aeeebbdb62cba14bf2c8a6b6e05f28033d48f0ef04493ac6"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stableDigest(c.value), QString::fromLatin1(c.digest)) << c.value.toText().toStdString();
}
