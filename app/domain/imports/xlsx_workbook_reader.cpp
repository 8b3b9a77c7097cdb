#include "domain/imports/xlsx_workbook_reader.h"

#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/text.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>

namespace velorin {
namespace {

constexpr qsizetype kMaxFileBytes = 10'485'760;
constexpr qsizetype kMaxEntries = 1'000;
constexpr quint64 kMaxInflatedBytes = 33'554'432;
constexpr qsizetype kMaxCellText = 4'000;
constexpr int kMaxColumn = 32;
constexpr int kMaxRow = 10'000;
constexpr int kMaxDataRows = 2'000;

const QString kInstructionsSheet = QStringLiteral("说明");
const QString kMetaSheet = QStringLiteral("模板信息");

QString damagedText()
{
    return QStringLiteral("文件损坏或不是有效的 .xlsx，请用 Excel 重新另存为 .xlsx。");
}

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const unsigned char* p, size_t n)
{
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (n - i <= size_t(extra))
            return false;
        if (p[i + 1] < lo || p[i + 1] > hi)
            return false;
        for (int k = 2; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += size_t(extra) + 1;
    }
    return true;
}

// ASCII case-insensitive search; needle is given in lower case.
bool containsNoCase(const QByteArray& haystack, std::string_view needle)
{
    const qsizetype n = qsizetype(needle.size());
    const char* data = haystack.constData();
    for (qsizetype i = 0; i + n <= haystack.size(); ++i) {
        qsizetype k = 0;
        while (k < n) {
            char c = data[i + k];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != needle[size_t(k)])
                break;
            ++k;
        }
        if (k == n)
            return true;
    }
    return false;
}

