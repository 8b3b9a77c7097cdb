#include "program.h"

#include "platform/app_identity.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velorin"));
    QApplication::setApplicationVersion(QStringLiteral(VELORIN_HOST_VERSION));
    QApplication::setDesktopFileName(QString::fromLatin1(velorin::kApplicationId));
    QApplication::setQuitOnLastWindowClosed(true);
    // A missing or unreadable icon leaves the default one.
    QIcon icon(QStringLiteral(":/velorin/velorin.svg"));
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
    return velorin::host::runProgram(app);
}
