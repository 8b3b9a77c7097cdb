/*
 * Converts conflict sides to and from their names and maintains the alias map. The map is a vector
 * of tables, each with a vector of id pairs, searched linearly so that insertion order survives;
 * that order also counts when two maps are compared.
 */
#include "models/sync/cloud_sync_types.h"

#include <algorithm>

namespace velorin {

QString cloudConflictSideName(CloudConflictSide side)
{
    return side == CloudConflictSide::local ? QStringLiteral("local") : QStringLiteral("remote");
}

std::optional<CloudConflictSide> cloudConflictSideFromName(QStringView name)
{
    if (name == u"local")
        return CloudConflictSide::local;
    if (name == u"remote")
        return CloudConflictSide::remote;
    return std::nullopt;
}

void CloudAliasMap::add(const QString& table, const QString& localId, const QString& remoteId)
{
    auto it = std::find_if(tables_.begin(), tables_.end(),
                           [&](const auto& entry) { return entry.first == table; });
    if (it == tables_.end()) {
        tables_.push_back({table, {}});
        // Taken again because push_back may reallocate the vector and invalidates the old end
        // iterator in any case.
        it = tables_.end() - 1;
    }
    // Adding a → x and then a → y leaves the single pair a → y in its first position, so count()
    // stays at 1.
    for (auto& entry : it->second) {
        if (entry.first == localId) {
            entry.second = remoteId;
            return;
        }
    }
    it->second.emplace_back(localId, remoteId);
}

qsizetype CloudAliasMap::count() const
{
    qsizetype total = 0;
    for (const auto& entry : tables_)
        total += qsizetype(entry.second.size());
    return total;
}

JsonValue CloudAliasMap::toJson() const
{
    JsonObject object;
    for (const auto& [table, entries] : tables_) {
        JsonObject ids;
        for (const auto& [localId, remoteId] : entries)
            ids.insert(localId, JsonValue(remoteId));
        object.insert(table, JsonValue(std::move(ids)));
    }
    return JsonValue(std::move(object));
}

} // namespace velorin
