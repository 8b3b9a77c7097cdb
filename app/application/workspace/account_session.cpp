/*
 * Puts the account gateway behind the few calls the workspace needs: comparing a space with the
 * current sign-in, relaying status signals, and signing in or up. The status is asked of the
 * gateway at each comparison and never kept here.
 */
#include "application/workspace/account_session.h"

#include "platform/errors.h"
#include "platform/text.h"

namespace velorin {

AccountSession::AccountSession(std::unique_ptr<AccountAuthGateway> gateway) : gateway_(std::move(gateway)) {}

AccountSession::~AccountSession() = default;

QString AccountSession::identityChangedText()
{
    return QStringLiteral("登录状态已变化，账号空间未打开，请重新登录。");
}

bool AccountSession::matches(const DataSpace& space) const
{
    if (space.isOffline())
        return true;
    return identityKey(gateway_->status()) == space.key();
}

void AccountSession::check(const DataSpace& space) const
{
    if (!matches(space))
        throw StateError(identityChangedText());
}

void AccountSession::listen(QObject* context, std::function<void(const AccountAuthStatus&)> statusChanged,
                            std::function<void()> streamFailed)
{
    // While the first connection stands, a further call is ignored together with its callbacks. A
    // disconnected handle tests false, so listening can start again after stopListening().
    if (statusConnection_)
        return;
    statusConnection_ = QObject::connect(gateway_.get(), &AccountAuthGateway::statusChanged, context,
                                         std::move(statusChanged));
    streamFailureConnection_ = QObject::connect(gateway_.get(), &AccountAuthGateway::statusStreamFailed, context,
                                                std::move(streamFailed));
}

void AccountSession::stopListening()
{
    // Disconnecting an empty or already disconnected handle does nothing, so repeated calls are
    // harmless.
    QObject::disconnect(statusConnection_);
    QObject::disconnect(streamFailureConnection_);
}

QCoro::Task<AccountIdentity> AccountSession::signIn(const QString& email, const QString& password)
{
    // Only the e-mail is trimmed; spaces may be part of a password.
    return gateway_->signIn(trimText(email), password);
}

QCoro::Task<AccountSignUpResult> AccountSession::signUp(const QString& email, const QString& password)
{
    return gateway_->signUp(trimText(email), password);
}

} // namespace velorin
