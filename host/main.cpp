/*
 * Creates the application object, sets its identity before any window exists, then hands control
 * to runProgram, whose result becomes the exit status.
 */
#include "program.h"

#include "platform/app_identity.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velorin"));
    QApplication::setApplicationVersion(QStringLiteral(VELORIN_HOST_VERSION));
    QApplication::setDesktopFileName(QString::fromLatin1(velorin::kApplicationId));
    QApplication::setQuitOnLastWindowClosed(true);
    return velorin::host::runProgram(app);
}
