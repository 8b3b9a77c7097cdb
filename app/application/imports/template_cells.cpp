/*
 * Replaces the content of chosen cells in a workbook's XML parts and packs the archive again. A
 * caller passes one map through its rewrite() calls, each of which adds a changed part, and then
 * gives that map to write(). The source archive itself is only read, so nothing is changed in
 * place.
 */
#include "application/imports/template_cells.h"

#include "domain/imports/xlsx_workbook_reader.h"
#include "platform/errors.h"
#include "platform/zip_writer.h"

#include <QDateTime>
#include <QSet>

#include <sstream>
#include <string>

namespace velorin {

namespace {

// The "x:" of an element named "x:c", or nothing.
std::string prefixOf(const pugi::xml_node& node)
{
    const std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

} // namespace

int TemplateCells::rewrite(const ZipReader& archive, const QString& partName, const Values& values,
                           QHash<QString, QByteArray>& changedParts)
{
    pugi::xml_document document = XlsxWorkbookReader::readXml(archive, partName);
    QSet<QString> rewritten;
    for (pugi::xml_node cell : XlsxWorkbookReader::elements(document, "c")) {
        const QString address = QString::fromUtf8(cell.attribute("r").value());
        const auto value = values.constFind(address);
        if (value == values.constEnd())
            continue;
        // The old value, and a formula if there is one, must go, or the cell would hold two
        // contents. Attributes such as the style stay.
        while (pugi::xml_node child = cell.first_child())
            cell.remove_child(child);
        // Whatever is not a QString goes through toLongLong() below, so numbers have to be whole.
        const bool number = value->typeId() != QMetaType::QString;
        pugi::xml_attribute kind = cell.attribute("t");
        if (!kind)
            kind = cell.append_attribute("t");
        // The type must match the new content: a number left with the type "s" would be read as an
        // index into the shared strings.
        kind.set_value(number ? "n" : "inlineStr");
        // New children take the cell's own prefix to stay in its namespace: "x:c" gets "x:v", a
        // plain "c" gets "v".
        const std::string prefix = prefixOf(cell);
        if (number) {
            pugi::xml_node v = cell.append_child((prefix + "v").c_str());
            v.append_child(pugi::node_pcdata).set_value(QByteArray::number(value->toLongLong()).constData());
        } else {
            pugi::xml_node is = cell.append_child((prefix + "is").c_str());
            pugi::xml_node t = is.append_child((prefix + "t").c_str());
            t.append_child(pugi::node_pcdata).set_value(value->toString().toUtf8().constData());
        }
        rewritten.insert(address);
    }
    std::ostringstream out;
    // Raw format adds no indentation or line breaks to the part.
    document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    const std::string xml = out.str();
    // Each call starts from the archive's copy, so a second call for the same part name would
    // replace the first result; pass all cells of a part together.
    changedParts.insert(partName, QByteArray(xml.data(), qsizetype(xml.size())));
    return int(rewritten.size());
}

QByteArray TemplateCells::write(const ZipReader& archive, const QHash<QString, QByteArray>& changedParts)
{
    std::vector<std::pair<QString, QByteArray>> entries;
    entries.reserve(archive.entries().size());
    // A working copy, since a part is taken out once it is used. A changed part whose name matches
    // no entry is not added to the file.
    QHash<QString, QByteArray> pending = changedParts;
    for (qsizetype i = 0; i < qsizetype(archive.entries().size()); ++i) {
        const QString& name = archive.entries()[size_t(i)].name;
        QByteArray content;
        // Part names compare without ASCII case, as the reader found them.
        auto changed = pending.end();
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
                changed = it;
                break;
            }
        }
        if (changed != pending.end()) {
            content = changed.value();
            pending.erase(changed);
        } else {
            try {
                content = archive.read(i);
            } catch (const ZipError&) {
                throw FormatError(QStringLiteral("文件损坏或不是有效的 .xlsx，请用 Excel 重新另存为 .xlsx。"));
            }
        }
        entries.emplace_back(name, std::move(content));
    }
    try {
        // The entries are stamped with the time the template is saved.
        return writeZip(entries, QDateTime::currentDateTime());
    } catch (const ZipError&) {
        throw FormatError(QStringLiteral("无法生成模板文件，请稍后重试。"));
    }
}

} // namespace velorin
