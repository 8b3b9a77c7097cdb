#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>

#include "models/sync/sync_tables.h"

#include <optional>
#include <vector>

namespace velorin {

// How a space stores a synchronised dataset (its baseline, its pending batch, the four datasets of
// a history record): from schema version 19 on deflated, as a blob (platform/compact_bytes.h);
// versions before stored its canonical text, which reads the same.

// The stored form of a dataset's canonical UTF-8 text.
QByteArray storedSyncDataset(QByteArrayView canonicalText);

// The canonical text (UTF-8) of a stored value: a blob inflated, up to the byte limit of a dataset
// (kSyncByteLimit) and no further, a text as it is; none for a blob that does not inflate within
// that limit, or a value that is neither.
std::optional<QByteArray> storedSyncDatasetText(const QVariant& stored);

// The last few datasets decoded from their stored form, for a reader that goes through many
// history rows: consecutive records share most of their datasets (a record's remote dataset is the
// next one's baseline, a download's local dataset its baseline), and each is decoded once.
class SyncDatasetCache {
public:
    // The decoded dataset of a stored blob for the owner, or none.
    std::optional<SyncTables> find(const QByteArray& stored, const QString& owner) const;
    void insert(const QByteArray& stored, const QString& owner, const SyncTables& tables);

private:
    struct Entry {
        QByteArray stored;
        QString owner;
        SyncTables tables;
    };
    // A handful: decoded datasets are large.
    static constexpr int kEntries = 4;
    std::vector<Entry> entries_;
};

} // namespace velorin
