#include "models/imports/personal_schedule_import.h"

#include "platform/digest.h"
#include "platform/json_value.h"

#include <algorithm>

namespace velorin {
namespace {

// Each row as a map with its keys in ascending code-unit order, the maps stably sorted by the
// value of `sortColumn` (empty when absent).
JsonValue keySortedMaps(const QList<ImportRow>& rows, const QString& sortColumn)
{
    std::vector<std::pair<QString, const ImportRow*>> keyed;
    keyed.reserve(size_t(rows.size()));
    for (const ImportRow& row : rows)
        keyed.emplace_back(row.value(sortColumn), &row);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    JsonArray maps;
    maps.reserve(keyed.size());
    for (const auto& [sortText, row] : keyed) {
        QList<ImportRow::Entry> entries = row->values();
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        JsonObject map;
        for (const auto& [column, value] : entries)
            map.insert(column, value);
        maps.emplace_back(std::move(map));
    }
    return JsonValue(std::move(maps));
}

} // namespace

QString PersonalScheduleImportDraft::digest() const
{
    return stableDigest(JsonValue(JsonArray{
        keySortedMaps(metaRows_, QStringLiteral("key")),
        keySortedMaps(ruleRows_, QStringLiteral("rule_key")),
    }));
}

} // namespace velorin
