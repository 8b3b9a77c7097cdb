/*
 * Probes the session bus for the service name and, when nobody owns it, launches the daemon and
 * polls until the name appears. A file lock spans the check, the launch and the polling, and is
 * released when the function returns. Each step that fails ends the work with its own text.
 */
#include "support/secret_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

namespace velorin::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");

bool serviceRunning()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(kService).value();
}

} // namespace

QString ensureSecretService()
{
    if (!QDBusConnection::sessionBus().isConnected())
        return QStringLiteral("no session bus");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath());
    QLockFile lock(QDir(runtime).filePath(QStringLiteral("velorin-test-keyring.lock")));
    // Zero turns off expiry by age, so a slow holder keeps its lock.
    lock.setStaleLockTime(0);
    // The holder's own waits add up to about 25 seconds (5 + 10 + 10), which 30 outlasts.
    if (!lock.tryLock(30000))
        return QStringLiteral("keyring lock not taken");
    if (serviceRunning())
        return {};
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (daemon.isEmpty())
        return QStringLiteral("gnome-keyring-daemon not installed");
    QProcess process;
    process.start(daemon, {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"),
                           QStringLiteral("--daemonize")});
    if (!process.waitForStarted(5000))
        return QStringLiteral("gnome-keyring-daemon did not start");
    // A non-empty password: a keyring with an empty one is stored unencrypted.
    process.write(QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
    // End of input tells the daemon that the password is complete.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000))
        return QStringLiteral("gnome-keyring-daemon did not detach");
    QElapsedTimer waited;
    waited.start();
    // The launcher can exit before the detached daemon owns the name.
    while (!serviceRunning()) {
        if (waited.elapsed() > 10000)
            return QStringLiteral("Secret Service did not appear on the bus");
        QThread::msleep(50);
    }
    return {};
}

} // namespace velorin::test