// strcmp for the short texts of one cell, without a library call.
inline bool sameText(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The name after the first colon, or the whole name.
const char* localName(const char* name)
{
    for (const char* at = name; *at != '\0'; ++at) {
        if (*at == ':')
            return at + 1;
    }
    return name;
}

// Whether the name without its prefix is `wanted` (which has no colon). Names without a prefix are
// the common case; the colon is then looked for only after the matching start.
inline bool isLocalName(const char* name, const char* wanted)
{
    const char* n = name;
    const char* w = wanted;
    while (*n != '\0' && *n == *w) {
        ++n;
        ++w;
    }
    if (*n == *w)
        return true;
    // The part that matched holds no colon, so the first colon is at n or later.
    const char* local = localName(n);
    if (local == n)
        return false;
    return std::strcmp(local, wanted) == 0;
}

bool hasLocalName(const pugi::xml_node& node, const char* name)
{
    return node.type() == pugi::node_element && isLocalName(node.name(), name);
}

template <typename Visit> class ElementWalker : public pugi::xml_tree_walker {
public:
    explicit ElementWalker(Visit& visit) : visit_(visit) {}
    bool for_each(pugi::xml_node& node) override
    {
        if (node.type() == pugi::node_element)
            visit_(node);
        return true;
    }

private:
    Visit& visit_;
};

// Visits every descendant element in document order. pugixml walks without recursion, so deeply
// nested documents are safe.
template <typename Visit> void forEachDescendant(const pugi::xml_node& root, Visit&& visit)
{
    ElementWalker<std::remove_reference_t<Visit>> walker(visit);
    pugi::xml_node handle = root;
    handle.traverse(walker);
}

// Visits the nodes below root in document order; visit(node) returns whether to look inside it.
// Text nodes come too: their name is empty, so visitors that look for names skip them. Iterative,
// so deeply nested documents are safe.
template <typename Visit> void walkNodes(const pugi::xml_node& root, Visit&& visit)
{
    // Each step is a call into pugixml, so the loop makes as few as it can.
    pugi::xml_node node = root.first_child();
    if (!node)
        return;
    for (;;) {
        if (visit(node)) {
            const pugi::xml_node child = node.first_child();
            if (child) {
                node = child;
                continue;
            }
        }
        for (;;) {
            const pugi::xml_node sibling = node.next_sibling();
            if (sibling) {
                node = sibling;
                break;
            }
            node = node.parent();
            if (node == root)
                return;
        }
    }
}

// The text and CDATA children of an element, joined. With embedded text the first text child
// is the element's own value.
void appendOwnText(const pugi::xml_node& element, std::string& out)
{
    out += element.value();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        const pugi::xml_node_type type = child.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata)
            out += child.value();
    }
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// The code unit of an escape _xHHHH_ at `at`, or -1 when none starts there.
int escapeAt(const QString& text, qsizetype at)
{
    if (at + 6 >= text.size() || text.at(at) != u'_' || text.at(at + 1) != u'x' || text.at(at + 6) != u'_')
        return -1;
    int unit = 0;
    for (qsizetype k = at + 2; k < at + 6; ++k) {
        const int digit = hexDigit(text.at(k).unicode());
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Spreadsheet text carries characters that XML cannot (a carriage return, control characters) as
// _xHHHH_, one UTF-16 code unit each; _x005F_ stands for an underscore, so that a literal escape
// survives. One pass, never repeated: "_x005F_x000D_" gives "_x000D_".
QString decodeEscapes(const QString& text)
{
    QString out;
    qsizetype copied = 0; // the text before this index is in `out`
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int unit = escapeAt(text, i);
        if (unit < 0)
            continue;
        out += QStringView(text).mid(copied, i - copied);
        out += QChar(char16_t(unit));
        i += 6;
        copied = i + 1;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

// The text of a t element as the cell means it.
QString spreadsheetText(std::string_view utf8)
{
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // Escapes are rare, and so are underscores: most texts never need the second pass.
    if (std::memchr(utf8.data(), '_', utf8.size()))
        text = decodeEscapes(text);
    return text;
}

// Whether a t element lies inside a phonetic guide (rPh) below `holder`: such runs are reading
// aids shown above the text, not part of it.
bool isPhoneticRun(const pugi::xml_node& t, const pugi::xml_node& holder)
{
    for (pugi::xml_node at = t.parent(); at && at != holder; at = at.parent()) {
        if (isLocalName(at.name(), "rPh"))
            return true;
    }
    return false;
}

// The text runs (t elements) below a shared text or an inline text, phonetic guides left out,
// joined. `scratch` holds one run at a time.
QString runTexts(const pugi::xml_node& holder, std::string& scratch)
{
    QString text;
    forEachDescendant(holder, [&](const pugi::xml_node& t) {
        if (!isLocalName(t.name(), "t") || isPhoneticRun(t, holder))
            return;
        scratch.clear();
        appendOwnText(t, scratch);
        text += spreadsheetText(scratch);
    });
    return text;
}

// The first attribute whose name without prefix is `name`.
pugi::xml_attribute attributeByLocalName(const pugi::xml_node& element, const char* name)
{
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        if (std::strcmp(localName(a.name()), name) == 0)
            return a;
    }
    return {};
}

QString attributeText(const pugi::xml_node& element, const char* name)
{
    return QString::fromUtf8(element.attribute(name).value());
}

// Whether the text holds "<!DOCTYPE" or "<!ENTITY" (case-sensitive). "!" is rare in
// SpreadsheetML while "<" is everywhere, so the search runs on "!".
bool declaresDocumentType(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    const char* end = data + bytes.size();
    const char* at = data;
    while (at < end) {
        const char* bang = static_cast<const char*>(std::memchr(at, '!', size_t(end - at)));
        if (!bang)
            return false;
        if (bang > data && bang[-1] == '<') {
            const std::string_view rest(bang - 1, size_t(end - bang + 1));
            if (rest.starts_with("<!DOCTYPE") || rest.starts_with("<!ENTITY"))
                return true;
        }
        at = bang + 1;
    }
    return false;
}

QByteArray readPartBytes(const ZipReader& archive, const QString& partName)
{
    // Part names are case-insensitive in the package format.
    const auto index = archive.indexOfIgnoringCase(partName);
    if (!index)
        throw FormatError(QStringLiteral("xlsx 缺少 ") % partName % QStringLiteral("。"));
    QByteArray bytes;
    try {
        bytes = archive.read(*index);
    } catch (const ZipError&) {
        throw FormatError(damagedText());
    }
    if (!isValidUtf8(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size())))
        throw FormatError(damagedText());
    // Checked on the text itself, before any parser sees it.
    if (declaresDocumentType(bytes))
        throw FormatError(QStringLiteral("不支持含外部实体的 XML。"));
    return bytes;
}

// Embedded text (an element's first text child kept as its value) halves the nodes of a sheet;
// only the reader's own walks use it, the documents handed out keep the usual shape.
enum class TextNodes { Separate, Embedded };

unsigned parseOptions(TextNodes text)
{
    // Keep white-space-only text: a run of spaces inside <t> is part of the cell.
    unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    if (text == TextNodes::Embedded)
        options |= pugi::parse_embed_pcdata;
    return options;
}

pugi::xml_document parseXml(const QByteArray& bytes, TextNodes text = TextNodes::Separate)
{
    pugi::xml_document document;
    const pugi::xml_parse_result result =
        document.load_buffer(bytes.constData(), size_t(bytes.size()), parseOptions(text), pugi::encoding_utf8);
    if (!result)
        throw FormatError(damagedText());
    return document;
}

// A part parsed in place, for the reader's own walks: the document points into the inflated
// bytes, which it keeps, so that no second copy of a large part is made.
class ParsedPart {
public:
    // `marker`, when given, is looked for in the text before the parser changes it.
    ParsedPart(const ZipReader& archive, const QString& partName, std::string_view marker = {})
        : bytes_(readPartBytes(archive, partName))
    {
        if (!marker.empty())
            holdsMarker_ =
                std::string_view(bytes_.constData(), size_t(bytes_.size())).find(marker) != std::string_view::npos;
        const pugi::xml_parse_result result = document_.load_buffer_inplace(
            bytes_.data(), size_t(bytes_.size()), parseOptions(TextNodes::Embedded), pugi::encoding_utf8);
        if (!result)
            throw FormatError(damagedText());
    }
    ParsedPart(const ParsedPart&) = delete;
    ParsedPart& operator=(const ParsedPart&) = delete;

    const pugi::xml_document& document() const { return document_; }
    qsizetype size() const { return bytes_.size(); } // of the text
    // Whether the text held the marker; an element name can only occur as written.
    bool holdsMarker() const { return holdsMarker_; }

private:
    QByteArray bytes_;
    pugi::xml_document document_;
    bool holdsMarker_ = false;
};

// Resolves a relationship target against xl/workbook.xml and drops one leading "/".
QString resolveTarget(const QString& target)
{
    // An absolute URI (^[A-Za-z][A-Za-z0-9+.-]*:) stays as it is.
    const auto isAsciiLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (!target.isEmpty() && isAsciiLetter(target.at(0))) {
        for (qsizetype i = 1; i < target.size(); ++i) {
            const QChar c = target.at(i);
            if (c == u':')
                return target;
            if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'.' && c != u'-')
                break;
        }
    }
    qsizetype cut = target.size();
    for (qsizetype i = 0; i < target.size(); ++i) {
        if (target.at(i) == u'?' || target.at(i) == u'#') {
            cut = i;
            break;
        }
    }
    const QString path = target.left(cut);
    const QString rest = target.mid(cut);
    const bool absolute = path.startsWith(u'/');
    const QString merged =
        absolute ? path : (path.isEmpty() ? QStringLiteral("/xl/workbook.xml") : QStringLiteral("/xl/") + path);
    // Remove dot segments.
    const QStringList parts = merged.split(u'/');
    QStringList out;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        const bool last = i == parts.size() - 1;
        if (part == u".") {
            if (last)
                out.append(QString());
        } else if (part == u"..") {
            if (!out.isEmpty())
                out.removeLast();
            if (last)
                out.append(QString());
        } else {
            out.append(part);
        }
    }
    return out.join(u'/') + rest;
}

