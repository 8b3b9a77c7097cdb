#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace velorin::test {

// One certificate with its private key, in PEM.
struct TestIdentity {
    QByteArray certificatePem;
    QByteArray keyPem;

    QSslCertificate certificate() const;
    QSslKey key() const;
};

// A certificate authority made when a test process first asks for it, and server certificates
// for the local TLS servers of the tests. Nothing is read from or written to the machine's trust
// store: the CA is trusted only inside the test process (trustInThisProcess) or given to a local
// front as a file.
class TestCertificates {
public:
    // Made once per process.
    static const TestCertificates& shared();

    // The CA that the tests trust.
    TestIdentity authority;
    // 127.0.0.1 and localhost, signed by the trusted CA.
    TestIdentity server;
    // 127.0.0.1 and localhost, signed by another CA that nobody trusts.
    TestIdentity untrustedServer;
    // Signed by the trusted CA, but for another host name.
    TestIdentity wrongHostServer;

    // Adds the CA to the default TLS configuration of this process (the one every HttpClient
    // exchange starts from).
    void trustInThisProcess() const;
    // Writes ca.pem, server.pem and server.key into the folder (for a front in another process).
    void writeServerFiles(const QString& folder) const;
    // A fresh server certificate signed by the trusted CA for the given subject alternative names
    // ("DNS:a.test,DNS:b.test").
    TestIdentity serverFor(const QByteArray& altNames) const;
    // Base64 of the SHA-256 of the identity's public key (SubjectPublicKeyInfo), the form the web
    // engine's certificate pinning flags take.
    static QByteArray spkiSha256(const TestIdentity& identity);

private:
    TestCertificates();
};

} // namespace velorin::test
