#include "platform/digest.h"

#include "platform/json_value.h"

#include <openssl/evp.h>

#include <new>

namespace velorin {

QString sha256Hex(QByteArrayView bytes)
{
    // OpenSSL uses the processor's SHA instructions where there are any; Qt's own SHA-256 does not.
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Fails only when OpenSSL cannot allocate its context.
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), hash, &length, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
    static constexpr char16_t hex[] = u"0123456789abcdef";
    QString out(qsizetype(length) * 2, Qt::Uninitialized);
    char16_t* at = reinterpret_cast<char16_t*>(out.data());
    for (unsigned int i = 0; i < length; ++i) {
        *at++ = hex[hash[i] >> 4];
        *at++ = hex[hash[i] & 0x0F];
    }
    return out;
}

QString stableDigest(const JsonValue& value)
{
    return sha256Hex(value.toUtf8());
}

} // namespace velorin
