#pragma once

#include "application/account/account_services.h"
#include "models/workspace/data_space.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace velorin {

// The signed-in account as the workspace sees it: owns the account gateway, restores the saved
// session at start-up, signs in, up and out, tells whether a space belongs to the current
// sign-in, and reports changes of the sign-in to the workspace.
class AccountSession {
public:
    explicit AccountSession(std::unique_ptr<AccountAuthGateway> gateway);
    ~AccountSession();
    AccountSession(const AccountSession&) = delete;
    AccountSession& operator=(const AccountSession&) = delete;

    AccountAuthStatus status() const { return gateway_->status(); }
    AccountConfig config() const { return gateway_->config(); }

    // The offline space belongs to everyone; an account space only to its own sign-in.
    bool matches(const DataSpace& space) const;
    // Throws a state error when the space is not the current sign-in's.
    void check(const DataSpace& space) const;

    // Restores a saved session.
    QCoro::Task<> restore() { return gateway_->initialize(); }
    // Starts listening to the gateway's status and to failures of its change stream, once; the
    // context ends the listening when it is destroyed.
    void listen(QObject* context, std::function<void(const AccountAuthStatus&)> statusChanged,
                std::function<void()> streamFailed);
    void stopListening();

    QCoro::Task<AccountIdentity> signIn(const QString& email, const QString& password);
    QCoro::Task<AccountSignUpResult> signUp(const QString& email, const QString& password);
    QCoro::Task<> signOut() { return gateway_->signOut(); }
    // Waits for the gateway's running calls and ends its change stream.
    QCoro::Task<> dispose() { return gateway_->dispose(); }

    static QString identityChangedText();

private:
    std::unique_ptr<AccountAuthGateway> gateway_;
    QMetaObject::Connection statusConnection_;
    QMetaObject::Connection streamFailureConnection_;
};

} // namespace velorin
