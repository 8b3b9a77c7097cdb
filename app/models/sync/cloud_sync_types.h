#pragma once

#include "platform/json_value.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace velorin {

// What a sync has to do, decided by exact equality of the three datasets.
enum class CloudSyncDirection { unchanged, upload, download, conflict };

// The side chosen for a conflict group or taken from a history record.
enum class CloudConflictSide { local, remote };

QString cloudConflictSideName(CloudConflictSide side);
// "local" or "remote"; anything else: nullopt.
std::optional<CloudConflictSide> cloudConflictSideFromName(QStringView name);

// Rows created on both sides: table → local id → remote id, tables in the order of their first
// alias, entries in the order they were made.
class CloudAliasMap {
public:
    using Entries = std::vector<std::pair<QString, QString>>;

    // A local id already present in the table is re-pointed in place.
    void add(const QString& table, const QString& localId, const QString& remoteId);

    const std::vector<std::pair<QString, Entries>>& tables() const { return tables_; }
    // Entries over all tables.
    qsizetype count() const;
    bool isEmpty() const { return tables_.empty(); }

    JsonValue toJson() const;

    bool operator==(const CloudAliasMap& other) const { return tables_ == other.tables_; }
    bool operator!=(const CloudAliasMap& other) const { return !(*this == other); }

private:
    std::vector<std::pair<QString, Entries>> tables_;
};

} // namespace velorin
