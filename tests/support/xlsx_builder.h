/*
 * Builds workbook archives in memory, along two separate paths. XlsxBuilder collects sheets of
 * cells, turns them into XML parts on request, applies replacements and removals, and hands the
 * list to zipParts, which lets libzip write a well-formed archive. rawZip instead lays out the ZIP
 * headers by hand, with rawDeflate for the content, so that a header can state values its data
 * does not bear out. The builder keeps its cells as plain data until parts() runs, so sheets and
 * settings may be changed in any order before that.
 */
#pragma once

// Small workbook builders for import tests and benchmarks. Header-only so that bench programs
// can use them without the test support library.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velorin::test {

// One ZIP entry: its name and content.
using ZipPart = std::pair<QString, QByteArray>;

// Writes a ZIP archive with libzip, entries deflated, in the given order.
inline QByteArray zipParts(const std::vector<ZipPart>& parts)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target)
        throw std::runtime_error("zip buffer");
    // zip_close gives up the archive's reference to the target. This extra reference keeps the
    // buffer alive so that the finished bytes can be read from it below; without it the buffer
    // would be gone by then.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip open");
    for (const auto& [name, data] : parts) {
        // The last argument 0 means libzip neither copies nor frees the bytes. It reads them only
        // when the archive is closed, so the caller's parts must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        const QByteArray utf8 = name.toUtf8();
        // A successful add hands the source over to the archive, so it is not freed here.
        if (!source || zip_file_add(archive, utf8.constData(), source, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("zip add");
    }
    // Compression and writing happen in this call, so errors in the entry data surface here and
    // not when the entries are added.
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip close");
    QByteArray out;
    // The target is now opened for reading, and its stat gives the length of the whole archive,
    // which sizes the result before the single read.
    if (zip_source_open(target) == 0) {
        zip_stat_t st;
        zip_stat_init(&st);
        zip_source_stat(target, &st);
        out.resize(qsizetype(st.size));
        zip_source_read(target, out.data(), st.size);
        zip_source_close(target);
    }
    // Releases the reference taken by zip_source_keep.
    zip_source_free(target);
    zip_error_fini(&error);
    return out;
}

// An entry written byte by byte, so that its declared size, checksum or method can lie.
struct RawZipEntry {
    QByteArray name;
    // The content before compression; the default size and checksum are computed from it.
    QByteArray data;
    // Chooses both how the data is stored and which method number the headers carry: 8 for
    // deflate, 0 for stored as is.
    bool deflate = true;
    std::optional<quint32> declaredSize; // uncompressed size in both headers; default the real one
    // Goes into both headers as given; when unset, it is the CRC-32 of the uncompressed data.
    std::optional<quint32> crc;
};

// Compresses to a bare deflate stream. ZIP entries hold no zlib header or trailer, and the
// negative window size of -15 is what tells zlib to leave them out.
inline QByteArray rawDeflate(const QByteArray& data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case length for this input, so one deflate call with Z_FINISH
    // has room to complete and no output loop is needed. The array is cut to the real length
    // afterwards.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A plain ZIP archive (no ZIP64, no data descriptors) from raw entries.
inline QByteArray rawZip(const std::vector<RawZipEntry>& entries)
{
    QByteArray out;
    QByteArray directory;
    // ZIP numbers are little-endian. Only the low 16 bits are written, so a larger value loses its
    // upper part.
    const auto u16 = [](QByteArray& b, quint32 v) {
        b.append(char(v & 0xff));
        b.append(char((v >> 8) & 0xff));
    };
    // Low half first: 0x04034b50 is written as the bytes 50 4b 03 04, the "PK" mark that starts a
    // local header.
    const auto u32 = [&](QByteArray& b, quint32 v) {
        u16(b, v & 0xffff);
        u16(b, v >> 16);
    };
    for (const auto& entry : entries) {
        // The compressed size in the headers is taken from these bytes, so it is the real one even
        // when the uncompressed size is overridden.
        const QByteArray stored = entry.deflate ? rawDeflate(entry.data) : entry.data;
        const quint32 crc = entry.crc.value_or(
            quint32(crc32(0, reinterpret_cast<const Bytef*>(entry.data.constData()), uInt(entry.data.size()))));
        const quint32 size = entry.declaredSize.value_or(quint32(entry.data.size()));
        // Must be taken before the local header is appended, since the directory points at the
        // header's first byte. After a first entry with a 1-byte name and 5 stored bytes, the
        // second one's offset is 30 + 1 + 5 = 36.
        const quint32 offset = quint32(out.size());
        // The run of 26 bytes that the local header and the directory record share. Writing both
        // from one place keeps any false size or checksum the same in the two.
        const auto common = [&](QByteArray& b) {
            u16(b, 20);     // version needed
            u16(b, 0x0800); // UTF-8 names
            u16(b, entry.deflate ? 8 : 0);
            u16(b, 0);      // time
            u16(b, 0x21);   // 1980-01-01
            u32(b, crc);
            u32(b, quint32(stored.size()));
            u32(b, size);
            u16(b, quint32(entry.name.size()));
            u16(b, 0); // extra length
        };
        u32(out, 0x04034b50);
        common(out);
        out.append(entry.name);
        out.append(stored);

        // Directory records are gathered in their own buffer during the same pass, because the
        // directory has to follow the last entry. Each repeats the shared fields and adds the
        // offset of its local header.
        u32(directory, 0x02014b50);
        u16(directory, 20); // version made by
        common(directory);
        u16(directory, 0); // comment length
        u16(directory, 0); // disk
        u16(directory, 0); // internal attributes
        u32(directory, 0); // external attributes
        u32(directory, offset);
        directory.append(entry.name);
    }
    // The end record needs the directory's start, so this is read before the directory is
    // appended.
    const quint32 directoryOffset = quint32(out.size());
    out.append(directory);
    // End record: two disk numbers, the entry count for this disk and in total, the directory's
    // size and offset, and the length of an empty comment. The counts have 16 bits, which limits
    // an archive to 65535 entries.
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, quint32(entries.size()));
    u16(out, quint32(entries.size()));
    u32(out, quint32(directory.size()));
    u32(out, directoryOffset);
    u16(out, 0);
    return out;
}

// Escapes text for element content and for attributes in double quotes, the only quotes used here,
// so apostrophes stay as they are. Each input character is looked at once, so the ampersand of a
// replacement is not escaped again. Control characters pass through unchanged.
inline QString escapeXml(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

// One cell as a spreadsheet program would write it.
struct XCell {
    enum class Kind { None, Blank, Shared, Inline, Number, Str, Bool, Error, Date };
    Kind kind = Kind::None; // None writes no element at all
    // The text as the reader should see it, unescaped. For a shared cell this is the text itself;
    // its index is assigned only when the parts are generated.
    QString value;
    // Written as given, and left out when empty. Workbook files hold formulas without the leading
    // equals sign.
    QString formula;

    XCell() = default;
    // The text constructors are implicit so that row lists can mix plain literals with cells such
    // as XCell::number("3").
    XCell(const char* text) : kind(Kind::Shared), value(QString::fromUtf8(text)) {}
    XCell(const QString& text) : kind(Kind::Shared), value(text) {}
    XCell(Kind k, QString v, QString f = {}) : kind(k), value(std::move(v)), formula(std::move(f)) {}

    static XCell number(QString v) { return {Kind::Number, std::move(v)}; }
    static XCell inlineText(QString v) { return {Kind::Inline, std::move(v)}; }
    static XCell blank() { return {Kind::Blank, {}}; }
    // Works on a copy, adding the formula beside the cell's value, which then acts as the cached
    // result. Blank and None cells are written without their formula.
    static XCell withFormula(XCell cell, QString formula)
    {
        cell.formula = std::move(formula);
        return cell;
    }
};

// Converts a column number counted from 1 to its letters. There is no zero digit, hence the
// subtraction of 1 in each round: 28 gives remainder 1, "B", and leaves 1, which gives "A", so
// "AB"; 26 gives "Z" and leaves 0. Zero or less yields an empty string.
inline QString columnLetters(int column)
{
    QString letters;
    while (column > 0) {
        const int rem = (column - 1) % 26;
        letters.prepend(QChar(u'A' + rem));
        column = (column - 1) / 26;
    }
    return letters;
}

// Cells are kept in the order they were added and are never sorted, so a test can also produce
// rows or columns out of order.
struct XSheet {
    QString name;
    std::vector<std::pair<QString, XCell>> cells; // address, cell, in document order
    // Inserted as raw XML without escaping, as are the extra attributes below, so the caller
    // provides well-formed text.
    QString tail;       // XML after sheetData, such as <mergeCells>
    QString extraAttributes; // on the workbook's sheet element, such as state="hidden"

    // Cells from column A on; XCell{} leaves a gap.
    XSheet& row(int number, const QList<XCell>& values)
    {
        // Gaps still count as columns: for row 2, the values "x", XCell{}, "y" become A2 and C2.
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (values.at(i).kind != XCell::Kind::None)
                cells.emplace_back(columnLetters(int(i) + 1) + QString::number(number), values.at(i));
        }
        return *this;
    }
    // Unlike row(), this keeps a None cell too: it writes no cell element, but its address still
    // opens a row. The address must contain the row number, from which the row elements are made.
    XSheet& cell(const QString& address, const XCell& value)
    {
        cells.emplace_back(address, value);
        return *this;
    }
};

// A workbook in the shape spreadsheet programs write: shared strings, one part per sheet.
class XlsxBuilder {
public:
    // The reference points into a vector, so adding another sheet may invalidate it. Finish
    // filling one sheet before starting the next.
    XSheet& sheet(const QString& name)
    {
        sheets_.push_back(XSheet{name, {}, {}, {}});
        return sheets_.back();
    }
    XlsxBuilder& add(XSheet sheet)
    {
        sheets_.push_back(std::move(sheet));
        return *this;
    }
    // Replaces or adds a part after the generated ones.
    XlsxBuilder& part(const QString& name, const QByteArray& content)
    {
        // A second call for the same name replaces the first content.
        overrides_[name] = content;
        return *this;
    }
    // Writes shared-text cells as inline texts and leaves the shared-text part empty, so that a
    // test can supply its own.
    XlsxBuilder& inlineTexts()
    {
        inline_ = true;
        return *this;
    }
    // Drops a part from the archive, even one supplied through part(). The content types and
    // relationships that mention it are left as they are, which gives a workbook with a missing
    // part.
    XlsxBuilder& without(const QString& name)
    {
        removed_.push_back(name);
        return *this;
    }

    // Generates everything afresh from the stored sheets and changes nothing in the builder, so it
    // can be called repeatedly, also to inspect or alter parts before zipping them.
    std::vector<ZipPart> parts() const
    {
        std::vector<ZipPart> out;
        QStringList shared;
        std::map<QString, int> sharedIndex;
        // Returns the index of a text in the shared table, adding it on first use: "a", "b", "a"
        // give 0, 1, 0. The list keeps the order for output and the map makes the lookup quick.
        const auto sharedRef = [&](const QString& text) {
            auto it = sharedIndex.find(text);
            if (it != sharedIndex.end())
                return it->second;
            const int index = int(shared.size());
            shared.append(text);
            sharedIndex.emplace(text, index);
            return index;
        };

        QString types = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>");
        QString workbook = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>");
        QString rels = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
        std::vector<ZipPart> sheetParts;
        for (size_t i = 0; i < sheets_.size(); ++i) {
            const XSheet& sheet = sheets_[i];
            // One number, counted from 1, ties a sheet together: its file name, its sheetId and
            // its relationship id.
            const QString n = QString::number(i + 1);
            types += QStringLiteral("<Override PartName=\"/xl/worksheets/sheet") + n
                     + QStringLiteral(".xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                                      "spreadsheetml.worksheet+xml\"/>");
            workbook += QStringLiteral("<sheet name=\"") + escapeXml(sheet.name) + QStringLiteral("\" sheetId=\"") + n
                        + QStringLiteral("\" ") + sheet.extraAttributes + QStringLiteral(" r:id=\"rId") + n
                        + QStringLiteral("\"/>");
            rels += QStringLiteral("<Relationship Id=\"rId") + n
                    + QStringLiteral("\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                                     "worksheet\" Target=\"worksheets/sheet")
                    + n + QStringLiteral(".xml\"/>");

            QString xml = QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>");
            // Null until the first row is opened, which is how the code knows whether there is a
            // row to close.
            QString openRow;
            for (const auto& [address, cell] : sheet.cells) {
                QString rowNumber;
                for (const QChar c : address) {
                    if (c.isDigit())
                        rowNumber += c;
                }
                // A row ends as soon as the number changes, so cells A1, A2, B1 produce row 1
                // twice. Cells of one row must be added together to share an element.
                if (rowNumber != openRow) {
                    if (!openRow.isNull())
                        xml += QStringLiteral("</row>");
                    xml += QStringLiteral("<row r=\"") + rowNumber + QStringLiteral("\">");
                    openRow = rowNumber;
                }
                // The cell is converted before the shared table is consulted, so in this mode no
                // text enters the table.
                if (inline_ && cell.kind == XCell::Kind::Shared)
                    xml += cellXml(address, XCell{XCell::Kind::Inline, cell.value, cell.formula}, sharedRef);
                else
                    xml += cellXml(address, cell, sharedRef);
            }
            if (!openRow.isNull())
                xml += QStringLiteral("</row>");
            xml += QStringLiteral("</sheetData>") + sheet.tail + QStringLiteral("</worksheet>");
            sheetParts.emplace_back(QStringLiteral("xl/worksheets/sheet") + n + QStringLiteral(".xml"), xml.toUtf8());
        }
        workbook += QStringLiteral("</sheets></workbook>");
        // Takes the first id after those of the sheets: with two sheets, rId1 and rId2, the shared
        // texts get rId3.
        const int sharedRel = int(sheets_.size()) + 1;
        rels += QStringLiteral("<Relationship Id=\"rId") + QString::number(sharedRel)
                + QStringLiteral("\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                                 "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
        types += QStringLiteral("<Override PartName=\"/xl/sharedStrings.xml\" "
                                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml."
                                "sharedStrings+xml\"/></Types>");

        // Can only be written after the sheet loop, because writing the cells is what fills the
        // table. The part is produced even when no cell uses it.
        QString sst = QStringLiteral(
                          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"")
                      + QString::number(shared.size()) + QStringLiteral("\" uniqueCount=\"")
                      + QString::number(shared.size()) + QStringLiteral("\">");
        for (const QString& text : shared)
            sst += QStringLiteral("<si><t xml:space=\"preserve\">") + escapeXml(text) + QStringLiteral("</t></si>");
        sst += QStringLiteral("</sst>");

        out.emplace_back(QStringLiteral("[Content_Types].xml"), types.toUtf8());
        out.emplace_back(
            QStringLiteral("_rels/.rels"),
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"));
        out.emplace_back(QStringLiteral("xl/workbook.xml"), workbook.toUtf8());
        out.emplace_back(QStringLiteral("xl/_rels/workbook.xml.rels"), rels.toUtf8());
        for (auto& part : sheetParts)
            out.push_back(std::move(part));
        out.emplace_back(QStringLiteral("xl/sharedStrings.xml"), sst.toUtf8());

        // A replaced part keeps its place in the archive; new ones are appended, sorted by name
        // because they come from a map.
        for (const auto& override : overrides_) {
            auto it = std::find_if(out.begin(), out.end(),
                                   [&](const ZipPart& p) { return p.first == override.first; });
            if (it != out.end())
                it->second = override.second;
            else
                out.push_back(override);
        }
        // Runs after the replacements, so removal wins when a name has both. Names that match no
        // part have no effect.
        for (const QString& name : removed_) {
            out.erase(std::remove_if(out.begin(), out.end(), [&](const ZipPart& p) { return p.first == name; }),
                      out.end());
        }
        return out;
    }

    QByteArray build() const { return zipParts(parts()); }

private:
    // Builds the element for one cell. The callback is a template parameter because it is a lambda
    // local to parts(); calling it may add to the shared table, so only the Shared case does so.
    template <typename SharedRef>
    static QString cellXml(const QString& address, const XCell& cell, SharedRef&& sharedRef)
    {
        // Placed before the value in each case that writes it, as the format expects the formula
        // element first.
        const QString formula =
            cell.formula.isEmpty() ? QString() : QStringLiteral("<f>") + escapeXml(cell.formula) + QStringLiteral("</f>");
        const QString open = QStringLiteral("<c r=\"") + address + QStringLiteral("\"");
        const QString value = QStringLiteral("<v>") + escapeXml(cell.value) + QStringLiteral("</v>");
        switch (cell.kind) {
        case XCell::Kind::None:
            return {};
        case XCell::Kind::Blank:
            // Only a style index and no value, like a cell that was formatted but never filled.
            return open + QStringLiteral(" s=\"1\"/>");
        case XCell::Kind::Shared:
            return open + QStringLiteral(" t=\"s\">") + formula + QStringLiteral("<v>")
                   + QString::number(sharedRef(cell.value)) + QStringLiteral("</v></c>");
        case XCell::Kind::Inline:
            // The text sits in the cell itself. The xml:space attribute keeps leading and trailing
            // blanks, here as in the shared table.
            return open + QStringLiteral(" t=\"inlineStr\">") + formula + QStringLiteral("<is><t xml:space=\"preserve\">")
                   + escapeXml(cell.value) + QStringLiteral("</t></is></c>");
        case XCell::Kind::Number:
            return open + QStringLiteral(">") + formula + value + QStringLiteral("</c>");
        case XCell::Kind::Str:
            return open + QStringLiteral(" t=\"str\">") + formula + value + QStringLiteral("</c>");
        case XCell::Kind::Bool:
            return open + QStringLiteral(" t=\"b\">") + formula + value + QStringLiteral("</c>");
        case XCell::Kind::Error:
            return open + QStringLiteral(" t=\"e\">") + formula + value + QStringLiteral("</c>");
        case XCell::Kind::Date:
            return open + QStringLiteral(" t=\"d\">") + formula + value + QStringLiteral("</c>");
        }
        return {};
    }

    // Position decides the part name: the first sheet becomes sheet1.xml.
    std::vector<XSheet> sheets_;
    std::map<QString, QByteArray> overrides_;
    std::vector<QString> removed_;
    bool inline_ = false;
};

} // namespace velorin::test
