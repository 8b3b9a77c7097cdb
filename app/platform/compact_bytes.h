#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace velorin {

// Bytes stored deflated with their length in front: a format byte, the inflated length (32 bits,
// little endian) and a zlib stream, whose checksum tells damaged bytes apart. Deflating the same
// bytes gives the same result.
QByteArray deflateCompact(QByteArrayView bytes);

// The bytes back, or none when the stored form is damaged, of another format, or inflates to more
// than `limit` bytes (its declared length is checked before anything is inflated, and the stream
// must fill exactly that length).
std::optional<QByteArray> inflateCompact(QByteArrayView stored, qsizetype limit);

} // namespace velorin
