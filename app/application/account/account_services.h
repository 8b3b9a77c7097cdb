#pragma once

#include "models/account/account_identity.h"
#include "models/account/cloud_connection_failure.h"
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
    // Where requests go (a relay base, or the project itself) and the maker's relay, so that the
    // pages can name the channel.
    QString serviceUrl;
    QString builtInRelayUrl;

    bool configured() const { return !configurationError.has_value(); }
    bool usesRelay() const { return configured() && !serviceUrl.isEmpty() && serviceUrl != projectUrl; }
};

// The account gateway's sign-in state; a new value on every change.
struct AccountAuthStatus {
    std::optional<AccountIdentity> identity;
    // Why the user is signed out, why the configuration is unusable, or that a connection problem
    // occurred while still signed in.
    std::optional<QString> message;
    // The identity comes from the saved session of an earlier run and the backend has not
    // confirmed it since, or a temporary connection failure happened while signed in.
    bool restored = false;

    bool operator==(const AccountAuthStatus& other) const = default;
};

struct AccountSignUpResult {
    // None while the e-mail address still has to be confirmed.
    std::optional<AccountIdentity> identity;
};

// An account failure whose text is shown to the user unchanged.
class AccountAuthException : public VelorinError {
public:
    explicit AccountAuthException(QString message, std::optional<CloudConnectionFailure> connectionFailure = {},
                                  bool temporary = false)
        : VelorinError(std::move(message)), connectionFailure_(std::move(connectionFailure)), temporary_(temporary)
    {
    }
    const char* typeName() const noexcept override { return "AccountAuthException"; }

    // Where the request failed, when the transport recorded it.
    const std::optional<CloudConnectionFailure>& connectionFailure() const { return connectionFailure_; }
    // A connection problem: it keeps the user signed in.
    bool temporary() const { return temporary_; }

private:
    std::optional<CloudConnectionFailure> connectionFailure_;
    bool temporary_ = false;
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
    // A fresh access token for exactly that identity's space; the one source of backend tokens
    // (the cloud sync gateway and the assistant's relay take it as a function). A gateway without
    // a backend refuses it as an account change.
    virtual QCoro::Task<QString> accessTokenFor(AccountIdentity identity);
    // Waits for running calls and ends the change stream.
    virtual QCoro::Task<> dispose() = 0;

Q_SIGNALS:
    // Every status the gateway publishes.
    void statusChanged(const velorin::AccountAuthStatus& status);
    // The change stream itself failed.
    void statusStreamFailed();
};

// Refused token requests of a gateway without a backend, and of an identity that is not the
// signed-in one.
QString accountChangedForTokenText();

// The key of the signed-in identity's space, none when signed out.
inline std::optional<QString> identityKey(const AccountAuthStatus& status)
{
    if (!status.identity)
        return std::nullopt;
    return status.identity->spaceKey();
}

} // namespace velorin
