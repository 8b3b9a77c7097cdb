#include "platform/app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace velorin {

AppPaths AppPaths::platform()
{
    AppPaths paths;
    paths.applicationSupport = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    paths.databases = QDir(paths.applicationSupport).filePath(QStringLiteral("databases"));
    return paths;
}

} // namespace velorin
