#pragma once

#include <QString>

#include <array>

namespace velorin {

enum class SyncTableGroup { tasks, academic, learning, personal, local };
enum class SyncDataScope { futureSyncCandidate, localOnly };

QString syncTableGroupLabel(SyncTableGroup group);

// One business table as the inventory, the write gate, the owner check and the backup see it.
struct SyncTableDefinition {
    const char* table;
    QString label;
    SyncTableGroup group;
    SyncDataScope scope;
    bool needsUserId;
    bool needsDeletedAt;
    bool needsArchivedAt;

    QString name() const { return QString::fromLatin1(table); }
};

inline constexpr int kSyncTableDefinitionCount = 25;

// The 25 business tables in inventory order: 17 synchronised, then the 8 that stay on this device.
const std::array<SyncTableDefinition, kSyncTableDefinitionCount>& syncTableDefinitions();

} // namespace velorin
