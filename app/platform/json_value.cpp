/*
 * Parses JSON text into JsonValue trees and writes such trees, or rows of QVariant columns, as
 * canonical text without spaces. Parsing goes from parseUtf8 through the decoder to parse and the
 * recursive JsonReader, which stops at the first error with a FormatError. Writing has two paths,
 * writeValue into a QString and detail::Utf8Writer into a fixed buffer emptied into a sink; they
 * must agree character for character, and jsonStringUtf8Size must count what they write. The
 * streamed path needs a closing finish(), or the last bytes stay in the buffer. Values with no
 * JSON form raise ArgumentError, mismatched types FormatError.
 */
#include "platform/json_value.h"

#include "platform/errors.h"
#include "platform/json_utf8.h"

#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace velorin {

namespace {

// Fixed texts without a position or a key: the exception says that parsing or a type check failed,
// but not where.
const QString kInvalidJson = QStringLiteral("JSON 文本格式无效。");
const QString kWrongType = QStringLiteral("JSON 值的类型不符合要求。");

// Deep enough for every document of ours, shallow enough that recursion cannot exhaust the stack.
constexpr int kMaxDepth = 512;

// Exponents are read up to here and no further: far beyond any double, far below overflow of the sum
// with a digit count.
constexpr qint64 kExponentCap = qint64(1) << 40;

// The noreturn matters: closesList and variantFromJson end in such a call with no return after it,
// and the reader's checks rely on nothing running past a failure.
[[noreturn]] void invalid() { throw FormatError(kInvalidJson); }
[[noreturn]] void wrongType() { throw FormatError(kWrongType); }

// The two halves of a UTF-16 pair. A half on its own has no UTF-8 form, which is why the writers
// escape it instead of copying it.
inline bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Lower case is part of the canonical form: both writers take their digits from here, so another
// case would change the text and any digest taken of it.
const char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(QString& out, char16_t c)
{
    const char16_t chars[6] = {u'\\', u'u', char16_t(kHex[(c >> 12) & 0xF]),
                               char16_t(kHex[(c >> 8) & 0xF]), char16_t(kHex[(c >> 4) & 0xF]),
                               char16_t(kHex[c & 0xF])};
    out.append(QStringView(chars, 6));
}

// Copies unescaped stretches in one append each. For ab"c the quote at index 2 flushes ab, adds \"
// and moves runStart to 3; the last flush adds c. A slash and 0x7F go out as they are. A change to
// the set of escapes has to be made in Utf8Writer::string and jsonStringUtf8Size as well.
void writeString(QString& out, QStringView text)
{
    out.append(u'"');
    const qsizetype n = text.size();
    const QChar* data = text.constData();
    qsizetype runStart = 0;
    // upTo is exclusive; an empty stretch, as between two adjacent escapes, appends nothing.
    auto flush = [&](qsizetype upTo) {
        if (upTo > runStart)
            out.append(QStringView(data + runStart, upTo - runStart));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        const char* escape = nullptr;
        switch (c) {
        case u'"': escape = "\\\""; break;
        case u'\\': escape = "\\\\"; break;
        case u'\b': escape = "\\b"; break;
        case u'\t': escape = "\\t"; break;
        case u'\n': escape = "\\n"; break;
        case u'\f': escape = "\\f"; break;
        case u'\r': escape = "\\r"; break;
        default: break;
        }
        if (escape) {
            flush(i);
            out.append(QLatin1String(escape));
            runStart = i + 1;
        } else if (c < 0x20) {
            flush(i);
            appendUnicodeEscape(out, c);
            runStart = i + 1;
        } else if (isHighSurrogate(c)) {
            // The bounds test comes first because a high half may be the last unit of the text.
            // Skipping the low half also keeps the branch below from escaping it as unpaired.
            if (i + 1 < n && isLowSurrogate(data[i + 1].unicode())) {
                ++i; // a proper pair stays as it is
            } else {
                flush(i);
                appendUnicodeEscape(out, c);
                runStart = i + 1;
            }
        } else if (isLowSurrogate(c)) {
            flush(i);
            appendUnicodeEscape(out, c);
            runStart = i + 1;
        }
    }
    flush(n);
    out.append(u'"');
}

// Without a format or precision, to_chars gives the shortest digits that read back as the same
// double, whatever the locale. 0.1 stays 0.1, 16.0 gives 16 and gains .0, and 1e22 gives 1e+22,
// already marked as a real by its e. The value must be finite, which the JsonValue constructor
// ensures.
void writeDouble(QString& out, double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // Keep a real a real when read back: 16.0 must not come back as the integer 16.
    if (text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    out.append(QLatin1String(text.data(), qsizetype(text.size())));
}

void writeValue(QString& out, const JsonValue& value)
{
    switch (value.type()) {
    case JsonValue::Type::Null:
        out.append(QLatin1String("null"));
        break;
    case JsonValue::Type::Bool:
        out.append(value.toBool() ? QLatin1String("true") : QLatin1String("false"));
        break;
    case JsonValue::Type::Integer:
        out.append(QString::number(value.toInteger()));
        break;
    case JsonValue::Type::Double:
        writeDouble(out, value.toDouble());
        break;
    case JsonValue::Type::String:
        writeString(out, value.toString());
        break;
    case JsonValue::Type::Array: {
        out.append(u'[');
        bool first = true;
        for (const JsonValue& element : value.toArray()) {
            if (!first)
                out.append(u',');
            first = false;
            writeValue(out, element);
        }
        out.append(u']');
        break;
    }
    case JsonValue::Type::Object: {
        out.append(u'{');
        bool first = true;
        // Members go out in the order the object yields them, with no sorting, so the same members
        // in another order give a different text.
        for (const auto& [key, member] : value.toObject()) {
            if (!first)
                out.append(u',');
            first = false;
            writeString(out, key);
            out.append(u':');
            writeValue(out, member);
        }
        out.append(u'}');
        break;
    }
    }
}

} // namespace

namespace detail {

// The canonical text written straight as UTF-8 into a fixed buffer handed to a sink when full:
// digests of whole timetables hash megabytes of text, which as one QString grew by reallocation
// and was then converted to UTF-8 in a second pass.
class Utf8Writer {
public:
    // The sink is kept by reference, not copied, so the function object must outlive this writer.
    explicit Utf8Writer(const std::function<void(QByteArrayView)>& sink) : sink_(sink) {}

