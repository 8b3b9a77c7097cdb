#pragma once

#include "models/account/account_identity.h"
#include "platform/errors.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace velorin {

// The account service this build talks to; a configuration error means there is none.
struct AccountConfig {
    QString projectUrl;
    std::optional<QString> configurationError;

    bool configured() const { return !configurationError.has_value(); }
};

// The account gateway's sign-in state.
struct AccountAuthStatus {
    std::optional<AccountIdentity> identity;
};

struct AccountSignUpResult {
    // None while the e-mail address still has to be confirmed.
    std::optional<AccountIdentity> identity;
};

// An account failure whose text is shown to the user unchanged.
class AccountAuthException : public VelorinError {
public:
    using VelorinError::VelorinError;
    const char* typeName() const noexcept override { return "AccountAuthException"; }
};

// The account gateway: saved session, sign-in state and its changes.
class AccountAuthGateway : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual AccountConfig config() const = 0;
    virtual AccountAuthStatus status() const = 0;

    // Restores a saved session, or publishes why the restore failed.
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<AccountIdentity> signIn(QString email, QString password) = 0;
    virtual QCoro::Task<AccountSignUpResult> signUp(QString email, QString password) = 0;
    // Deletes the saved session and publishes the signed-out status.
    virtual QCoro::Task<> signOut() = 0;
    // Waits for running calls and ends the change stream.
    virtual QCoro::Task<> dispose() = 0;

Q_SIGNALS:
    // Every status the gateway publishes.
    void statusChanged(const velorin::AccountAuthStatus& status);
    // The change stream itself failed.
    void statusStreamFailed();
};

// The key of the signed-in identity's space, none when signed out.
inline std::optional<QString> identityKey(const AccountAuthStatus& status)
{
    if (!status.identity)
        return std::nullopt;
    return status.identity->spaceKey();
}

} // namespace velorin
