#pragma once

#include "platform/secure_store.h"

#include <QCoroTask>
#include <QString>

#include <memory>

#include <optional>

namespace velorin {

// The one secure-store item holding the saved session of a project. Failures are
// SecureStoreError.
class AccountSessionStore {
public:
    virtual ~AccountSessionStore() = default;
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<> write(QString value) = 0;
    virtual QCoro::Task<> remove() = 0;
};

// The item "velorin.auth.v1.<hex SHA-256 of the project URL>" of the system's secure store.
class SecureAccountSessionStore final : public AccountSessionStore {
public:
    SecureAccountSessionStore(SecureStore& store, QString key) : store_(store), key_(std::move(key)) {}
    // Owning the secure store (the program's keychain).
    SecureAccountSessionStore(std::shared_ptr<SecureStore> store, QString key)
        : owned_(std::move(store)), store_(*owned_), key_(std::move(key))
    {
    }

    QCoro::Task<std::optional<QString>> read() override { return store_.read(key_); }
    QCoro::Task<> write(QString value) override { return store_.write(key_, std::move(value)); }
    QCoro::Task<> remove() override { return store_.remove(key_); }

private:
    std::shared_ptr<SecureStore> owned_;
    SecureStore& store_;
    QString key_;
};

} // namespace velorin