    void value(const JsonValue& value)
    {
        switch (value.type()) {
        case JsonValue::Type::Null:
            ascii("null", 4);
            break;
        case JsonValue::Type::Bool:
            if (value.toBool())
                ascii("true", 4);
            else
                ascii("false", 5);
            break;
        case JsonValue::Type::Integer:
            integer(value.toInteger());
            break;
        // Shares writeDouble with the QString path so that reals look the same in both. Its
        // digits, signs, point and e need no escape, so string() merely copies them.
        case JsonValue::Type::Double: {
            QString text;
            writeDouble(text, value.toDouble());
            string(text, false);
            break;
        }
        case JsonValue::Type::String:
            string(value.toString(), true);
            break;
        case JsonValue::Type::Array: {
            byte('[');
            bool first = true;
            for (const JsonValue& element : value.toArray()) {
                if (!first)
                    byte(',');
                first = false;
                this->value(element);
            }
            byte(']');
            break;
        }
        case JsonValue::Type::Object: {
            byte('{');
            bool first = true;
            for (const auto& [key, member] : value.toObject()) {
                if (!first)
                    byte(',');
                first = false;
                string(key, true);
                byte(':');
                this->value(member);
            }
            byte('}');
            break;
        }
        }
    }

    // The object jsonFromRowMap(row) gives, without building it.
    void row(const RowMap& row)
    {
        byte('{');
        bool first = true;
        // Entries are written as they come, with no check for repeated keys. jsonFromRowMap would
        // merge repeats through insert, so the two agree as long as the row's keys are distinct.
        for (const auto& [key, member] : row) {
            if (!first)
                byte(',');
            first = false;
            string(key, true);
            byte(':');
            column(member);
        }
        byte('}');
    }

    // jsonFromVariant's text; the column types of records are written without converting them.
    void column(const QVariant& member)
    {
        // constData() is an untyped pointer, so each cast below is valid only under the case for
        // exactly that type. Reading in place spares a temporary copy of each text.
        switch (member.typeId()) {
        case QMetaType::UnknownType:
            ascii("null", 4);
            break;
        case QMetaType::QString:
            string(*static_cast<const QString*>(member.constData()), true);
            break;
        case QMetaType::LongLong:
            integer(*static_cast<const qlonglong*>(member.constData()));
            break;
        default:
            // A type without a JSON form throws here, when the start of the row may already have
            // reached the sink; what was written so far is then not complete JSON.
            value(jsonFromVariant(member));
            break;
        }
    }

