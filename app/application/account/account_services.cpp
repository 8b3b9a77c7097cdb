/*
 * Supplies the default token request, which always refuses.
 */
#include "application/account/account_services.h"

namespace velorin {

QString accountChangedForTokenText() { return QStringLiteral("登录账号已变化，请返回当前账号空间后重试同步。"); }

QCoro::Task<QString> AccountAuthGateway::accessTokenFor(AccountIdentity)
{
    throw AccountAuthException(accountChangedForTokenText());
    // Unreachable, but it makes the function a coroutine, so the exception surfaces on co_await.
    co_return QString();
}

} // namespace velorin
