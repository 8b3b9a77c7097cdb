/*
 * Builds a backend function's name from a stem chosen by function and the version in decimal, so
 * pull in version 2 gives "velorin_pull_v2".
 */
#include "models/sync/cloud_sync_protocol.h"

namespace velorin {

QString syncFunctionName(SyncFunction function, int version)
{
    QString stem;
    switch (function) {
    case SyncFunction::pull:
        stem = QStringLiteral("velorin_pull_v");
        break;
    case SyncFunction::push:
        stem = QStringLiteral("velorin_push_v");
        break;
    case SyncFunction::version:
        stem = QStringLiteral("velorin_sync_version_v");
        break;
    }
    return stem + QString::number(version);
}

} // namespace velorin
