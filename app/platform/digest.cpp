#include "platform/digest.h"

#include "platform/json_utf8.h"
#include "platform/json_value.h"
#include "platform/system_library.h"

#include "build_config.h"

#include <openssl/evp.h>

#include <memory>
#include <new>

namespace velorin {

namespace {

// libcrypto's digest functions, opened when the first digest is made.
struct Crypto {
    SystemLibrary library{VELORIN_LIBCRYPTO_SONAME, QStringLiteral("无法载入加密组件（libcrypto），请重新安装 Velorin。")};
    decltype(&::EVP_MD_fetch) mdFetch = library.function<decltype(&::EVP_MD_fetch)>("EVP_MD_fetch");
    decltype(&::EVP_sha256) sha256 = library.function<decltype(&::EVP_sha256)>("EVP_sha256");
    decltype(&::EVP_MD_CTX_new) contextNew = library.function<decltype(&::EVP_MD_CTX_new)>("EVP_MD_CTX_new");
    decltype(&::EVP_MD_CTX_free) contextFree = library.function<decltype(&::EVP_MD_CTX_free)>("EVP_MD_CTX_free");
    decltype(&::EVP_DigestInit_ex) init = library.function<decltype(&::EVP_DigestInit_ex)>("EVP_DigestInit_ex");
    decltype(&::EVP_DigestUpdate) update = library.function<decltype(&::EVP_DigestUpdate)>("EVP_DigestUpdate");
    decltype(&::EVP_DigestFinal_ex) finish = library.function<decltype(&::EVP_DigestFinal_ex)>("EVP_DigestFinal_ex");
};

const Crypto& crypto()
{
    // Made by the first thread that asks; a failure is thrown to it and tried again next time.
    static const Crypto opened;
    return opened;
}

// A digest context, freed through the library it came from.
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { crypto().contextFree(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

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
    static EVP_MD* const fetched = crypto().mdFetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : crypto().sha256();
}

// One context per thread, reset for each short text: making and freeing one per call cost
// about as much as the hash itself.
void digestOnce(QByteArrayView bytes, unsigned char* hash, unsigned int* length)
{
    const Crypto& c = crypto();
    thread_local const Context context(c.contextNew());
    // Fails only when OpenSSL cannot allocate.
    if (!context || c.init(context.get(), sha256(), nullptr) != 1 ||
        c.update(context.get(), bytes.data(), size_t(bytes.size())) != 1 ||
        c.finish(context.get(), hash, length) != 1)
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
    const Crypto& c = crypto();
    const Context context(c.contextNew());
    if (!context || c.init(context.get(), sha256(), nullptr) != 1)
        throw std::bad_alloc();
    JsonUtf8Writer writer([&context, &c](QByteArrayView bytes) {
        if (c.update(context.get(), bytes.data(), size_t(bytes.size())) != 1)
            throw std::bad_alloc();
    });
    write(writer);
    writer.finish();
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (c.finish(context.get(), hash, &length) != 1)
        throw std::bad_alloc();
    return hexOf(hash, length);
}

} // namespace velorin
