#include "platform/id_source.h"

#include <QRandomGenerator>

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace velorin {

namespace {

// Random bytes drawn from the kernel a page at a time: one call per id made the processor's
// random instruction, slow on virtual machines, the dearest part of a plan with thousands of ids.
class RandomBytes {
public:
    void take(unsigned char* out, std::size_t count)
    {
        if (used_ + count > sizeof bytes_)
            refill();
        std::memcpy(out, bytes_ + used_, count);
        used_ += count;
    }

private:
    void refill()
    {
        std::size_t filled = 0;
        while (filled < sizeof bytes_) {
            const ssize_t got = getrandom(bytes_ + filled, sizeof bytes_ - filled, 0);
            if (got > 0) {
                filled += std::size_t(got);
            } else if (got < 0 && errno != EINTR) {
                // No getrandom: Qt's system generator reads the same kernel source.
                QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes_), sizeof bytes_ / 4);
                break;
            }
        }
        used_ = 0;
    }

    alignas(4) unsigned char bytes_[4096];
    std::size_t used_ = sizeof bytes_;
};

} // namespace

QString RandomIdSource::newId()
{
    thread_local RandomBytes random;
    unsigned char b[16];
    random.take(b, sizeof b);
    b[6] = (b[6] & 0x0F) | 0x40; // version 4
    b[8] = (b[8] & 0x3F) | 0x80; // RFC 4122 variant
    static constexpr char16_t hex[] = u"0123456789abcdef";
    QString id(36, Qt::Uninitialized);
    char16_t* at = reinterpret_cast<char16_t*>(id.data());
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *at++ = u'-';
        *at++ = hex[b[i] >> 4];
        *at++ = hex[b[i] & 0x0F];
    }
    return id;
}

RandomIdSource& RandomIdSource::instance()
{
    static RandomIdSource source;
    return source;
}

} // namespace velorin
