#include "platform/digest.h"

#include "platform/json_utf8.h"
#include "platform/json_value.h"

#include <openssl/evp.h>

#include <memory>
#include <new>

namespace velorin {

namespace {

QString hexOf(const unsigned char* hash, unsigned int length)
{
    static constexpr char16_t hex[] = u"0123456789abcdef";
    QString out(qsizetype(length) * 2, Qt::Uninitialized);
    char16_t* at = reinterpret_cast<char16_t*>(out.data());
    for (unsigned int i = 0; i < length; ++i) {
        *at++ = hex[hash[i] >> 4];
        *at++ = hex[hash[i] & 0x0F];
    }
    return out;
}

// Fetched once: OpenSSL 3 looks EVP_sha256() up in its provider tables on every use, which
// cost more than hashing a short text (default colours, per-day calendar fingerprints).
const EVP_MD* sha256()
{
    static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
}

// One context per thread, reset for each short text: making and freeing one per call cost
// about as much as the hash itself.
void digestOnce(QByteArrayView bytes, unsigned char* hash, unsigned int* length)
{
    thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                                       &EVP_MD_CTX_free);
    // Fails only when OpenSSL cannot allocate.
    if (!context || EVP_DigestInit_ex(context.get(), sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), size_t(bytes.size())) != 1 ||
        EVP_DigestFinal_ex(context.get(), hash, length) != 1)
        throw std::bad_alloc();
}

} // namespace

QString sha256Hex(QByteArrayView bytes)
{
    // OpenSSL uses the processor's SHA instructions where there are any; Qt's own SHA-256 does not.
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    digestOnce(bytes, hash, &length);
    return hexOf(hash, length);
}

std::array<unsigned char, 32> sha256Bytes(QByteArrayView bytes)
{
    std::array<unsigned char, 32> hash{};
    unsigned int length = 0;
    digestOnce(bytes, hash.data(), &length);
    return hash;
}

QString stableDigest(const JsonValue& value)
{
    return stableDigestOfWritten([&value](JsonUtf8Writer& writer) { writer.value(value); });
}

QString stableDigestOfWritten(const std::function<void(JsonUtf8Writer&)>& write)
{
    // Hashed as it is written: the text of a whole timetable is never held at once.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), sha256(), nullptr) != 1)
        throw std::bad_alloc();
    JsonUtf8Writer writer([&context](QByteArrayView bytes) {
        if (EVP_DigestUpdate(context.get(), bytes.data(), size_t(bytes.size())) != 1)
            throw std::bad_alloc();
    });
    write(writer);
    writer.finish();
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), hash, &length) != 1)
        throw std::bad_alloc();
    return hexOf(hash, length);
}

} // namespace velorin
