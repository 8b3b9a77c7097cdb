/*
 * Decodes raw deflate data piece by piece and computes CRC-32 checksums. A RawInflater takes
 * compressed bytes through feed in stream order, hands the output to its sink during those calls,
 * and is closed with finish, which confirms that the end of the stream was reached. The zlib
 * stream and the ended flag carry the state from one feed to the next.
 */
#include "platform/raw_inflate.h"

#include "platform/errors.h"

#include <zlib.h>

namespace velorin {

namespace {
const QString kBroken = QStringLiteral("压缩数据已损坏。");
}

quint32 crc32Of(QByteArrayView bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
    qsizetype left = bytes.size();
    // zlib takes the length as a 32-bit uInt, so 2.5 GiB goes in as 1, 1 and 0.5 GiB with the
    // checksum carried along. Empty input gives 0.
    while (left > 0) {
        const uInt piece = uInt(std::min<qsizetype>(left, 1 << 30));
        crc = crc32(crc, p, piece);
        p += piece;
        left -= piece;
    }
    return quint32(crc);
}

struct RawInflater::Impl {
    Sink sink;
    z_stream stream{};
    bool ended = false;
};

RawInflater::RawInflater(Sink sink) : d(std::make_unique<Impl>())
{
    d->sink = std::move(sink);
    // Negative window bits select raw deflate, which has no header or checksum of its own.
    if (inflateInit2(&d->stream, -MAX_WBITS) != Z_OK)
        throw FormatError(kBroken);
}

RawInflater::~RawInflater() { inflateEnd(&d->stream); }

void RawInflater::feed(QByteArrayView compressed)
{
    if (compressed.isEmpty())
        return;
    if (d->ended)
        throw FormatError(kBroken); // bytes after the end of the stream
    unsigned char out[16384];
    d->stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    d->stream.avail_in = uInt(compressed.size());
    // Each round offers a fresh buffer: 40000 bytes of output from one piece reach the sink as
    // 16384, 16384 and 7232.
    while (d->stream.avail_in > 0 && !d->ended) {
        d->stream.next_out = out;
        d->stream.avail_out = sizeof out;
        const int rc = inflate(&d->stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw FormatError(kBroken);
        const auto produced = qsizetype(sizeof out - d->stream.avail_out);
        if (produced > 0)
            d->sink(QByteArrayView(reinterpret_cast<const char*>(out), produced));
        if (rc == Z_STREAM_END)
            d->ended = true;
        else if (rc == Z_BUF_ERROR && produced == 0)
            throw FormatError(kBroken);
    }
    if (d->stream.avail_in > 0)
        throw FormatError(kBroken);
    // Output still held back once the input is used up.
    while (!d->ended) {
        d->stream.next_out = out;
        d->stream.avail_out = sizeof out;
        const int rc = inflate(&d->stream, Z_NO_FLUSH);
        const auto produced = qsizetype(sizeof out - d->stream.avail_out);
        if (produced > 0)
            d->sink(QByteArrayView(reinterpret_cast<const char*>(out), produced));
        // No progress here is no error: the stream simply goes on in the next piece.
        if (rc == Z_STREAM_END)
            d->ended = true;
        else if (rc == Z_BUF_ERROR || produced == 0)
            break;
        else if (rc != Z_OK)
            throw FormatError(kBroken);
    }
}

void RawInflater::finish()
{
    if (!d->ended)
        throw FormatError(kBroken);
}

} // namespace velorin
