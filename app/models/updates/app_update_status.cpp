/*
 * Maps each update status to a fixed text.
 */
#include "models/updates/app_update_status.h"

namespace velorin {

QString name(AppUpdateStatus status)
{
    switch (status) {
    case AppUpdateStatus::idle:
        return QStringLiteral("AppUpdateStatus.idle");
    case AppUpdateStatus::checking:
        return QStringLiteral("AppUpdateStatus.checking");
    case AppUpdateStatus::upToDate:
        return QStringLiteral("AppUpdateStatus.upToDate");
    case AppUpdateStatus::updateAvailable:
        return QStringLiteral("AppUpdateStatus.updateAvailable");
    case AppUpdateStatus::failed:
        return QStringLiteral("AppUpdateStatus.failed");
    case AppUpdateStatus::unsupported:
        return QStringLiteral("AppUpdateStatus.unsupported");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. Without a
    // default case, compilers can warn when a new member is not handled.
    return QString();
}

} // namespace velorin
