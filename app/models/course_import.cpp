/*
 * Keeps an imported sheet row as an ordered list of column and value pairs and computes a digest
 * over a whole draft. Lookups walk the pairs from the front and so rely on unique column names:
 * the constructor merges duplicates, withUniqueKeys leaves that to its caller. For the digest the
 * three row lists are sorted first, so moving rows with different sort texts does not change it.
 */
#include "models/course_import.h"

#include "platform/digest.h"
#include "platform/json_value.h"

#include <QStringList>

#include <algorithm>

namespace velorin {

QString ImportIssue::text() const
{
    return sheet_ % u" · 第 " % QString::number(row_) % u" 行 · " % column_ % u"：" % message_;
}

ImportRow::ImportRow(int row, QList<Entry> values) : row_(row)
{
    values_.reserve(values.size());
    for (auto& entry : values) {
        // A repeated column keeps its first place and takes the last value: (a,1), (b,2), (a,3)
        // becomes (a,3), (b,2).
        auto it = std::find_if(values_.begin(), values_.end(),
                               [&](const Entry& e) { return e.first == entry.first; });
        if (it != values_.end())
            it->second = std::move(entry.second);
        else
            values_.append(std::move(entry));
    }
}

// Skips the duplicate search, so the names must already be unique. Otherwise value() would find
// the first entry while columns() lists both.
ImportRow ImportRow::withUniqueKeys(int row, QList<Entry> values)
{
    ImportRow out;
    out.row_ = row;
    out.values_ = std::move(values);
    return out;
}

QStringList ImportRow::columns() const
{
    QStringList out;
    out.reserve(values_.size());
    for (const auto& entry : values_)
        out.append(entry.first);
    return out;
}

bool ImportRow::contains(const QString& column) const
{
    for (const auto& entry : values_) {
        if (entry.first == column)
            return true;
    }
    return false;
}

// An absent column gives an empty string, just as an empty cell does; contains() tells them apart.
QString ImportRow::value(const QString& column) const
{
    for (const auto& entry : values_) {
        if (entry.first == column)
            return entry.second;
    }
    return QString();
}

namespace {

// The rows' value maps, stably sorted by first | second (code units); equal sort texts keep the
// file's order.
JsonValue sortedRowMaps(const QList<ImportRow>& rows, const QString& first, const QString& second)
{
    // The pointers refer into rows, which stays unchanged during the call, so sorting moves no row
    // contents.
    std::vector<std::pair<QString, const ImportRow*>> keyed;
    keyed.reserve(size_t(rows.size()));
    for (const ImportRow& row : rows)
        keyed.emplace_back(row.value(first) + u'|' + row.value(second), &row);
    // Two tied rows with different contents still give another digest when they swap places.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    JsonArray maps;
    maps.reserve(keyed.size());
    for (const auto& [key, row] : keyed) {
        JsonObject map;
        for (const auto& [column, value] : row->values())
            map.insert(column, value);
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
    // The order of the three lists is part of the digest. Row numbers do not enter it, so a blank
    // line that shifts the rows changes nothing.
    return stableDigest(JsonValue(JsonArray{
        sortedRowMaps(metaRows_, key, ruleKey),
        sortedRowMaps(courseRows_, courseCode, ruleKey),
        sortedRowMaps(ruleRows_, courseCode, ruleKey),
    }));
}

} // namespace velorin