class IssueList {
public:
    void add(const QString& sheet, int row, const QString& column, const QString& message)
    {
        if (list.size() < XlsxWorkbookReader::maxIssues)
            list.append(ImportIssue(sheet, row, column, message));
    }
    QList<ImportIssue> list;
};

// Bijective base 26: 1 is A, 26 is Z, 27 is AA.
QString columnLetters(int column)
{
    QString letters;
    while (column > 0) {
        letters.prepend(QChar(char16_t(u'A' + (column - 1) % 26)));
        column = (column - 1) / 26;
    }
    return letters;
}

struct CellAddress {
    int column = 0;
    int row = 0;
    int letters = 0;               // how many leading characters of `written` are letters
    const char* written = nullptr; // the r attribute; null for a cell placed by its row

    // The address as messages show it.
    QString text() const
    {
        return written ? QString::fromLatin1(written) : columnLetters(column) % QString::number(row);
    }
    QString columnText() const { return written ? QString::fromLatin1(written, letters) : columnLetters(column); }
};

// [1-9][0-9]{0,6} up to the end of the text: the number, or 0 when the text does not match.
int parseRowNumber(const char* text)
{
    if (*text < '1' || *text > '9')
        return 0;
    int row = 0;
    int digits = 0;
    while (*text >= '0' && *text <= '9') {
        if (++digits > 7)
            return 0;
        row = row * 10 + (*text - '0');
        ++text;
    }
    return *text == '\0' ? row : 0;
}

// ^([A-Z]{1,3})([1-9][0-9]{0,6})$
bool parseAddress(const char* text, CellAddress& out)
{
    int i = 0;
    int column = 0;
    while (i < 3 && text[i] >= 'A' && text[i] <= 'Z') {
        column = column * 26 + (text[i] - 'A' + 1);
        ++i;
    }
    if (i == 0)
        return false;
    const int row = parseRowNumber(text + i);
    if (row == 0)
        return false;
    out.column = column;
    out.row = row;
    out.letters = i;
    out.written = text;
    return true;
}

// The values of the first attributes named r and t of an element, null when absent, found in one
// pass: pugixml's look-up by name walks the attributes again for each name, and cells are many.
struct AddressAndKind {
    explicit AddressAndKind(const pugi::xml_node& element)
    {
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
            const char* name = a.name();
            if (name[0] == '\0' || name[1] != '\0')
                continue;
            if (name[0] == 'r' && !address)
                address = a.value();
            else if (name[0] == 't' && !kind)
                kind = a.value();
            if (address && kind)
                break;
        }
    }
    const char* address = nullptr;
    const char* kind = nullptr;
};

// Streaming writers leave out the addresses of rows and cells: a row without one follows the row
// before it, a cell without one follows the cell before it in its row. This is where the walk of a
// sheet part stands among its rows.
struct RowPosition {
    pugi::xml_node row; // the row element met last
    int number = 0;     // its number; -1 when it or the row it follows has a malformed address
    int lastColumn = 0; // the column of the last cell met since it began

    void enter(const pugi::xml_node& element)
    {
        // Writers put r first; the full look-up is for the others.
        const pugi::xml_attribute first = element.first_attribute();
        const char* name = first.name();
        const char* address = name[0] == 'r' && name[1] == '\0' ? first.value() : AddressAndKind(element).address;
        if (address) {
            const int written = parseRowNumber(address);
            number = written > 0 ? written : -1;
        } else if (number >= 0) {
            ++number;
        }
        row = element;
        lastColumn = 0;
    }
};

QString columnNumberLabel(int column)
{
    return QStringLiteral("第 ") % QString::number(column) % QStringLiteral(" 列");
}

// Whether the ASCII text is a decimal integer or floating-point number:
// [+-]?[0-9]*(\.[0-9]*)?([eE][+-]?[0-9]+)? with at least one mantissa digit.
bool isDecimalNumber(const char* p, const char* end)
{
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    int mantissaDigits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        ++p;
        ++mantissaDigits;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && *p >= '0' && *p <= '9') {
            ++p;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        const char* digits = p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        if (p == digits)
            return false;
    }
    return p == end;
}

