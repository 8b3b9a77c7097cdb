/*
 * Works out the program's folders from Qt's standard locations.
 */
#include "platform/app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace velorin {

AppPaths AppPaths::platform()
{
    AppPaths paths;
    paths.applicationSupport = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    paths.databases = QDir(paths.applicationSupport).filePath(QStringLiteral("databases"));
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // With no cache location workFiles stays empty, as joining onto an empty path would give one
    // relative to the current directory.
    if (!cache.isEmpty())
        paths.workFiles = QDir(cache).filePath(QStringLiteral("work"));
    return paths;
}

} // namespace velorin
