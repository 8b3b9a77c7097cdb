#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velorin {

// The system's secure store could not be used (no Secret Service, locked, refused). The message is
// English and for logs of the error type only; callers show their own sentence.
class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text items kept by key in the system's secure store, for secrets that must never reach a
// file. There is no fallback: when the store is unavailable every operation fails.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    // The item's text, or none when there is no item under the key.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Creates or replaces the item.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Deletes the item; a missing item is no failure.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The Secret Service through QtKeychain, under one service name ("Velorin" for the program), with
// QtKeychain's insecure plain-file fallback switched off. Use on the UI thread.
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Velorin"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString service_;
};

} // namespace velorin