    // One flag serves the columns, not a stack, so rows written this way cannot nest. value() and
    // row() keep their own local flag and leave this one alone.
    void beginRow()
    {
        byte('{');
        firstColumn_ = true;
    }
    // "key": after the comma the column before needs.
    void columnKey(QLatin1StringView key)
    {
        const std::size_t size = std::size_t(key.size());
        // The 4 extra bytes are the comma, two quotes and the colon, reserved together so that the
        // writes below need no further check. The key is copied unescaped and must fit the buffer
        // along with them.
        room(size + 4);
        if (!firstColumn_)
            buffer_[used_++] = ',';
        firstColumn_ = false;
        buffer_[used_++] = '"';
        std::memcpy(buffer_ + used_, key.data(), size);
        used_ += size;
        buffer_[used_++] = '"';
        buffer_[used_++] = ':';
    }
    void textColumn(QLatin1StringView key, QStringView text)
    {
        columnKey(key);
        string(text, true);
    }
    void integerColumn(QLatin1StringView key, qint64 number)
    {
        columnKey(key);
        integer(number);
    }
    void nullColumn(QLatin1StringView key)
    {
        columnKey(key);
        ascii("null", 4);
    }

    void byte(char c)
    {
        room(1);
        buffer_[used_++] = c;
    }

    // The view points into buffer_, which the next write reuses, so the sink has to consume or
    // copy the bytes during the call. With nothing buffered the sink is not called, so a second
    // finish() does nothing, and writing may go on afterwards.
    void finish()
    {
        if (used_ > 0)
            sink_(QByteArrayView(buffer_, qsizetype(used_)));
        used_ = 0;
    }

private:
    static constexpr std::size_t kSize = 16384;

    // Flushes before a write that would not fit, not in the middle of it. Callers reserve a whole
    // character or escape at once, so a piece may end inside a JSON string but not inside a UTF-8
    // sequence. One request must not exceed kSize, as an empty buffer is the most a flush can
    // offer.
    void room(std::size_t bytes)
    {
        if (used_ + bytes > kSize)
            finish();
    }
    void integer(qint64 number)
    {
        // The longest number, -9223372036854775808, takes 20 characters, so to_chars cannot run
        // out of room.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        ascii(buffer, std::size_t(result.ptr - buffer));
    }
    void ascii(const char* text, std::size_t size)
    {
        room(size);
        std::memcpy(buffer_ + used_, text, size);
        used_ += size;
    }
    void escape(char16_t c)
    {
        const char text[6] = {'\\', 'u', kHex[(c >> 12) & 0xF], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF],
                              kHex[c & 0xF]};
        ascii(text, 6);
    }

    // The same escapes as writeString, then UTF-8; quoted only for JSON strings.
    void string(QStringView text, bool quoted)
    {
        if (quoted)
            byte('"');
        const qsizetype n = text.size();
        const char16_t* data = reinterpret_cast<const char16_t*>(text.utf16());
        const auto plain = [](char16_t c) { return c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\'; };
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = data[i];
            room(6);
            if (plain(c)) {
                // Ids, dates, digests and keys are plain ASCII: a run is copied with one room check.
                const qsizetype limit = std::min(n, i + qsizetype(kSize - used_));
                // At least six bytes are free here, so the run takes at least the character at i.
                // With used_ at 16000, a run of 1000 characters stops after 384; the next pass
                // flushes and goes on in an empty buffer.
                qsizetype end = i;
                while (end < limit && plain(data[end]))
                    buffer_[used_++] = char(data[end++]);
                // One back, since the loop's ++i then lands on the first character not yet
                // written.
                i = end - 1;
                continue;
            }
            if (c < 0x80) {
                // Each continue goes on with the next character of the for loop; break leaves just
                // the switch, for the control characters that have no short escape.
                switch (c) {
                case u'"': ascii("\\\"", 2); continue;
                case u'\\': ascii("\\\\", 2); continue;
                case u'\b': ascii("\\b", 2); continue;
                case u'\t': ascii("\\t", 2); continue;
                case u'\n': ascii("\\n", 2); continue;
                case u'\f': ascii("\\f", 2); continue;
                case u'\r': ascii("\\r", 2); continue;
                default: break;
                }
                if (c < 0x20)
                    escape(c);
                else
                    buffer_[used_++] = char(c);
            } else if (c < 0x800) {
                // Two bytes, five bits and then six: U+00E9 becomes C3 A9.
                buffer_[used_++] = char(0xC0 | (c >> 6));
                buffer_[used_++] = char(0x80 | (c & 0x3F));
            } else if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(data[i + 1])) {
                // Joins the halves into one code point before encoding, since UTF-8 has no form
                // for the halves themselves. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
                // written as F0 9F 98 80.
                const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(data[i + 1]) - 0xDC00);
                ++i;
                buffer_[used_++] = char(0xF0 | (u >> 18));
                buffer_[used_++] = char(0x80 | ((u >> 12) & 0x3F));
                buffer_[used_++] = char(0x80 | ((u >> 6) & 0x3F));
                buffer_[used_++] = char(0x80 | (u & 0x3F));
            } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
                escape(c); // unpaired
            } else {
                // Three bytes for the rest of the 16-bit range: U+20AC becomes E2 82 AC.
                buffer_[used_++] = char(0xE0 | (c >> 12));
                buffer_[used_++] = char(0x80 | ((c >> 6) & 0x3F));
                buffer_[used_++] = char(0x80 | (c & 0x3F));
            }
        }
        if (quoted)
            byte('"');
    }

    const std::function<void(QByteArrayView)>& sink_;
    char buffer_[kSize];
    std::size_t used_ = 0;
    bool firstColumn_ = true;
};

} // namespace detail

