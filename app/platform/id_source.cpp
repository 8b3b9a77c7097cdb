#include "platform/id_source.h"

#include <QUuid>

namespace velorin {

QString RandomIdSource::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

RandomIdSource& RandomIdSource::instance()
{
    static RandomIdSource source;
    return source;
}

} // namespace velorin
