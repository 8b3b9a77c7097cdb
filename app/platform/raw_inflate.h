#pragma once

#include <QByteArrayView>

#include <functional>
#include <memory>

namespace velorin {

// CRC-32 (the ZIP one) of the bytes.
quint32 crc32Of(QByteArrayView bytes);

// A raw-deflate decoder fed piece by piece; every piece of output goes to the sink as soon as it
// is produced, so a sink with a limit stops a bomb early. A broken stream throws FormatError
// "压缩数据已损坏。".
class RawInflater {
public:
    using Sink = std::function<void(QByteArrayView)>;

    explicit RawInflater(Sink sink);
    ~RawInflater();
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    void feed(QByteArrayView compressed);
    // The stream must have ended exactly at the last byte fed.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace velorin