void appendJsonString(QString& out, QStringView text) { writeString(out, text); }

// Counts the bytes of the quoted, escaped string without building it, branch by branch as the
// writers escape. For the three characters a, " and é the sum is 2 + 1 + 2 + 2 = 7.
qsizetype jsonStringUtf8Size(QStringView text)
{
    qsizetype size = 2; // quotes
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'"' || c == u'\\' || c == u'\b' || c == u'\t' || c == u'\n' || c == u'\f'
            || c == u'\r')
            size += 2;
        else if (c < 0x20)
            size += 6;
        else if (c < 0x80)
            size += 1;
        else if (c < 0x800)
            size += 2;
        else if (isHighSurrogate(c)) {
            // A pair counts once with its four UTF-8 bytes, so the low half is skipped; a lone
            // half counts as its six-character escape.
            if (i + 1 < n && isLowSurrogate(text[i + 1].unicode())) {
                size += 4;
                ++i;
            } else {
                size += 6;
            }
        } else if (isLowSurrogate(c))
            size += 6;
        else
            size += 3;
    }
    return size;
}

// Recursive-descent reader over UTF-16 text, strict to RFC 8259.
class JsonReader {
public:
    // Keeps a view, so the text must outlive the reader.
    explicit JsonReader(QStringView text) : text_(text) {}

    // One value with optional space around it; anything left over, as in "1 2", makes the whole
    // text invalid.
    JsonValue document()
    {
        skipSpace();
        JsonValue value = readValue(0);
        skipSpace();
        if (pos_ != text_.size())
            invalid();
        return value;
    }

private:
    // Gives 0 at the end, though a U+0000 in the text reads the same; atEnd() is what tells them
    // apart.
    char16_t peek() const { return pos_ < text_.size() ? text_[pos_].unicode() : 0; }
    bool atEnd() const { return pos_ >= text_.size(); }

    // JSON allows these four characters and no other Unicode space. A byte-order mark in UTF-16
    // text is not skipped either and fails in readValue.
    void skipSpace()
    {
        while (!atEnd()) {
            const char16_t c = peek();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++pos_;
        }
    }

    // Checks the letters of the word and not what follows: in nullx the x is refused by the
    // caller, which expects a comma, a bracket or the end.
    void expectWord(const char* word)
    {
        for (const char* p = word; *p; ++p) {
            if (atEnd() || peek() != char16_t(*p))
                invalid();
            ++pos_;
        }
    }

    // The first character alone decides the kind, so the reader never has to go back. Callers skip
    // space beforehand.
    JsonValue readValue(int depth)
    {
        if (atEnd())
            invalid();
        switch (peek()) {
        case u'{':
            return readObject(depth + 1);
        case u'[':
            return readArray(depth + 1);
        case u'"':
            return JsonValue(readString());
        case u't':
            expectWord("true");
            return JsonValue(true);
        case u'f':
            expectWord("false");
            return JsonValue(false);
        case u'n':
            expectWord("null");
            return JsonValue();
        default:
            // Any other character ends up here too; readNumber refuses it unless it is a minus or
            // a digit.
            return readNumber();
        }
    }

