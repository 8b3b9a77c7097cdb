#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace velorin {

// Bytes stored deflated with their length in front: a format byte, the inflated length (32 bits,
// little endian) and a zlib stream, whose checksum tells damaged bytes apart. Deflating the same
// bytes gives the same result. Throws std::length_error past 4 GiB (the stored length's width),
// std::bad_alloc without memory and std::runtime_error if libdeflate fails.
QByteArray deflateCompact(QByteArrayView bytes);

// The bytes back, or none when the stored form is damaged, of another format, or inflates to more
// than `limit` bytes (its declared length is checked before anything is inflated, and the stream
// must fill exactly that length and end with the stored form: bytes after it are damage).
std::optional<QByteArray> inflateCompact(QByteArrayView stored, qsizetype limit);

} // namespace velorin
