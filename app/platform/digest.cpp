#include "platform/digest.h"

#include "platform/json_value.h"

#include <QCryptographicHash>

namespace velorin {

QString stableDigest(const JsonValue& value)
{
    const QByteArray hash = QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.toHex());
}

} // namespace velorin
