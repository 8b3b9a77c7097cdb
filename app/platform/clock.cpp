/*
 * Reads the system's wall clock, which can jump backwards when it is adjusted.
 */
#include "platform/clock.h"

#include <QDateTime>

namespace velorin {

qint64 SystemClock::now() const { return QDateTime::currentMSecsSinceEpoch(); }

SystemClock& SystemClock::instance()
{
    static SystemClock clock;
    return clock;
}

} // namespace velorin