    JsonValue readObject(int depth)
    {
        // The outermost bracket has depth 1, so 512 nested lists or objects are read and the 513th
        // is refused. Arrays and objects count together.
        if (depth > kMaxDepth)
            invalid();
        ++pos_; // {
        JsonObject object;
        QSet<QString> seen;
        skipSpace();
        if (peek() == u'}' && !atEnd()) {
            ++pos_;
            return JsonValue(std::move(object));
        }
        for (;;) {
            skipSpace();
            if (atEnd() || peek() != u'"')
                invalid();
            QString key = readString();
            if (seen.contains(key))
                invalid();
            seen.insert(key);
            skipSpace();
            if (atEnd() || peek() != u':')
                invalid();
            ++pos_;
            skipSpace();
            JsonValue member = readValue(depth);
            // Goes past insert(), whose linear search for the key is needless once seen has ruled
            // out a repeat; large objects would otherwise take quadratic time.
            object.members_.emplace_back(std::move(key), std::move(member));
            if (closesList(u'}'))
                return JsonValue(std::move(object));
        }
    }

    JsonValue readArray(int depth)
    {
        if (depth > kMaxDepth)
            invalid();
        ++pos_; // [
        JsonArray array;
        skipSpace();
        if (peek() == u']' && !atEnd()) {
            ++pos_;
            return JsonValue(std::move(array));
        }
        for (;;) {
            skipSpace();
            // After a trailing comma, as in [1,], this call meets the bracket and fails.
            array.push_back(readValue(depth));
            if (closesList(u']'))
                return JsonValue(std::move(array));
        }
    }

    // After a member or element: a comma (false, another follows) or the closing bracket (true).
    bool closesList(char16_t close)
    {
        skipSpace();
        if (atEnd())
            invalid();
        if (peek() == u',') {
            ++pos_;
            return false;
        }
        if (peek() == close) {
            ++pos_;
            return true;
        }
        invalid();
    }

