/*
 * Creates short-lived certificates and keys in memory with OpenSSL and keeps them as PEM text,
 * which Qt's classes parse on request. One CA signs the normal server and the one with another
 * host name, while a second CA, dropped after use, signs the untrusted one. Further servers can be
 * issued later, because the first CA's key is kept with its certificate. An OpenSSL step that
 * fails a check throws, so no half-made identity is returned.
 */
#include "support/test_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSslConfiguration>

#include <memory>
#include <stdexcept>

namespace velorin::test {

namespace {

// These deleters let the smart pointers release OpenSSL objects also when check() throws midway.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Inside shared() a throw leaves the static object unset, so the next call tries to build it
// again.
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// TestIdentity::key() parses the PEM as an EC key, so another key type here needs a change there
// too.
Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EC key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context gives access to both certificates: "hash" reads the subject's key, and "keyid"
    // the issuer's key identifier.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "certificate extension");
    // OpenSSL adds a copy, so the local extension must still be freed.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for the subject key, signed by the issuer (itself when issuer is null).
Cert makeCertificate(EVP_PKEY* subjectKey, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey,
                     const char* altNames)
{
    Cert cert(X509_new());
    check(cert != nullptr, "certificate");
    // The stored number is one less than the version: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour back tolerates a clock that is slightly behind; the end lies seven days
    // ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    // Has to follow the subject name: a self-signed certificate copies its own name here.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    // Hashes the public key, which must therefore be set already. It also comes before "keyid" can
    // work for certificates that this one signs.
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // Missing alternative names mark a CA, which may sign certificates; with names it becomes a
    // server certificate that may not.
    if (!altNames) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    }
    // Signing comes last because the signature covers all fields set above. The call returns the
    // signature's length, hence the test for more than 0.
    check(X509_sign(cert.get(), issuerKey ? issuerKey : subjectKey, EVP_sha256()) > 0, "certificate signature");
    return cert;
}

// The pointer refers to the BIO's own buffer; the returned array is a copy that outlives it.
QByteArray bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

TestIdentity identityOf(X509* cert, EVP_PKEY* key)
{
    std::unique_ptr<BIO, BioFree> certBio(BIO_new(BIO_s_mem()));
    std::unique_ptr<BIO, BioFree> keyBio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(certBio.get(), cert) == 1, "certificate PEM");
    // No cipher is given, so the key is written unencrypted and can be read without a password.
    check(PEM_write_bio_PrivateKey(keyBio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    return TestIdentity{bioText(certBio.get()), bioText(keyBio.get())};
}

// The BIO reads the bytes in place, so they must outlive it. The caller frees it.
BIO* memory(const QByteArray& bytes) { return BIO_new_mem_buf(bytes.constData(), int(bytes.size())); }

// Replaces an existing file, and treats a short write as a failure.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(), "PEM file");
}

} // namespace

QSslCertificate TestIdentity::certificate() const { return QSslCertificate(certificatePem, QSsl::Pem); }

QSslKey TestIdentity::key() const { return QSslKey(keyPem, QSsl::Ec, QSsl::Pem); }

TestCertificates::TestCertificates()
{
    const char* localNames = "IP:127.0.0.1,DNS:localhost";
    Key caKey = newKey();
    Cert ca = makeCertificate(caKey.get(), "Velorin Test CA", 1, nullptr, nullptr, nullptr);
    authority = identityOf(ca.get(), caKey.get());

    Key serverKey = newKey();
    Cert serverCert = makeCertificate(serverKey.get(), "127.0.0.1", 2, ca.get(), caKey.get(), localNames);
    server = identityOf(serverCert.get(), serverKey.get());

    Key wrongKey = newKey();
    // Same CA as the normal server, so a client that trusts it can object only to the name.
    Cert wrongCert =
        makeCertificate(wrongKey.get(), "other.invalid", 3, ca.get(), caKey.get(), "DNS:other.invalid");
    wrongHostServer = identityOf(wrongCert.get(), wrongKey.get());

    // This CA is not kept in any member. The server it signs has the right names but no chain to
    // authority.
    Key strangerCaKey = newKey();
    Cert strangerCa = makeCertificate(strangerCaKey.get(), "Untrusted Test CA", 4, nullptr, nullptr, nullptr);
    Key untrustedKey = newKey();
    Cert untrustedCert =
        makeCertificate(untrustedKey.get(), "127.0.0.1", 5, strangerCa.get(), strangerCaKey.get(), localNames);
    untrustedServer = identityOf(untrustedCert.get(), untrustedKey.get());
}

const TestCertificates& TestCertificates::shared()
{
    static const TestCertificates certificates;
    return certificates;
}

// Changes the process-wide default, which applies to connections set up afterwards. The check
// keeps repeated calls from adding the CA twice.
void TestCertificates::trustInThisProcess() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QSslCertificate ca = authority.certificate();
    if (!configuration.caCertificates().contains(ca))
        configuration.addCaCertificate(ca);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

TestIdentity TestCertificates::serverFor(const QByteArray& altNames) const
{
    std::unique_ptr<BIO, BioFree> certBio(memory(authority.certificatePem));
    std::unique_ptr<BIO, BioFree> keyBio(memory(authority.keyPem));
    Cert ca(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    Key caKey(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    check(ca && caKey, "test CA");
    // Counts on from 101, clear of the serials 1 to 5 used by the constructor, since a CA's
    // serials must differ.
    static long serial = 100;
    Key key = newKey();
    const QByteArray first = altNames.split(',').value(0).mid(altNames.indexOf(':') + 1);
    Cert cert = makeCertificate(key.get(), first.constData(), ++serial, ca.get(), caKey.get(), altNames.constData());
    return identityOf(cert.get(), key.get());
}

// Hashes only the public key structure, so a renewed certificate with the same key gives the same
// value.
QByteArray TestCertificates::spkiSha256(const TestIdentity& identity)
{
    std::unique_ptr<BIO, BioFree> bio(memory(identity.certificatePem));
    Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(cert != nullptr, "certificate PEM");
    unsigned char* der = nullptr;
    // With a null pointer OpenSSL allocates the buffer itself; it is copied below and then freed.
    const int size = i2d_PUBKEY(X509_get0_pubkey(cert.get()), &der);
    check(size > 0, "public key DER");
    const QByteArray spki(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toBase64();
}

// The folder must exist already, as opening a file does not create it.
void TestCertificates::writeServerFiles(const QString& folder) const
{
    const QDir dir(folder);
    writeFile(dir.filePath(QStringLiteral("ca.pem")), authority.certificatePem);
    writeFile(dir.filePath(QStringLiteral("server.pem")), server.certificatePem);
    writeFile(dir.filePath(QStringLiteral("server.key")), server.keyPem);
    QFile::setPermissions(dir.filePath(QStringLiteral("server.key")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace velorin::test
