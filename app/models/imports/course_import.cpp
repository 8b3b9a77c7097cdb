/*
 * Keeps an imported sheet row as two parallel lists, names and values, matched by index, and
 * computes a digest over a whole draft. Rows built from one QStringList of names can share its
 * data, as Qt copies it only on change. Every lookup takes the index from the names and uses it on
 * the values, so both lists must keep equal length and order.
 */
#include "models/imports/course_import.h"

#include "platform/digest.h"
#include "platform/json_value.h"

#include <QStringList>

#include <algorithm>

namespace velorin {

QString ImportIssue::text() const
{
    return sheet_ % u" · 第 " % QString::number(row_) % u" 行 · " % column_ % u"：" % message_;
}

ImportRow::ImportRow(int row, const QList<Entry>& values) : row_(row)
{
    columns_.reserve(values.size());
    values_.reserve(values.size());
    for (const auto& [column, value] : values) {
        // For (a,1), (b,2), (a,3) the third entry finds index 0 and overwrites there, leaving
        // names a, b and values 3, 2.
        const qsizetype at = columns_.indexOf(column);
        if (at >= 0) {
            values_[at] = value;
        } else {
            columns_.append(column);
            values_.append(value);
        }
    }
}

// The caller guarantees equal lengths and unique names. The assertion covers the lengths, and in
// debug builds only; with a repeated name, lookups would reach just its first value.
ImportRow::ImportRow(int row, QStringList columns, QStringList values)
    : row_(row), columns_(std::move(columns)), values_(std::move(values))
{
    Q_ASSERT(columns_.size() == values_.size());
}

// Builds a new list of pairs on each call, so loops over many rows do better with columns() and
// value().
QList<ImportRow::Entry> ImportRow::values() const
{
    QList<Entry> out;
    out.reserve(columns_.size());
    for (qsizetype i = 0; i < columns_.size(); ++i)
        out.append({columns_.at(i), values_.at(i)});
    return out;
}

QString ImportRow::value(const QString& column) const
{
    const qsizetype at = columns_.indexOf(column);
    // An absent column and an empty cell both give an empty string.
    return at >= 0 ? values_.at(at) : QString();
}

namespace {

// The rows' value maps, stably sorted by first | second (code units); equal sort texts keep the
// file's order.
JsonValue sortedRowMaps(const QList<ImportRow>& rows, const QString& first, const QString& second)
{
    std::vector<std::pair<QString, const ImportRow*>> keyed;
    keyed.reserve(size_t(rows.size()));
    // A row with code "CS1" and rule "r2" sorts as "CS1|r2". One lacking both columns becomes "|".
    for (const ImportRow& row : rows)
        keyed.emplace_back(row.value(first) + u'|' + row.value(second), &row);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    JsonArray maps;
    maps.reserve(keyed.size());
    for (const auto& [key, row] : keyed) {
        JsonObject map;
        const QStringList& columns = row->columns();
        // Names are unique, so the lookup by name gives the value at the same index.
        for (const QString& column : columns)
            map.insert(column, row->value(column));
        maps.emplace_back(std::move(map));
    }
    return JsonValue(std::move(maps));
}

} // namespace

QString CourseImportDraft::digest() const
{
    const QString key = QStringLiteral("key");
    const QString courseCode = QStringLiteral("course_code");
    const QString ruleKey = QStringLiteral("rule_key");
    // Sheets are told apart by position in this array alone: the same row in another list gives
    // another digest. Changing the sort columns can change the digest of an unchanged file.
    return stableDigest(JsonValue(JsonArray{
        sortedRowMaps(metaRows_, key, ruleKey),
        sortedRowMaps(courseRows_, courseCode, ruleKey),
        sortedRowMaps(ruleRows_, courseCode, ruleKey),
    }));
}

} // namespace velorin
