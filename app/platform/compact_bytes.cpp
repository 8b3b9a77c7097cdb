#include "platform/compact_bytes.h"

#include <libdeflate.h>

#include <new>
#include <stdexcept>

namespace velorin {

namespace {

constexpr char kFormat = 'z';
constexpr qsizetype kHeader = 5;
// Of libdeflate's levels (1 to 12), one that deflates a whole dataset in tens of milliseconds and
// keeps its size within a few percent of the slowest levels.
constexpr int kLevel = 6;

struct Compressor {
    libdeflate_compressor* handle = libdeflate_alloc_compressor(kLevel);
    ~Compressor() { libdeflate_free_compressor(handle); }
};

struct Decompressor {
    libdeflate_decompressor* handle = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(handle); }
};

} // namespace

QByteArray deflateCompact(QByteArrayView bytes)
{
    // The stored length has 32 bits.
    if (bytes.size() > 0xffffffffLL)
        throw std::length_error("deflateCompact: more bytes than the stored length can name");
    const Compressor compressor;
    // The level is valid, so no compressor means no memory for one.
    if (!compressor.handle)
        throw std::bad_alloc();
    const size_t bound = libdeflate_zlib_compress_bound(compressor.handle, size_t(bytes.size()));
    QByteArray out(kHeader + qsizetype(bound), Qt::Uninitialized);
    const auto length = quint32(bytes.size());
    out[0] = kFormat;
    for (int i = 0; i < 4; ++i)
        out[1 + i] = char((length >> (8 * i)) & 0xff);
    const size_t written = libdeflate_zlib_compress(compressor.handle, bytes.data(), size_t(bytes.size()),
                                                    out.data() + kHeader, bound);
    // The buffer has the bound's size, so this is libdeflate failing, not the room.
    if (written == 0)
        throw std::runtime_error("deflateCompact: the compressor wrote nothing within its own bound");
    out.truncate(kHeader + qsizetype(written));
    return out;
}

std::optional<QByteArray> inflateCompact(QByteArrayView stored, qsizetype limit)
{
    if (stored.size() < kHeader || stored[0] != kFormat)
        return std::nullopt;
    quint32 length = 0;
    for (int i = 0; i < 4; ++i)
        length |= quint32(quint8(stored[1 + i])) << (8 * i);
    if (qint64(length) > qint64(limit))
        return std::nullopt;
    const Decompressor decompressor;
    if (!decompressor.handle)
        throw std::bad_alloc();
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    // Without a place for the actual output size, anything but exactly `length` bytes fails; the
    // stream must also end where the stored form ends, bytes after it are damage too.
    const size_t input = size_t(stored.size() - kHeader);
    size_t consumed = 0;
    if (libdeflate_zlib_decompress_ex(decompressor.handle, stored.data() + kHeader, input, out.data(),
                                      size_t(length), &consumed, nullptr)
            != LIBDEFLATE_SUCCESS
        || consumed != input)
        return std::nullopt;
    return out;
}

} // namespace velorin
