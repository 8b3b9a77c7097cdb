/*
 * Reads an .xlsx file against a template profile into rows of text by column name, with a list of
 * issues for the user. read() opens the archive under size and macro limits, then run() loads the
 * relationships and shared texts and goes through the sheets in workbook order; for each one
 * readCells() gathers the non-blank cells and readSheet() turns them into rows. Problems in a
 * single cell or column become issues and the reading goes on, while a damaged structure or a
 * passed limit throws FormatError, which read() turns into one more issue.
 */
#include "application/xlsx_workbook_reader.h"

#include "platform/errors.h"
#include "platform/text.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>

namespace velorin {
namespace {

// The limits below bound memory and time. File size, entry count and declared sizes are checked on
// opening, the cell and row limits while a sheet is read.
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
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // extra is the number of bytes after the lead byte; lo and hi bound the first of these.
        // The narrowed bounds rule out overlong forms (after E0 and F0), surrogates (after ED) and
        // values above U+10FFFF (after F4). C0, C1 and F5 to FF can start nothing valid and fall
        // to the last branch.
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
        // n - i counts the lead byte too, so it must be greater than extra. E4 B8 at the end of
        // the text leaves 2 bytes with extra 2 and is refused before p[i + 2] would be read past
        // the end.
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

const char* localName(const char* name)
{
    // Parts may bind a namespace to any prefix, so elements are compared without it: "x:sheet" and
    // "sheet" both give "sheet".
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

bool hasLocalName(const pugi::xml_node& node, const char* name)
{
    return node.type() == pugi::node_element && std::strcmp(localName(node.name()), name) == 0;
}

// Visits every descendant in document order without recursion (documents may nest deeply).
template <typename Visit>
void forEachDescendant(const pugi::xml_node& root, Visit&& visit)
{
    pugi::xml_node current = root.first_child();
    while (current) {
        if (current.type() == pugi::node_element)
            visit(current);
        if (current.first_child()) {
            current = current.first_child();
            continue;
        }
        // Climbs until an ancestor has a next sibling, but never looks at the siblings of root
        // itself. Without that stop, a walk inside one cell would run on into the cells after it.
        while (current != root && !current.next_sibling())
            current = current.parent();
        if (current == root)
            break;
        current = current.next_sibling();
    }
}

// The text and CDATA children of an element, joined.
void appendOwnText(const pugi::xml_node& element, std::string& out)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        // Only direct children count; text inside nested elements is left to the caller, which
        // visits those elements itself.
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out += child.value();
    }
}

// The first attribute whose name without prefix is `name`.
pugi::xml_attribute attributeByLocalName(const pugi::xml_node& element, const char* name)
{
    // Needed for the id of a sheet, which carries a namespace prefix, as in "r:id". The whole
    // local name must match, so "sheetId" is not taken for "id".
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

QByteArray readPartBytes(const ZipReader& archive, const QString& partName)
{
    // A missing part is reported by its name, an unreadable one with the general sentence for
    // damaged files. ZipError does not leave this function.
    const auto index = archive.indexOf(partName);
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
    if (bytes.contains("<!DOCTYPE") || bytes.contains("<!ENTITY"))
        throw FormatError(QStringLiteral("不支持含外部实体的 XML。"));
    return bytes;
}

pugi::xml_document parseXml(const QByteArray& bytes)
{
    pugi::xml_document document;
    // Keep white-space-only text: a run of spaces inside <t> is part of the cell.
    const pugi::xml_parse_result result = document.load_buffer(
        bytes.constData(), size_t(bytes.size()), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!result)
        throw FormatError(damagedText());
    return document;
}

// Resolves a relationship target against xl/workbook.xml and drops one leading "/".
QString resolveTarget(const QString& target)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    // A target with a scheme is no path inside the archive and stays as it is; a sheet pointing to
    // it fails later unless a part has exactly that name.
    if (scheme.match(target).hasMatch())
        return target;
    // The query or fragment is cut off first, so that slashes and dots in it are not taken for
    // path segments; it is put back unchanged at the end.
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
    const QString merged = absolute ? path : (path.isEmpty() ? QStringLiteral("/xl/workbook.xml")
                                                             : QStringLiteral("/xl/") + path);
    // Remove dot segments.
    const QStringList parts = merged.split(u'/');
    QStringList out;
    // Starts at 1 because merged begins with "/" and the first part is therefore empty.
    // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and "../xl/a.xml" drops the
    // first "xl" and gives "xl/a.xml".
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        const bool last = i == parts.size() - 1;
        if (part == u".") {
            if (last)
                out.append(QString());
        } else if (part == u"..") {
            // A ".." above the root is ignored. As the last segment, "." or ".." leaves an empty
            // one, which keeps the trailing slash after the join.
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
        // Once the list is full, further issues are dropped silently, so a very faulty file cannot
        // grow it without end.
        if (list.size() < XlsxWorkbookReader::maxIssues)
            list.append(ImportIssue(sheet, row, column, message));
    }
    QList<ImportIssue> list;
};

struct CellAddress {
    int column = 0;
    int row = 0;
    int letters = 0; // how many leading characters are letters
};

// ^([A-Z]{1,3})([1-9][0-9]{0,6})$
bool parseAddress(const char* text, CellAddress& out)
{
    int i = 0;
    int column = 0;
    while (i < 3 && text[i] >= 'A' && text[i] <= 'Z') {
        // Letters count in base 26 without a zero: "AF" is 1 * 26 + 6 = 32, the last column
        // allowed. Three letters reach 18,278 at most. Lower-case letters are refused.
        column = column * 26 + (text[i] - 'A' + 1);
        ++i;
    }
    if (i == 0)
        return false;
    out.letters = i;
    // The first digit may not be 0, so "A01" is refused, and so is "A" without a row. The text
    // ends in a NUL, which fails each of these tests, so no read goes past it.
    if (text[i] < '1' || text[i] > '9')
        return false;
    int row = 0;
    int digits = 0;
    while (text[i] >= '0' && text[i] <= '9') {
        // Seven digits keep the row below 10,000,000, which fits an int with room to spare.
        if (++digits > 7)
            return false;
        row = row * 10 + (text[i] - '0');
        ++i;
    }
    // Anything after the digits is an error, for example the range "A1:B2".
    if (text[i] != '\0')
        return false;
    out.column = column;
    out.row = row;
    return true;
}

QString columnNumberLabel(int column)
{
    return QStringLiteral("第 ") % QString::number(column) % QStringLiteral(" 列");
}

// A decimal integer, or a decimal floating-point number, that is whole and below 1,000,000 in
// absolute value, written as an integer; anything else as read.
QString normaliseNumber(const QString& text)
{
    // Anything outside ASCII fails the grammar below.
    const QByteArray ascii = text.toLatin1();
    if (ascii.isEmpty())
        return text;
    const char* p = ascii.constData();
    const char* end = p + ascii.size();
    // s stands after the sign because std::from_chars accepts no "+"; a minus is applied again
    // once the value is read.
    const char* s = p;
    if (*s == '+' || *s == '-')
        ++s;
    // [0-9]*(\.[0-9]*)?([eE][+-]?[0-9]+)? with at least one mantissa digit
    const char* q = s;
    int mantissaDigits = 0;
    while (q < end && *q >= '0' && *q <= '9') {
        ++q;
        ++mantissaDigits;
    }
    if (q < end && *q == '.') {
        ++q;
        while (q < end && *q >= '0' && *q <= '9') {
            ++q;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return text;
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        const char* digits = q;
        while (q < end && *q >= '0' && *q <= '9')
            ++q;
        if (q == digits)
            return text;
    }
    if (q != end)
        return text;
    double value = 0;
    // The grammar was checked above, so this fails only when the value does not fit a double, as
    // with "1e999", and the text then stays as read.
    const auto [ptr, ec] = std::from_chars(s, end, value);
    if (ptr != end || ec != std::errc())
        return text;
    if (*p == '-')
        value = -value;
    // "3.0" becomes "3" and "1.2E2" becomes "120". "2.5" has a fraction and "1000000" reaches the
    // bound, so both stay as written. The bound also makes the conversion to qint64 exact.
    if (!std::isfinite(value) || std::trunc(value) != value || std::abs(value) >= 1'000'000.0)
        return text;
    const qint64 whole = qint64(value);
    return QString::number(whole);
}

struct StoredCell {
    int column;
    QString text;
};

struct SheetCells {
    std::map<int, std::vector<StoredCell>> rows; // ascending row, cells in the order met
    // One flag for each address inside the template range; row 0 and column 0 exist but stay
    // unused, so that addresses can be used as they are.
    std::vector<bool> numberCells = std::vector<bool>(size_t(kMaxRow + 1) * (kMaxColumn + 1), false);
    std::vector<std::pair<int, int>> formulaCells; // (row, column), the first maxIssues only

    // Row 2, column 3 gives 2 * 33 + 3 = 69. The caller must have checked that both numbers are
    // within kMaxRow and kMaxColumn; slot() does not.
    static size_t slot(int row, int column) { return size_t(row) * (kMaxColumn + 1) + size_t(column); }
    bool isNumber(int row, int column) const { return numberCells[slot(row, column)]; }
};

// The state of one reading, used for a single run(). It keeps a reference to the profile, which
// must outlive it. issues and recorded are public because read() takes them even when run() ends
// with an exception.
class WorkbookReading {
public:
    explicit WorkbookReading(const XlsxProfile& profile) : profile_(profile) {}

    void run(const QByteArray& bytes);

    const XlsxProfile& profile_;
    IssueList issues;
    QHash<QString, QList<ImportRow>> recorded;

private:
    SheetCells readCells(const pugi::xml_document& part, const QString& sheet);
    void readSheet(const QString& name, const pugi::xml_document& part);
    // Points into the profile; null for a name the template does not have.
    const XlsxProfile::Sheet* schemaSheet(const QString& name) const
    {
        for (const auto& sheet : profile_.schema) {
            if (sheet.name == name)
                return &sheet;
        }
        return nullptr;
    }

    QStringList sharedTexts_;
    bool hasSharedTexts_ = false;
    // Counts over all counted sheets together, not for each sheet.
    int dataRows_ = 0;
};

void WorkbookReading::run(const QByteArray& bytes)
{
    // The archive must pass the size and macro checks before any workbook part is read from it.
    const ZipReader archive = XlsxWorkbookReader::openArchive(bytes);
    const pugi::xml_document workbook = XlsxWorkbookReader::readXml(archive, QStringLiteral("xl/workbook.xml"));
    const pugi::xml_document rels =
        XlsxWorkbookReader::readXml(archive, QStringLiteral("xl/_rels/workbook.xml.rels"));

    QHash<QString, QString> relationships;
    forEachDescendant(rels, [&](const pugi::xml_node& node) {
        if (!hasLocalName(node, "Relationship"))
            return;
        // External targets are not recorded, so a sheet that refers to one is reported below as
        // having an invalid reference.
        if (std::strcmp(node.attribute("TargetMode").value(), "External") == 0)
            return;
        relationships.insert(attributeText(node, "Id"), resolveTarget(attributeText(node, "Target")));
    });

    const QString sharedName = QStringLiteral("xl/sharedStrings.xml");
    // The table is optional: a workbook without shared texts is read normally, and only a cell
    // that refers to the table then fails.
    if (archive.indexOf(sharedName)) {
        hasSharedTexts_ = true;
        const pugi::xml_document shared = XlsxWorkbookReader::readXml(archive, sharedName);
        std::string text;
        forEachDescendant(shared, [&](const pugi::xml_node& si) {
            if (!hasLocalName(si, "si"))
                return;
            text.clear();
            // One shared text may be split into several formatted runs, each with its own "t";
            // they are joined into a single text.
            forEachDescendant(si, [&](const pugi::xml_node& t) {
                if (hasLocalName(t, "t"))
                    appendOwnText(t, text);
            });
            // Appended even when empty, since cells refer to a shared text by its position in this
            // list.
            sharedTexts_.append(QString::fromUtf8(text.data(), qsizetype(text.size())));
        });
    }

    QSet<QString> seenNames;
    forEachDescendant(workbook, [&](const pugi::xml_node& sheet) {
        if (!hasLocalName(sheet, "sheet"))
            return;
        const QString name = attributeText(sheet, "name");
        // Two sheets of one name would overwrite each other in recorded. The test comes before the
        // test for unknown sheets, so it covers those too.
        if (seenNames.contains(name))
            throw FormatError(QStringLiteral("工作表名称重复。"));
        seenNames.insert(name);
        // An unknown sheet is only an issue, and its part is not opened. From here on the name is
        // the instructions sheet or one of the schema, which readSheet() relies on.
        if (name != kInstructionsSheet && !schemaSheet(name)) {
            issues.add(name, 1, QStringLiteral("工作表"), QStringLiteral("未知工作表，请只保留模板中的工作表。"));
            return;
        }
        const pugi::xml_attribute id = attributeByLocalName(sheet, "id");
        const auto target = id ? relationships.constFind(QString::fromUtf8(id.value())) : relationships.cend();
        if (target == relationships.cend())
            throw FormatError(name % QStringLiteral(" 的工作表引用无效。"));
        const pugi::xml_document part = XlsxWorkbookReader::readXml(archive, *target);
        readSheet(name, part);
    });

    // A sheet without data rows is recorded too, so only a sheet that the workbook does not have
    // is reported as missing.
    for (const auto& sheet : profile_.schema) {
        if (!recorded.contains(sheet.name))
            issues.add(sheet.name, 1, QStringLiteral("工作表"), QStringLiteral("缺少必需工作表。"));
    }
}

SheetCells WorkbookReading::readCells(const pugi::xml_document& part, const QString& sheet)
{
    SheetCells cells;
    std::vector<bool> seenInRange;
    std::unordered_set<quint64> seenOutside;
    // With this setting an address met twice is refused even if both cells are empty. Without it,
    // only a second cell with text at the same address is refused, further down.
    if (profile_.refuseEveryRepeatedAddress)
        seenInRange.assign(cells.numberCells.size(), false);

    std::string raw;
    std::string inlineText;
    forEachDescendant(part, [&](const pugi::xml_node& c) {
        if (!hasLocalName(c, "c"))
            return;
        const char* addressText = c.attribute("r").value();
        CellAddress address;
        if (!parseAddress(addressText, address))
            throw FormatError(sheet % QStringLiteral(" 存在无效单元格地址。"));
        const bool inRange = address.row <= kMaxRow && address.column <= kMaxColumn;
        const auto repeated = [&] {
            return FormatError(sheet % u'!' % QString::fromLatin1(addressText) % QStringLiteral(" 重复。"));
        };
        if (profile_.refuseEveryRepeatedAddress) {
            if (inRange) {
                const size_t slot = SheetCells::slot(address.row, address.column);
                if (seenInRange[slot])
                    throw repeated();
                // Addresses outside the range have no slot and go into a set, so that a far cell
                // costs no large table. The factor 20,000 is above the highest column, 18,278, so
                // two different addresses never share a key.
                seenInRange[slot] = true;
            } else if (!seenOutside.insert(quint64(address.row) * 20'000u + quint64(address.column)).second) {
                throw repeated();
            }
        }

        // One pass over the cell's content: formula, first value, inline text runs.
        bool formula = false;
        pugi::xml_node value;
        inlineText.clear();
        const char* kind = c.attribute("t").value();
        const bool isInline = std::strcmp(kind, "inlineStr") == 0;
        forEachDescendant(c, [&](const pugi::xml_node& child) {
            const char* local = localName(child.name());
            // Only the first "v" counts. A formula is noted even if the cell has no computed
            // value.
            if (std::strcmp(local, "f") == 0)
                formula = true;
            else if (!value && std::strcmp(local, "v") == 0)
                value = child;
            else if (isInline && std::strcmp(local, "t") == 0)
                appendOwnText(child, inlineText);
        });
        // Noted before the cell's text is judged, since an empty formula cell returns early below.
        // More than maxIssues are not needed: the issue list would drop them.
        if (formula && cells.formulaCells.size() < size_t(XlsxWorkbookReader::maxIssues))
            cells.formulaCells.emplace_back(address.row, address.column);

        raw.clear();
        if (value)
            appendOwnText(value, raw);

        QString text;
        bool number = false;
        if (std::strcmp(kind, "s") == 0) {
            if (!hasSharedTexts_)
                throw FormatError(QStringLiteral("共享文本引用损坏。"));
            qsizetype index = -1;
            const char* begin = raw.data();
            const char* end = begin + raw.size();
            // std::from_chars takes no leading "+", so one is skipped. An empty text, "+" alone,
            // "1x" and "-1" all fail the test below, as does an index equal to the size of the
            // list.
            if (begin != end && *begin == '+')
                ++begin;
            const auto [ptr, ec] = std::from_chars(begin, end, index);
            if (begin == end || ec != std::errc() || ptr != end || index < 0 || index >= sharedTexts_.size())
                throw FormatError(QStringLiteral("共享文本引用损坏。"));
            text = sharedTexts_.at(index);
        } else if (isInline) {
            text = QString::fromUtf8(inlineText.data(), qsizetype(inlineText.size()));
        } else if (kind[0] == '\0' || std::strcmp(kind, "n") == 0) {
            text = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
            number = true;
        } else if (std::strcmp(kind, "str") == 0) {
            text = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
        } else {
            text = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
            if (!text.isEmpty()) {
                // The column is named by its letters because the headers are not known until every
                // cell is read. The text is still stored, so the column does not also look empty.
                issues.add(sheet, address.row, QString::fromLatin1(addressText, address.letters),
                           QStringLiteral("请使用文本或整数，不支持布尔值、错误值或 Excel 日期。"));
            }
        }

        // Measured before trimming and in UTF-16 units: 4,000 pass, 4,001 do not.
        if (text.size() > kMaxCellText) {
            throw FormatError(sheet % u'!' % QString::fromLatin1(addressText)
                              % QStringLiteral(" 超过 4,000 字符，请缩短。"));
        }
        text = trimText(text);
        // Blank cells count as absent. This must come before the range test: a cell that is merely
        // formatted far outside the template is no error, while text in column AG (33) or row
        // 10,001 is.
        if (text.isEmpty())
            return;
        if (!inRange) {
            throw FormatError(sheet % u'!' % QString::fromLatin1(addressText)
                              % QStringLiteral(" 超出模板范围，请去除远端多余数据。"));
        }
        auto& row = cells.rows[address.row];
        // A linear search is enough, as a row holds at most 32 cells.
        for (const auto& stored : row) {
            if (stored.column == address.column)
                throw repeated();
        }
        // Marked with the text it belongs to, so that an empty number cell met first at this
        // address does not turn a later text cell into a number.
        if (number)
            cells.numberCells[SheetCells::slot(address.row, address.column)] = true;
        row.push_back(StoredCell{address.column, std::move(text)});
    });
    return cells;
}

void WorkbookReading::readSheet(const QString& name, const pugi::xml_document& part)
{
    bool merged = false;
    forEachDescendant(part, [&](const pugi::xml_node& node) {
        // One merged area is enough, so a sheet gets this issue once however many it has.
        if (!merged && hasLocalName(node, "mergeCell"))
            merged = true;
    });
    if (merged)
        issues.add(name, 1, QStringLiteral("单元格"), QStringLiteral("不支持合并单元格，请取消合并。"));

    const SheetCells cells = readCells(part, name);

    // Header texts by column; row 1 only ever holds columns 1..32.
    std::array<QString, kMaxColumn + 1> headers;
    const auto headerRow = cells.rows.find(1);
    if (headerRow != cells.rows.end()) {
        // cell.column is from 1 to kMaxColumn, since readCells() refuses text outside the range;
        // entry 0 stays empty.
        for (const auto& cell : headerRow->second)
            headers[size_t(cell.column)] = cell.text;
    }
    const auto columnLabel = [&](int column) {
        // The limit is tested first because a formula cell may lie outside the template range if
        // it has no text; column 33 would read past the end of headers.
        if (column <= kMaxColumn && !headers[size_t(column)].isEmpty())
            return headers[size_t(column)];
        return columnNumberLabel(column);
    };

    // Reported only now, when the header row is known and the issue can name the column by its
    // title.
    for (const auto& [row, column] : cells.formulaCells) {
        issues.add(name, row, columnLabel(column),
                   QStringLiteral("不支持公式，即使已有计算结果；请粘贴为文本或值。"));
    }

    // The instructions sheet is checked for merged cells, formulas and damaged cells like the
    // others, but has no columns to check and yields no rows.
    if (name == kInstructionsSheet)
        return;
    // Never null here: run() passes on only the instructions sheet and names found in the schema.
    const XlsxProfile::Sheet& schema = *schemaSheet(name);

    QSet<QString> named;
    if (headerRow != cells.rows.end()) {
        for (const auto& cell : headerRow->second) {
            // Headers are compared exactly as trimmed by readCells(). A repeated unknown column
            // gets both issues.
            if (named.contains(cell.text))
                issues.add(name, 1, cell.text, QStringLiteral("列名重复。"));
            named.insert(cell.text);
            if (!schema.columns.contains(cell.text))
                issues.add(name, 1, cell.text, QStringLiteral("未知字段，请使用模板列名。"));
        }
    }
    for (const QString& column : schema.columns) {
        if (!profile_.optionalColumns.contains(column) && !named.contains(column))
            issues.add(name, 1, column, QStringLiteral("缺少必需列。"));
    }

    const bool counted = profile_.countedSheets.contains(name);
    const bool isMeta = name == kMetaSheet;
    const QString keyHeader = QStringLiteral("key");
    const QString valueHeader = QStringLiteral("value");
    const QString versionKey = QStringLiteral("template_version");

    QList<ImportRow> rows;
    // Begins after row 1, the header. Rows without text are not in the map, so they are neither
    // counted nor returned, and the others keep their row numbers from the sheet for later
    // messages.
    for (auto it = cells.rows.upper_bound(1); it != cells.rows.end(); ++it) {
        const int rowNumber = it->first;
        // The counter rises only for counted sheets, because && stops before it otherwise. Row
        // 2,000 still passes, the next one ends the reading.
        if (counted && ++dataRows_ > kMaxDataRows)
            throw FormatError(QStringLiteral("超过 2,000 条数据行，请拆分文件。"));

        QList<ImportRow::Entry> values;
        values.reserve(schema.columns.size());
        // Every schema column gets an entry in schema order, so a cell left blank appears as an
        // empty text and not as a missing entry.
        for (const QString& column : schema.columns)
            values.append({column, QString()});
        const auto set = [&](const QString& header, const QString& text) {
            for (auto& entry : values) {
                if (entry.first == header) {
                    entry.second = text;
                    return;
                }
            }
            // A header outside the schema is kept after the known columns; under a repeated
            // header, the later cell replaces the earlier one.
            values.append({header, text});
        };

        // The text under "key" as the row finally holds it (the later of two cells wins).
        QString keyText;
        // Looked up before the cells are taken over, because the "value" cell may stand to the
        // left of the "key" cell and its handling depends on the key.
        if (isMeta) {
            for (const auto& cell : it->second) {
                if (headers[size_t(cell.column)] == keyHeader)
                    keyText = cell.text;
            }
        }

        for (const auto& cell : it->second) {
            const QString& header = headers[size_t(cell.column)];
            // Text below an empty header has no name to be stored under, so it is reported by
            // column number and left out of the row.
            if (header.isEmpty()) {
                issues.add(name, rowNumber, columnNumberLabel(cell.column),
                           QStringLiteral("此列有数据但没有列名。"));
                continue;
            }
            // Text cells are taken as they are. Number cells are normalised where the profile
            // expects numbers and for the template version on the meta sheet, so "1.0" reads as
            // "1" there. In other columns the number is kept as read but reported.
            if (!cells.isNumber(rowNumber, cell.column)) {
                set(header, cell.text);
            } else if (profile_.numberColumns.contains(header)
                       || (isMeta && header == valueHeader && keyText == versionKey)) {
                set(header, normaliseNumber(cell.text));
            } else {
                set(header, cell.text);
                issues.add(name, rowNumber, header, profile_.textOnlyMessage);
            }
        }
        rows.append(ImportRow(rowNumber, std::move(values)));
    }
    // The sheet appears in the result only when all its rows are read; an exception before this
    // leaves it out entirely.
    recorded.insert(name, std::move(rows));
}

} // namespace

ZipReader XlsxWorkbookReader::openArchive(const QByteArray& bytes)
{
    if (bytes.size() > kMaxFileBytes)
        throw FormatError(QStringLiteral("文件超过 10 MB，请拆分后导入。"));
    // The optional lets the archive be opened inside the try block and still be used after it.
    std::optional<ZipReader> opened;
    try {
        opened.emplace(ZipReader::open(bytes));
    } catch (const ZipError&) {
        throw FormatError(damagedText());
    }
    const ZipReader& archive = *opened;
    const auto& entries = archive.entries();
    quint64 declared = 0;
    // The entry count is tested before the loop, which then stops at once and sums nothing.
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
        // Compared in lower case and anywhere in the name, so the folder in which such an entry
        // lies makes no difference.
        if (lower.contains(u"vbaproject") || lower.contains(u"macrosheets"))
            throw FormatError(QStringLiteral("不支持宏文件。"));
    }
    const QByteArray types = readPartBytes(archive, QStringLiteral("[Content_Types].xml"));
    // The document is thrown away; the call is there to refuse malformed XML. The macro test then
    // looks at the raw bytes, which covers every attribute without knowing its name.
    parseXml(types);
    if (containsNoCase(types, "macroenabled") || containsNoCase(types, "vbaproject"))
        throw FormatError(QStringLiteral("不支持宏文件。"));
    // Moves the reader out of the optional. The reference archive names the moved-from object from
    // here on and must not be used again.
    return std::move(*opened);
}

pugi::xml_document XlsxWorkbookReader::readXml(const ZipReader& archive, const QString& partName)
{
    return parseXml(readPartBytes(archive, partName));
}

std::vector<pugi::xml_node> XlsxWorkbookReader::elements(const pugi::xml_node& node, std::string_view name)
{
    // The returned nodes are handles into the caller's document and are valid only as long as it
    // lives.
    std::vector<pugi::xml_node> out;
    // Copied because a string_view need not end in a NUL, which the comparison by strcmp needs.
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
        // The inner try keeps the issues and sheets gathered before a failure: they are returned
        // together with the sentence for it. Sheets in the result therefore do not mean that the
        // whole file was read; the issues tell.
        try {
            reading.run(bytes);
        } catch (const FormatError& error) {
            reading.issues.add(QStringLiteral("文件"), 1, QStringLiteral("xlsx"), error.text());
        } catch (...) {
            reading.issues.add(QStringLiteral("文件"), 1, QStringLiteral("xlsx"), damagedText());
        }
        result.sheets = std::move(reading.recorded);
        result.issues = std::move(reading.issues.list);
        // Taken over the bytes as received, so a file that could not be read has its hash as well.
        result.fileHash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    } catch (...) {
        // Only memory exhaustion gets here; the reading then reports the file as unreadable.
        result.sheets.clear();
        result.issues = {ImportIssue(QStringLiteral("文件"), 1, QStringLiteral("xlsx"), damagedText())};
    }
    return result;
}

} // namespace velorin