    static int hexDigit(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    // Starts on the opening quote and leaves pos_ just after the closing one. Stretches without
    // escapes are appended whole: in ab\ncd the backslash appends ab, the escape adds the line
    // feed, and the closing quote appends cd.
    QString readString()
    {
        ++pos_; // opening quote
        QString out;
        qsizetype runStart = pos_;
        for (;;) {
            if (atEnd())
                invalid();
            const char16_t c = peek();
            if (c == u'"') {
                out.append(text_.mid(runStart, pos_ - runStart));
                ++pos_;
                return out;
            }
            // Control characters, a raw line break among them, are allowed in a JSON string only
            // as escapes.
            if (c < 0x20)
                invalid();
            if (c != u'\\') {
                ++pos_;
                continue;
            }
            out.append(text_.mid(runStart, pos_ - runStart));
            ++pos_;
            if (atEnd())
                invalid();
            const char16_t e = peek();
            ++pos_;
            switch (e) {
            case u'"': out.append(u'"'); break;
            case u'\\': out.append(u'\\'); break;
            case u'/': out.append(u'/'); break;
            case u'b': out.append(u'\b'); break;
            case u'f': out.append(u'\f'); break;
            case u'n': out.append(u'\n'); break;
            case u'r': out.append(u'\r'); break;
            case u't': out.append(u'\t'); break;
            case u'u': {
                // Comes before the loop, which indexes text_ without testing for the end.
                if (pos_ + 4 > text_.size())
                    invalid();
                int code = 0;
                for (int k = 0; k < 4; ++k) {
                    const int digit = hexDigit(text_[pos_ + k].unicode());
                    if (digit < 0)
                        invalid();
                    code = code * 16 + digit;
                }
                pos_ += 4;
                // Lone surrogates are kept: the writer produces them for unpaired code units.
                out.append(QChar(char16_t(code)));
                break;
            }
            default:
                invalid();
            }
            runStart = pos_;
        }
    }

    static bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

    // Reads the digits of an exponent, saturating far beyond any double's range.
    qint64 readExponentDigits()
    {
        qint64 value = 0;
        while (!atEnd() && isDigit(peek())) {
            // The test precedes the multiplication, so the value passes the cap by one digit at
            // most and cannot overflow. Further digits are still consumed, or they would be taken
            // for text after the number.
            if (value < kExponentCap)
                value = value * 10 + (peek() - u'0');
            ++pos_;
        }
        return value;
    }

    // Checks the grammar itself and converts afterwards, since from_chars would also accept forms
    // that JSON forbids, such as 01 or "1." without a digit after the point.
    JsonValue readNumber()
    {
        const qsizetype start = pos_;
        const bool negative = peek() == u'-' && !atEnd();
        if (negative)
            ++pos_;
        if (atEnd() || !isDigit(peek()))
            invalid();
        const qsizetype intStart = pos_;
        // A zero ends the integer part at once: in 012 the 1 stays unread and the caller refuses
        // it.
        if (peek() == u'0') {
            ++pos_;
        } else {
            while (!atEnd() && isDigit(peek()))
                ++pos_;
        }
        const qsizetype intEnd = pos_;
        bool integral = true;
        qsizetype fracStart = pos_;
        qsizetype fracEnd = pos_;
        if (!atEnd() && peek() == u'.') {
            integral = false;
            ++pos_;
            fracStart = pos_;
            if (atEnd() || !isDigit(peek()))
                invalid();
            while (!atEnd() && isDigit(peek()))
                ++pos_;
            fracEnd = pos_;
        }
        qint64 exponent = 0;
        if (!atEnd() && (peek() == u'e' || peek() == u'E')) {
            integral = false;
            ++pos_;
            bool negativeExponent = false;
            if (!atEnd() && (peek() == u'+' || peek() == u'-')) {
                negativeExponent = peek() == u'-';
                ++pos_;
            }
            if (atEnd() || !isDigit(peek()))
                invalid();
            exponent = readExponentDigits();
            if (negativeExponent)
                exponent = -exponent;
        }
        // The scan above lets through just ASCII characters, so the conversion to Latin-1 loses
        // nothing.
        const std::string token = text_.mid(start, pos_ - start).toLatin1().toStdString();
        const char* first = token.data();
        const char* last = token.data() + token.size();
        if (integral) {
            qint64 value = 0;
            // 9223372036854775807 stays an integer, while one more fails here and is read as a
            // real. A point or an exponent makes a real of any number, so 1e2 is 100.0 and not the
            // integer 100.
            auto [ptr, ec] = std::from_chars(first, last, value);
            if (ec == std::errc() && ptr == last)
                return JsonValue(value);
            // Beyond 64 bits: read as a real, as every JSON reader does.
        }
        double value = 0;
        auto [ptr, ec] = std::from_chars(first, last, value);
        if (ec == std::errc::result_out_of_range) {
            // Out of range either way; the magnitude of the written value tells which. Too large
            // has no JSON reading; too small reads as zero of its sign, however it is written.
            if (decimalMagnitude(intStart, intEnd, fracStart, fracEnd, exponent) >= 0)
                invalid();
            // The magnitude is 400 for 1e400, which is refused, and -400 for -1e-400, which
            // becomes -0.0.
            value = negative ? -0.0 : 0.0;
        } else if (ec != std::errc() || ptr != last) {
            invalid();
        }
        // Tested here so that bad text gives a FormatError; the JsonValue constructor would throw
        // ArgumentError.
        if (!std::isfinite(value))
            invalid();
        return JsonValue(value);
    }

    // The power of ten of the first significant digit (1.5e3 and 1500 give 3, 0.015 gives -2).
    qint64 decimalMagnitude(qsizetype intStart, qsizetype intEnd, qsizetype fracStart, qsizetype fracEnd,
                            qint64 exponent) const
    {
        qint64 magnitude = 0;
        qsizetype i = intStart;
        while (i < intEnd && text_[i] == u'0')
            ++i;
        if (i < intEnd) {
            magnitude = qint64(intEnd - i) - 1;
        } else {
            qsizetype j = fracStart;
            while (j < fracEnd && text_[j] == u'0')
                ++j;
            if (j == fracEnd)
                return -1; // zero, whatever its exponent, is never too large
            magnitude = -qint64(j - fracStart) - 1;
        }
        // The position of the first digit alone does not decide: 0.0001e5 has -4 from its digits
        // and 5 from its exponent, together 1, as its value is 10.
        return magnitude + exponent;
    }

    QStringView text_;
    // Counts UTF-16 units, not characters, and moves only forward.
    qsizetype pos_ = 0;
};

// The writers depend on this check, as writeDouble would otherwise put out text that is no JSON.
JsonValue::JsonValue(double value) : type_(Type::Double), double_(value)
{
    if (!std::isfinite(value))
        throw ArgumentError("JSON has no form for a value that is not finite");
}

// The list is const once it is wrapped, so values can share it without one seeing changes made
// through another.
JsonValue::JsonValue(JsonArray array)
    : type_(Type::Array), array_(std::make_shared<const JsonArray>(std::move(array)))
{
}

JsonValue::JsonValue(JsonObject object)
    : type_(Type::Object), object_(std::make_shared<const JsonObject>(std::move(object)))
{
}

void JsonValue::throwOutOfRange()
{
    throw ArgumentError("integer outside the 64-bit signed range");
}

// A bool is kept in integer_, which is also why operator== compares that field for both types.
bool JsonValue::toBool() const
{
    if (type_ != Type::Bool)
        wrongType();
    return integer_ != 0;
}

qint64 JsonValue::toInteger() const
{
    if (type_ != Type::Integer)
        wrongType();
    return integer_;
}

// Converts one way only: an integer is accepted as a real, but toInteger refuses a real even when
// it is whole, such as 2.0. Beyond 2^53 the result may be rounded: 9007199254740993 gives
// 9007199254740992.
double JsonValue::toDouble() const
{
    if (type_ == Type::Integer)
        return double(integer_);
    if (type_ != Type::Double)
        wrongType();
    return double_;
}

const QString& JsonValue::toString() const
{
    if (type_ != Type::String)
        wrongType();
    return string_;
}

// The reference points into the shared list and is valid while some value still holds that list.
const JsonArray& JsonValue::toArray() const
{
    if (type_ != Type::Array)
        wrongType();
    return *array_;
}

const JsonObject& JsonValue::toObject() const
{
    if (type_ != Type::Object)
        wrongType();
    return *object_;
}

QString JsonValue::toText() const
{
    QString out;
    writeValue(out, *this);
    return out;
}

QByteArray JsonValue::toUtf8() const
{
    QByteArray out;
    writeJsonUtf8(*this, [&out](QByteArrayView bytes) { out.append(bytes); });
    return out;
}

void writeJsonUtf8(const JsonValue& value, const std::function<void(QByteArrayView)>& sink)
{
    // The writer contains its 16384-byte buffer, so it is put on the heap and not on the stack.
    auto writer = std::make_unique<detail::Utf8Writer>(sink);
    writer->value(value);
    writer->finish();
}

// The writer refers to the member sink_, not to the parameter, which is gone after construction.
// sink_ must therefore stay declared before writer_.
JsonUtf8Writer::JsonUtf8Writer(std::function<void(QByteArrayView)> sink)
    : sink_(std::move(sink)), writer_(std::make_unique<detail::Utf8Writer>(sink_))
{
}

// Does not flush: bytes still buffered are lost unless finish() ran before. It is defined here
// because the header only declares Utf8Writer, and unique_ptr needs the complete type to delete
// it.
JsonUtf8Writer::~JsonUtf8Writer() = default;

void JsonUtf8Writer::punctuation(char c) { writer_->byte(c); }
void JsonUtf8Writer::value(const JsonValue& value) { writer_->value(value); }
void JsonUtf8Writer::row(const RowMap& row) { writer_->row(row); }
void JsonUtf8Writer::beginRow() { writer_->beginRow(); }
void JsonUtf8Writer::textColumn(QLatin1StringView key, QStringView text) { writer_->textColumn(key, text); }
void JsonUtf8Writer::integerColumn(QLatin1StringView key, qint64 number) { writer_->integerColumn(key, number); }
void JsonUtf8Writer::nullColumn(QLatin1StringView key) { writer_->nullColumn(key); }
void JsonUtf8Writer::endRow() { writer_->byte('}'); }
void JsonUtf8Writer::finish() { writer_->finish(); }

JsonValue JsonValue::parse(QStringView text) { return JsonReader(text).document(); }

JsonValue JsonValue::parseUtf8(QByteArrayView utf8)
{
    // Stateless, so that a sequence cut off at the very end is an error rather than state kept for
    // input that never comes. One leading byte-order mark is dropped by the decoder.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The decoder call returns a lazy object, and the conversion to QString does the decoding. The
    // type must stay spelled out, and hasError() means something only after this line.
    const QString text = decoder(utf8);
    if (decoder.hasError())
        invalid();
    return parse(text);
}

bool JsonValue::operator==(const JsonValue& other) const
{
    if (type_ != other.type_)
        return false;
    switch (type_) {
    case Type::Null:
        return true;
    case Type::Bool:
    case Type::Integer:
        return integer_ == other.integer_;
    case Type::Double:
        // Compares as numbers, so 0.0 equals -0.0 although their texts differ.
        return double_ == other.double_;
    case Type::String:
        return string_ == other.string_;
    case Type::Array:
        // Two values that share one list are equal by the pointer alone; the element-by-element
        // comparison runs only for separate lists.
        return array_ == other.array_ || *array_ == *other.array_;
    case Type::Object:
        return object_ == other.object_ || *object_ == *other.object_;
    }
    return false;
}

// Goes through insert, so a repeated key keeps its first place and takes its last value.
JsonObject::JsonObject(std::initializer_list<Member> members)
{
    members_.reserve(members.size());
    for (const auto& member : members)
        insert(member.first, member.second);
}

// Replacing a value keeps the member's position, and with it the order of the written text. Each
// call searches all members until it finds the key, so filling a large object this way takes
// quadratic time.
void JsonObject::insert(const QString& key, const JsonValue& value)
{
    for (auto& member : members_) {
        if (member.first == key) {
            member.second = value;
            return;
        }
    }
    members_.emplace_back(key, value);
}

bool JsonObject::remove(const QString& key)
{
    for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (it->first == key) {
            members_.erase(it);
            return true;
        }
    }
    return false;
}

