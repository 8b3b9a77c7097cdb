/*
 * Derives the account's space key by hashing project URL and user id, so a changed e-mail address
 * keeps the same key.
 */
#include "models/account/account_identity.h"

#include <QCryptographicHash>

namespace velorin {

QString AccountIdentity::spaceKey() const
{
    const QByteArray source = (projectUrl + QLatin1Char('\n') + userId).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(source, QCryptographicHash::Sha256).toHex());
}

} // namespace velorin
