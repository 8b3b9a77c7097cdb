/*
 * Converts datasets between canonical text and their stored form, and keeps a small cache of
 * decoded ones, matched by owner and exact stored bytes.
 */
#include "models/sync/stored_sync_dataset.h"

#include "models/sync/sync_tables.h"
#include "platform/compact_bytes.h"

namespace velorin {

QByteArray storedSyncDataset(QByteArrayView canonicalText) { return deflateCompact(canonicalText); }

std::optional<QByteArray> storedSyncDatasetText(const QVariant& stored)
{
    switch (stored.typeId()) {
    case QMetaType::QByteArray:
        return inflateCompact(stored.toByteArray(), qsizetype(kSyncByteLimit));
    case QMetaType::QString:
        return stored.toString().toUtf8();
    default:
        return std::nullopt;
    }
}

std::optional<SyncTables> SyncDatasetCache::find(const QByteArray& stored, const QString& owner) const
{
    for (const Entry& entry : entries_) {
        if (entry.owner == owner && entry.stored == stored)
            return entry.tables;
    }
    return std::nullopt;
}

void SyncDatasetCache::insert(const QByteArray& stored, const QString& owner, const SyncTables& tables)
{
    // Drops the entry inserted longest ago, even if find() has just returned it: a fifth insert
    // removes the first. Duplicates are not looked for, so insert only after find() returned none.
    if (int(entries_.size()) == kEntries)
        entries_.erase(entries_.begin());
    entries_.push_back(Entry{stored, owner, tables});
}

} // namespace velorin