// The pointer leads into members_, so use it before the object changes: an insert or remove may
// move the members.
const JsonValue* JsonObject::find(const QString& key) const
{
    for (const auto& member : members_) {
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

// A missing key and a stored null both give Null; find() tells them apart.
JsonValue JsonObject::value(const QString& key) const
{
    const JsonValue* found = find(key);
    return found ? *found : JsonValue();
}

QStringList JsonObject::keys() const
{
    QStringList result;
    result.reserve(size());
    for (const auto& member : members_)
        result.append(member.first);
    return result;
}

// An invalid variant becomes null, and the listed integer types widen to 64 bits. A type outside
// the list, such as QByteArray or a date, throws rather than being turned into text by guesswork.
JsonValue jsonFromVariant(const QVariant& value)
{
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
        return JsonValue();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return JsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
        return JsonValue(value.toLongLong());
    // Read as unsigned, so that a value above 9223372036854775807 does not turn negative before
    // JsonValue receives it.
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return JsonValue(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return JsonValue(value.toDouble());
    case QMetaType::QString:
        return JsonValue(value.toString());
    default:
        break;
    }
    // JsonValue's type id is assigned at run time, so it cannot be a case label above.
    if (value.metaType() == QMetaType::fromType<JsonValue>())
        return value.value<JsonValue>();
    throw ArgumentError(std::string("no JSON form for a value of type ") + value.typeName());
}

// Covers the scalar types only. A JsonValue list inside a variant can be written by
// jsonFromVariant but is refused on the way back. Integers come back as 64-bit whatever width they
// had before.
QVariant variantFromJson(const JsonValue& value)
{
    switch (value.type()) {
    case JsonValue::Type::Null:
        return QVariant();
    case JsonValue::Type::Bool:
        return QVariant(value.toBool());
    case JsonValue::Type::Integer:
        return QVariant(qint64(value.toInteger()));
    case JsonValue::Type::Double:
        return QVariant(value.toDouble());
    case JsonValue::Type::String:
        return QVariant(value.toString());
    case JsonValue::Type::Array:
    case JsonValue::Type::Object:
        break;
    }
    wrongType();
}

JsonObject jsonFromRowMap(const RowMap& row)
{
    JsonObject object;
    // Row maps are converted by the thousand for digests; one allocation per object.
    object.reserve(row.size());
    for (const auto& [key, value] : row)
        object.insert(key, jsonFromVariant(value));
    return object;
}

// One nested list or object makes the whole conversion throw, and no partial row is returned.
RowMap rowMapFromJson(const JsonObject& object)
{
    RowMap row;
    for (const auto& [key, value] : object)
        row.insert(key, variantFromJson(value));
    return row;
}

} // namespace velorin
