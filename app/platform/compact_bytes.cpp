#include "platform/compact_bytes.h"

#include <libdeflate.h>

#include <memory>
#include <new>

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
    if (bytes.size() > 0xffffffffLL)
        throw std::bad_alloc();
    const Compressor compressor;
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
    if (written == 0)
        throw std::bad_alloc();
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
    // Without a place for the actual size, anything but exactly `length` bytes fails.
    if (libdeflate_zlib_decompress(decompressor.handle, stored.data() + kHeader, size_t(stored.size() - kHeader),
                                   out.data(), size_t(length), nullptr)
        != LIBDEFLATE_SUCCESS)
        return std::nullopt;
    return out;
}

} // namespace velorin
