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

} // namespace velorin
