#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>

#include <optional>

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

} // namespace velorin
