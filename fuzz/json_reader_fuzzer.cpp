// libFuzzer target: the JSON reader refuses only with FormatError and its one text; what it
// accepts comes back equal from its canonical form, and every number keeps its kind and value.
// A first byte 0 (never the start of a JSON text) makes the rest UTF-16 for the text reader.

#include "platform/errors.h"
#include "platform/json_value.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include <stdlib.h>
#include <vector>

using velorin::JsonValue;

namespace {

locale_t cLocale()
{
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// The number tokens of a valid JSON text in document order, found without the reader's help:
// outside strings a number is the only token that starts with "-" or a digit.
QList<QByteArray> numberTokens(const QString& text)
{
    QList<QByteArray> tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'"') {
            ++i;
            while (i < n && text[i] != u'"')
                i += text[i] == u'\\' ? 2 : 1;
            ++i;
        } else if (c == u'-' || (c >= u'0' && c <= u'9')) {
            const qsizetype start = i;
            while (i < n && ((text[i] >= u'0' && text[i] <= u'9') || QStringView(u"+-.eE").contains(text[i])))
                ++i;
            tokens.append(text.mid(start, i - start).toLatin1());
        } else {
            ++i;
        }
    }
    return tokens;
}

void collectNumbers(const JsonValue& value, std::vector<const JsonValue*>& out)
{
    switch (value.type()) {
    case JsonValue::Type::Integer:
    case JsonValue::Type::Double:
        out.push_back(&value);
        break;
    case JsonValue::Type::Array:
        for (const JsonValue& element : value.toArray())
            collectNumbers(element, out);
        break;
    case JsonValue::Type::Object:
        for (const auto& member : value.toObject())
            collectNumbers(member.second, out);
        break;
    default:
        break;
    }
}

void checkNumbers(const QString& text, const JsonValue& value)
{
    const QList<QByteArray> tokens = numberTokens(text);
    std::vector<const JsonValue*> numbers;
    collectNumbers(value, numbers);
    if (qsizetype(numbers.size()) != tokens.size())
        __builtin_trap();
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        const QByteArray& token = tokens[k];
        const JsonValue& number = *numbers[size_t(k)];
        const bool integral = !token.contains('.') && !token.contains('e') && !token.contains('E');
        bool fits = false;
        const qlonglong integer = integral ? token.toLongLong(&fits) : 0;
        if (integral && fits) {
            // Integers within 64 bits stay integers, exactly.
            if (!number.isInteger() || number.toInteger() != integer)
                __builtin_trap();
            continue;
        }
        if (!number.isDouble())
            __builtin_trap();
        // The C library's correctly rounded reading is the same double, the sign of zero
        // included; what it finds too large must have been refused.
        const double other = ::strtod_l(token.constData(), nullptr, cLocale());
        const double ours = number.toDouble();
        if (std::isinf(other) || other != ours || std::signbit(other) != std::signbit(ours))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    const bool utf16 = size > 0 && data[0] == 0;
    QString text;
    JsonValue value;
    try {
        if (utf16) {
            text.resize(qsizetype((size - 1) / 2));
            std::memcpy(text.data(), data + 1, size_t(text.size()) * 2);
            value = JsonValue::parse(text);
        } else {
            const QByteArrayView bytes(data, qsizetype(size));
            value = JsonValue::parseUtf8(bytes);
            // Accepted bytes are valid UTF-8 to the last byte.
            if (!bytes.isValidUtf8())
                __builtin_trap();
            text = QString::fromUtf8(bytes);
            if (text.startsWith(QChar(0xFEFF)))
                text.remove(0, 1);
        }
    } catch (const velorin::FormatError& e) {
        if (e.text() != QStringLiteral("JSON 文本格式无效。"))
            __builtin_trap();
        return 0;
    } catch (...) {
        __builtin_trap();
    }

    // The canonical form reads back to an equal value and is its own canonical form, in both
    // readers.
    const QString canonical = value.toText();
    try {
        const JsonValue again = JsonValue::parse(canonical);
        if (!(again == value) || again.toText() != canonical)
            __builtin_trap();
        const QByteArray utf8 = value.toUtf8();
        const JsonValue fromBytes = JsonValue::parseUtf8(utf8);
        if (!(fromBytes == value) || fromBytes.toUtf8() != utf8)
            __builtin_trap();
    } catch (...) {
        __builtin_trap();
    }
    checkNumbers(text, value);
    return 0;
}