// The value of a decimal number text when it is whole and below 1,000,000 in absolute value.
std::optional<qint64> wholeNumber(const QString& text)
{
    // Anything outside ASCII fails the grammar; longer texts go through a heap copy.
    char small[64];
    QByteArray large;
    const qsizetype length = text.size();
    char* buffer = small;
    if (length > qsizetype(sizeof small)) {
        large.resize(length);
        buffer = large.data();
    }
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x80)
            return std::nullopt;
        buffer[i] = char(c);
    }
    const char* end = buffer + length;
    if (!isDecimalNumber(buffer, end))
        return std::nullopt;
    // from_chars takes neither sign; the minus is applied afterwards.
    const char* unsignedStart = buffer + (*buffer == '+' || *buffer == '-');
    double value = 0;
    const auto [ptr, ec] = std::from_chars(unsignedStart, end, value);
    if (ptr != end || ec != std::errc())
        return std::nullopt;
    if (*buffer == '-')
        value = -value;
    if (!std::isfinite(value) || std::trunc(value) != value || std::abs(value) >= 1'000'000.0)
        return std::nullopt;
    return qint64(value);
}

// A decimal integer, or a decimal floating-point number, that is whole and below 1,000,000 in
// absolute value, written as an integer; anything else as read.
QString normaliseNumber(const QString& text)
{
    // Digits without a leading zero, below 1,000,000, are already in integer form.
    if (!text.isEmpty() && text.size() <= 6 && (text.at(0) != u'0' || text.size() == 1) &&
        std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return text;
    const std::optional<qint64> value = wholeNumber(text);
    if (!value)
        return text;
    // |value| < 1,000,000: at most seven characters with the sign.
    qint64 whole = *value;
    char16_t digits[8];
    int at = 8;
    const bool negative = whole < 0;
    if (negative)
        whole = -whole;
    do {
        digits[--at] = char16_t(u'0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    if (negative)
        digits[--at] = u'-';
    const QStringView integer(digits + at, 8 - at);
    if (integer == text)
        return text; // already in integer form: keep the shared text
    return integer.toString();
}

struct StoredCell {
    int column;
    int next; // the row's next stored cell, -1 at the end
    bool number;
    QString text;
};

// The non-empty texts of one sheet part, row by row in the order met. Rows are chained lists
// in one vector, so that a sheet costs a few allocations whatever its shape.
struct SheetCells {
    std::vector<StoredCell> stored;
    std::vector<int> rowHead = std::vector<int>(size_t(kMaxRow + 1), -1);
    std::vector<int> rowTail = std::vector<int>(size_t(kMaxRow + 1), -1);
    std::vector<quint32> rowColumns = std::vector<quint32>(size_t(kMaxRow + 1), 0); // bit c-1: column c
    std::vector<std::pair<int, int>> formulaCells; // (row, column), the first maxIssues only
    int rowsHeld = 0;                              // rows from 2 on with a stored cell
    // Addresses met, for profiles that refuse every repeated one.
    std::vector<bool> seenInRange;
    std::unordered_set<quint64> seenOutside; // row << 32 | column

    // Row and column within the template area.
    bool holds(int row, int column) const { return rowColumns[size_t(row)] & (1u << (column - 1)); }
    void add(int row, int column, bool number, QString text)
    {
        rowColumns[size_t(row)] |= 1u << (column - 1);
        const int index = int(stored.size());
        stored.push_back(StoredCell{column, -1, number, std::move(text)});
        int& tail = rowTail[size_t(row)];
        if (tail < 0) {
            rowHead[size_t(row)] = index;
            rowsHeld += row >= 2;
        } else {
            stored[size_t(tail)].next = index;
        }
        tail = index;
    }
    template <typename Visit> void forEachInRow(int row, Visit&& visit) const
    {
        for (int at = rowHead[size_t(row)]; at >= 0; at = stored[size_t(at)].next)
            visit(stored[size_t(at)]);
    }
    template <typename Visit> void forEachInRow(int row, Visit&& visit)
    {
        for (int at = rowHead[size_t(row)]; at >= 0; at = stored[size_t(at)].next)
            visit(stored[size_t(at)]);
    }
};

// How a cell's kind attribute asks for its text to be read.
struct CellKind {
    // `kind` is the value of the attribute t, null when absent.
    explicit CellKind(const char* kind)
    {
        // Only an absent kind means a number; an empty one is a kind the templates do not support.
        number = !kind || (kind[0] == 'n' && kind[1] == '\0');
        if (!kind)
            kind = "";
        shared = kind[0] == 's' && kind[1] == '\0';
        inlineText = sameText(kind, "inlineStr");
        text = sameText(kind, "str");
    }
    bool shared;
    bool inlineText;
    bool number;
    bool text;
};

// What one pass over the content of a cell element found.
struct CellContent {
    bool formula = false;
    std::string_view raw;    // the text of the first v element; may point into the caller's scratch
    QString inlineText;      // the text runs of an inline text
    bool lookInside = false; // whether the cell may hold further cells for the caller's walk
};

// One pass over a cell's content: formula, first value, inline text runs. The usual cell holds one
// value element with nothing inside but its text; only other cells may hold further cells.
CellContent scanCell(const pugi::xml_node& c, bool inlineText, std::string& scratch)
{
    CellContent content;
    std::optional<pugi::xml_node> value;
    std::string run;
    const auto visit = [&](const pugi::xml_node& child) {
        const char* local = localName(child.name());
        if (local[0] == 'f' && local[1] == '\0') {
            content.formula = true;
        } else if (!value && local[0] == 'v' && local[1] == '\0') {
            value = child;
        } else if (inlineText && local[0] == 't' && local[1] == '\0' && !isPhoneticRun(child, c)) {
            run.clear();
            appendOwnText(child, run);
            content.inlineText += spreadsheetText(run);
        }
        return local;
    };
    const pugi::xml_node only = c.first_child();
    const pugi::xml_node_type onlyType = only.type();
    const bool leafOnly = onlyType == pugi::node_null || (!only.next_sibling() && !only.first_child());
    content.lookInside = !leafOnly;
    if (!leafOnly) {
        forEachDescendant(c, visit);
    } else if (onlyType == pugi::node_element) {
        const char* local = visit(only);
        content.lookInside = local[0] == 'c' && local[1] == '\0';
    }

    // The value's text, without a copy when it is the element's only text.
    scratch.clear();
    if (value) {
        if (leafOnly || !value->first_child()) {
            content.raw = value->value();
        } else {
            appendOwnText(*value, scratch);
            content.raw = scratch;
        }
    }
    return content;
}

FormatError repeatedAddress(const QString& sheet, const CellAddress& address)
{
    return FormatError(sheet % u'!' % address.text() % QStringLiteral(" 重复。"));
}

// What a column's header means.
struct ColumnInfo {
    int slot = -1;       // position among the schema's columns, -1 when unknown
    bool number = false; // a number column of the profile
    bool key = false;    // 模板信息: the header "key"
    bool value = false;  // 模板信息: the header "value"
};

// What the header row of a sheet says, worked out once for all its data rows. Stored cells only
// ever hold columns 1..32.
struct SheetLayout {
    const XlsxProfile::Sheet* schema = nullptr;
    std::array<QString, kMaxColumn + 1> headers;
    std::array<ColumnInfo, kMaxColumn + 1> columns;
    bool meta = false; // 模板信息, whose template_version row takes a number value
};

class WorkbookReading {
public:
    explicit WorkbookReading(const XlsxProfile& profile) : profile_(profile) {}

    void run(const QByteArray& bytes);

    const XlsxProfile& profile_;
    IssueList issues;
    QHash<QString, QList<ImportRow>> recorded;

private:
    static QHash<QString, QString> readRelationships(const pugi::xml_document& rels);
    void readSharedTexts(const ZipReader& archive);
    void readSheets(const ZipReader& archive, const pugi::xml_document& workbook,
                    const QHash<QString, QString>& relationships);

    SheetCells readCells(const ParsedPart& part, const QString& sheet);
    bool readCell(const pugi::xml_node& c, const QString& sheet, RowPosition& position, SheetCells& cells,
                  std::string& scratch);
    static CellAddress locateCell(const pugi::xml_node& c, const char* written, const QString& sheet,
                                  RowPosition& position);
    static void markAddress(const CellAddress& address, const QString& sheet, SheetCells& cells);
    QString cellText(const CellKind& kind, CellContent& content, const CellAddress& address, const QString& sheet);
    QString sharedText(std::string_view raw) const;
    static void storeText(QString&& text, bool number, const CellAddress& address, const QString& sheet,
                          SheetCells& cells);

    void readSheet(const QString& name, const ParsedPart& part);
    void checkHeaders(const QString& name, const XlsxProfile::Sheet& schema, const SheetCells& cells);
    void layColumns(const QString& name, SheetLayout& layout) const;
    QList<ImportRow> dataRows(const QString& name, const SheetLayout& layout, SheetCells& cells);
    ImportRow dataRow(const QString& name, int rowNumber, const SheetLayout& layout, SheetCells& cells);

    const XlsxProfile::Sheet* schemaSheet(const QString& name) const
    {
        for (const auto& sheet : profile_.schema) {
            if (sheet.name == name)
                return &sheet;
        }
        return nullptr;
    }

    // Texts of plain whole numbers below 1,000, which fill the rule rows, made once.
    QString numberText(std::string_view raw);
    std::array<QString, 1000> smallNumbers_;

    QStringList sharedTexts_;
    bool hasSharedTexts_ = false;
    int dataRows_ = 0;
};

void WorkbookReading::run(const QByteArray& bytes)
{
    const ZipReader archive = XlsxWorkbookReader::openArchive(bytes);
    const ParsedPart workbookPart(archive, QStringLiteral("xl/workbook.xml"));
    const ParsedPart relsPart(archive, QStringLiteral("xl/_rels/workbook.xml.rels"));
    const QHash<QString, QString> relationships = readRelationships(relsPart.document());
    readSharedTexts(archive);
    readSheets(archive, workbookPart.document(), relationships);

    for (const auto& sheet : profile_.schema) {
        if (!recorded.contains(sheet.name))
            issues.add(sheet.name, 1, QStringLiteral("工作表"), QStringLiteral("缺少必需工作表。"));
    }
}

// Relationship id -> part name; a later entry with the same id replaces an earlier one.
QHash<QString, QString> WorkbookReading::readRelationships(const pugi::xml_document& rels)
{
    QHash<QString, QString> relationships;
    forEachDescendant(rels, [&](const pugi::xml_node& node) {
        if (!hasLocalName(node, "Relationship"))
            return;
        if (std::strcmp(node.attribute("TargetMode").value(), "External") == 0)
            return;
        relationships.insert(attributeText(node, "Id"), resolveTarget(attributeText(node, "Target")));
    });
    return relationships;
}

void WorkbookReading::readSharedTexts(const ZipReader& archive)
{
    const QString name = QStringLiteral("xl/sharedStrings.xml");
    if (!archive.indexOfIgnoringCase(name))
        return;
    hasSharedTexts_ = true;
    const ParsedPart part(archive, name);
    std::string scratch;
    walkNodes(part.document(), [&](const pugi::xml_node& si) {
        if (!isLocalName(si.name(), "si"))
            return true;
        // The usual shared text is one <t> that holds only text, and no further texts.
        const pugi::xml_node only = si.first_child();
        if (only.type() == pugi::node_element && !only.next_sibling() && !only.first_child() &&
            isLocalName(only.name(), "t")) {
            sharedTexts_.append(spreadsheetText(only.value()));
            return false;
        }
        sharedTexts_.append(runTexts(si, scratch));
        return true;
    });
}

void WorkbookReading::readSheets(const ZipReader& archive, const pugi::xml_document& workbook,
                                 const QHash<QString, QString>& relationships)
{
    QSet<QString> seenNames;
    forEachDescendant(workbook, [&](const pugi::xml_node& sheet) {
        if (!hasLocalName(sheet, "sheet"))
            return;
        const QString name = attributeText(sheet, "name");
        if (seenNames.contains(name))
            throw FormatError(QStringLiteral("工作表名称重复。"));
        seenNames.insert(name);
        if (name != kInstructionsSheet && !schemaSheet(name)) {
            issues.add(name, 1, QStringLiteral("工作表"), QStringLiteral("未知工作表，请只保留模板中的工作表。"));
            return;
        }
        const pugi::xml_attribute id = attributeByLocalName(sheet, "id");
        const auto target = id ? relationships.constFind(QString::fromUtf8(id.value())) : relationships.cend();
        if (target == relationships.cend())
            throw FormatError(name % QStringLiteral(" 的工作表引用无效。"));
        const ParsedPart part(archive, *target, "mergeCell");
        readSheet(name, part);
    });
}

SheetCells WorkbookReading::readCells(const ParsedPart& part, const QString& sheet)
{
    SheetCells cells;
    // The shortest element that stores a text, <c r="A1"><v>1</v></c>, takes 22 bytes; the template
    // area holds at most 320,000 cells.
    cells.stored.reserve(size_t(std::min<qsizetype>(part.size() / 22, 320'000)));
    if (profile_.refuseEveryRepeatedAddress)
        cells.seenInRange.assign(size_t(kMaxRow + 1) * (kMaxColumn + 1), false);

    // Merged cells are reported before anything the cells give. Only a part whose text names them
    // needs the extra walk.
    if (part.holdsMarker()) {
        bool merged = false;
        forEachDescendant(part.document(), [&](const pugi::xml_node& node) {
            merged = merged || isLocalName(node.name(), "mergeCell");
        });
        if (merged)
            issues.add(sheet, 1, QStringLiteral("单元格"), QStringLiteral("不支持合并单元格，请取消合并。"));
    }

    std::string scratch;
    RowPosition position;
    walkNodes(part.document(), [&](const pugi::xml_node& node) {
        const char* name = node.name();
        if (isLocalName(name, "c"))
            return readCell(node, sheet, position, cells, scratch);
        if (isLocalName(name, "row"))
            position.enter(node);
        return true;
    });
    return cells;
}

bool WorkbookReading::readCell(const pugi::xml_node& c, const QString& sheet, RowPosition& position, SheetCells& cells,
                               std::string& scratch)
{
    // The first attribute of each name counts.
    const AddressAndKind attributes(c);
    const CellAddress address = locateCell(c, attributes.address, sheet, position);
    if (profile_.refuseEveryRepeatedAddress)
        markAddress(address, sheet, cells);
    const CellKind kind(attributes.kind);
    CellContent content = scanCell(c, kind.inlineText, scratch);
    if (content.formula && cells.formulaCells.size() < size_t(XlsxWorkbookReader::maxIssues))
        cells.formulaCells.emplace_back(address.row, address.column);
    storeText(cellText(kind, content, address, sheet), kind.number, address, sheet, cells);
    return content.lookInside;
}

// A cell's own address, or, without one, the column after the last cell met in its row. A cell
// without an address that is not directly inside a row has no row to follow.
CellAddress WorkbookReading::locateCell(const pugi::xml_node& c, const char* written, const QString& sheet,
                                        RowPosition& position)
{
    CellAddress address;
    if (written && parseAddress(written, address)) {
        position.lastColumn = address.column;
        return address;
    }
    // An address that is there but does not match is malformed, an empty one too.
    if (written || position.number < 1 || c.parent() != position.row)
        throw FormatError(sheet % QStringLiteral(" 存在无效单元格地址。"));
    address.row = position.number;
    address.column = ++position.lastColumn;
    return address;
}

// For profiles that refuse every repeated address, empty cells included.
void WorkbookReading::markAddress(const CellAddress& address, const QString& sheet, SheetCells& cells)
{
    if (address.row <= kMaxRow && address.column <= kMaxColumn) {
        const size_t slot = size_t(address.row) * (kMaxColumn + 1) + size_t(address.column);
        if (cells.seenInRange[slot])
            throw repeatedAddress(sheet, address);
        cells.seenInRange[slot] = true;
    } else if (!cells.seenOutside.insert((quint64(address.row) << 32) | quint64(address.column)).second) {
        throw repeatedAddress(sheet, address);
    }
}

QString WorkbookReading::cellText(const CellKind& kind, CellContent& content, const CellAddress& address,
                                  const QString& sheet)
{
    if (kind.shared)
        return sharedText(content.raw);
    if (kind.inlineText)
        return std::move(content.inlineText);
    if (kind.number)
        return numberText(content.raw);
    QString text = QString::fromUtf8(content.raw.data(), qsizetype(content.raw.size()));
    if (!kind.text && !text.isEmpty()) {
        issues.add(sheet, address.row, address.columnText(),
                   QStringLiteral("请使用文本或整数，不支持布尔值、错误值或 Excel 日期。"));
    }
    return text;
}

QString WorkbookReading::sharedText(std::string_view raw) const
{
    if (!hasSharedTexts_)
        throw FormatError(QStringLiteral("共享文本引用损坏。"));
    qsizetype index = -1;
    const char* begin = raw.data();
    const char* end = begin + raw.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, index);
    if (begin == end || ec != std::errc() || ptr != end || index < 0 || index >= sharedTexts_.size())
        throw FormatError(QStringLiteral("共享文本引用损坏。"));
    return sharedTexts_.at(index);
}

// Keeps the trimmed text of a cell; an empty one is never stored, wherever it is. The length limit
// counts the text before trimming.
void WorkbookReading::storeText(QString&& text, bool number, const CellAddress& address, const QString& sheet,
                                SheetCells& cells)
{
    if (text.size() > kMaxCellText)
        throw FormatError(sheet % u'!' % address.text() % QStringLiteral(" 超过 4,000 字符，请缩短。"));
    if (text.isEmpty())
        return;
    // Most cells start and end with a printable ASCII or a CJK character and need no trimming.
    const auto surelyNoSpace = [](char16_t c) { return (c > 0x20 && c < 0x7F) || (c > 0x3000 && c < 0xFEFF); };
    const char16_t first = text.at(0).unicode();
    const char16_t last = text.at(text.size() - 1).unicode();
    if (!(surelyNoSpace(first) && surelyNoSpace(last)) && (isTrimSpace(first) || isTrimSpace(last))) {
        text = trimText(text);
        if (text.isEmpty())
            return;
    }
    if (address.row > kMaxRow || address.column > kMaxColumn)
        throw FormatError(sheet % u'!' % address.text() % QStringLiteral(" 超出模板范围，请去除远端多余数据。"));
    if (cells.holds(address.row, address.column))
        throw repeatedAddress(sheet, address);
    // Marked with the text it belongs to, so that an empty number cell met first at this address
    // does not turn a later text cell into a number.
    cells.add(address.row, address.column, number, std::move(text));
}

QString WorkbookReading::numberText(std::string_view raw)
{
    const bool small = !raw.empty() && raw.size() <= 3 && (raw[0] != '0' || raw.size() == 1) &&
                       std::all_of(raw.begin(), raw.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!small)
        return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    int value = 0;
    for (const char c : raw)
        value = value * 10 + (c - '0');
    QString& text = smallNumbers_[size_t(value)];
    if (text.isNull())
        text = QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    return text;
}

void WorkbookReading::readSheet(const QString& name, const ParsedPart& part)
{
    SheetCells cells = readCells(part, name);

    SheetLayout layout;
    auto& headers = layout.headers;
    cells.forEachInRow(1, [&](const StoredCell& cell) { headers[size_t(cell.column)] = cell.text; });
    // A formula's column is named by its header, or by its number when it has none.
    for (const auto& [row, column] : cells.formulaCells) {
        const bool named = column <= kMaxColumn && !headers[size_t(column)].isEmpty();
        issues.add(name, row, named ? headers[size_t(column)] : columnNumberLabel(column),
                   QStringLiteral("不支持公式，即使已有计算结果；请粘贴为文本或值。"));
    }

    if (name == kInstructionsSheet)
        return;
    layout.schema = schemaSheet(name);
    checkHeaders(name, *layout.schema, cells);
    layColumns(name, layout);
    recorded.insert(name, dataRows(name, layout, cells));
}

void WorkbookReading::checkHeaders(const QString& name, const XlsxProfile::Sheet& schema, const SheetCells& cells)
{
    QSet<QString> named;
    cells.forEachInRow(1, [&](const StoredCell& cell) {
        if (named.contains(cell.text))
            issues.add(name, 1, cell.text, QStringLiteral("列名重复。"));
        named.insert(cell.text);
        if (!schema.columns.contains(cell.text))
            issues.add(name, 1, cell.text, QStringLiteral("未知字段，请使用模板列名。"));
    });
    for (const QString& column : schema.columns) {
        if (!profile_.optionalColumns.contains(column) && !named.contains(column))
            issues.add(name, 1, column, QStringLiteral("缺少必需列。"));
    }
}

void WorkbookReading::layColumns(const QString& name, SheetLayout& layout) const
{
    const bool meta = name == kMetaSheet;
    layout.meta = meta;
    for (int column = 1; column <= kMaxColumn; ++column) {
        const QString& header = layout.headers[size_t(column)];
        if (header.isEmpty())
            continue;
        layout.columns[size_t(column)] =
            ColumnInfo{int(layout.schema->columns.indexOf(header)), profile_.numberColumns.contains(header),
                       meta && header == u"key", meta && header == u"value"};
    }
}

// Rows from 2 on that hold a stored cell, in ascending order.
QList<ImportRow> WorkbookReading::dataRows(const QString& name, const SheetLayout& layout, SheetCells& cells)
{
    const bool counted = profile_.countedSheets.contains(name);
    QList<ImportRow> rows;
    rows.reserve(cells.rowsHeld);
    for (int rowNumber = 2; rowNumber <= kMaxRow; ++rowNumber) {
        if (cells.rowHead[size_t(rowNumber)] < 0)
            continue;
        if (counted && ++dataRows_ > kMaxDataRows)
            throw FormatError(QStringLiteral("超过 2,000 条数据行，请拆分文件。"));
        rows.append(dataRow(name, rowNumber, layout, cells));
    }
    return rows;
}

ImportRow WorkbookReading::dataRow(const QString& name, int rowNumber, const SheetLayout& layout, SheetCells& cells)
{
    const XlsxProfile::Sheet& schema = *layout.schema;
    const auto& headers = layout.headers;
    const auto& info = layout.columns;
    // The rows of a sheet share the schema's column list unless they hold unknown columns.
    const qsizetype schemaSize = schema.columns.size();
    QStringList columns = schema.columns;
    QStringList values(schemaSize);
    // Each stored cell of a data row is used once, so its text is moved, not copied.
    const auto set = [&](int column, QString&& text) {
        const int slot = info[size_t(column)].slot;
        if (slot >= 0) {
            values[slot] = std::move(text);
            return;
        }
        const QString& header = headers[size_t(column)];
        for (qsizetype i = schemaSize; i < columns.size(); ++i) {
            if (columns.at(i) == header) {
                values[i] = std::move(text);
                return;
            }
        }
        columns.append(header);
        values.append(std::move(text));
    };

    // The text under "key" as the row finally holds it (the later of two cells wins).
    bool versionRow = false;
    if (layout.meta) {
        cells.forEachInRow(rowNumber, [&](const StoredCell& cell) {
            if (info[size_t(cell.column)].key)
                versionRow = cell.text == u"template_version";
        });
    }

    cells.forEachInRow(rowNumber, [&](StoredCell& cell) {
        const ColumnInfo& column = info[size_t(cell.column)];
        if (headers[size_t(cell.column)].isEmpty()) {
            issues.add(name, rowNumber, columnNumberLabel(cell.column), QStringLiteral("此列有数据但没有列名。"));
            return;
        }
        if (!cell.number) {
            set(cell.column, std::move(cell.text));
        } else if (column.number || (column.value && versionRow)) {
            set(cell.column, normaliseNumber(cell.text));
        } else {
            set(cell.column, std::move(cell.text));
            issues.add(name, rowNumber, headers[size_t(cell.column)], profile_.textOnlyMessage);
        }
    });
    return ImportRow(rowNumber, std::move(columns), std::move(values));
}

} // namespace

ZipReader XlsxWorkbookReader::openArchive(const QByteArray& bytes)
{
    if (bytes.size() > kMaxFileBytes)
        throw FormatError(QStringLiteral("文件超过 10 MB，请拆分后导入。"));
    std::optional<ZipReader> opened;
    try {
        opened.emplace(ZipReader::open(bytes));
    } catch (const ZipError&) {
        throw FormatError(damagedText());
    }
    const ZipReader& archive = *opened;
    const auto& entries = archive.entries();
    // Bytes without a ZIP directory (an empty file, plain text, a workbook cut short) are damage,
    // not a package that lacks a part.
    if (entries.empty())
        throw FormatError(damagedText());
    quint64 declared = 0;
    bool tooLarge = qsizetype(entries.size()) > kMaxEntries;
    for (const auto& entry : entries) {
        if (tooLarge)
            break;
        declared += entry.declaredSize;
        // Each size is below 2^64 and there are at most 1,000 of them, but one may be huge.
        if (entry.declaredSize > kMaxInflatedBytes || declared > kMaxInflatedBytes)
            tooLarge = true;
    }
    if (tooLarge)
        throw FormatError(QStringLiteral("解压后的文件过大，请使用精简模板。"));
    for (const auto& entry : entries) {
        const QString lower = entry.name.toLower();
        if (lower.contains(u"vbaproject") || lower.contains(u"macrosheets"))
            throw FormatError(QStringLiteral("不支持宏文件。"));
    }
    const QByteArray types = readPartBytes(archive, QStringLiteral("[Content_Types].xml"));
    parseXml(types);
    if (containsNoCase(types, "macroenabled") || containsNoCase(types, "vbaproject"))
        throw FormatError(QStringLiteral("不支持宏文件。"));
    return std::move(*opened);
}

pugi::xml_document XlsxWorkbookReader::readXml(const ZipReader& archive, const QString& partName)
{
    return parseXml(readPartBytes(archive, partName));
}

std::vector<pugi::xml_node> XlsxWorkbookReader::elements(const pugi::xml_node& node, std::string_view name)
{
    std::vector<pugi::xml_node> out;
    const std::string wanted(name);
    forEachDescendant(node, [&](const pugi::xml_node& element) {
        if (hasLocalName(element, wanted.c_str()))
            out.push_back(element);
    });
    return out;
}

XlsxWorkbook XlsxWorkbookReader::read(const QByteArray& bytes, const XlsxProfile& profile) noexcept
{
    XlsxWorkbook result;
    try {
        WorkbookReading reading(profile);
        try {
            reading.run(bytes);
        } catch (const FormatError& error) {
            reading.issues.add(QStringLiteral("文件"), 1, QStringLiteral("xlsx"), error.text());
        } catch (...) {
            reading.issues.add(QStringLiteral("文件"), 1, QStringLiteral("xlsx"), damagedText());
        }
        result.sheets = std::move(reading.recorded);
        result.issues = std::move(reading.issues.list);
        result.fileHash = sha256Hex(bytes);
    } catch (...) {
        // Only memory exhaustion gets here; the reading then reports the file as unreadable.
        result.sheets.clear();
        result.issues = {ImportIssue(QStringLiteral("文件"), 1, QStringLiteral("xlsx"), damagedText())};
    }
    return result;
}

} // namespace velorin
