/*
 * Builds module paths from the running program's own folder, so the current working directory
 * plays no part.
 */
#include "platform/program_modules.h"

#include <QCoreApplication>
#include <QDir>

namespace velorin {

QString programModulePath(const QString& file)
{
    const QDir programs(QCoreApplication::applicationDirPath());
    return QDir::cleanPath(programs.filePath(QStringLiteral(VELORIN_MODULE_DIR) + QLatin1Char('/') + file));
}

} // namespace velorin
