/*
 * Starts a private dbus-daemon and hands out connections to it. The constructor writes a
 * configuration into a temporary folder, launches the daemon on it and reads the bus address from
 * its standard output; if a step fails it returns early, the address stays empty and started() is
 * false. Connections are tracked by name so that the destructor can close them before it kills the
 * daemon.
 */
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace velorin::test {

namespace {

// What the session configuration of dbus allows everyone, without its standard service folders
// and without the machine's own additions.
QByteArray configuration(const QStringList& serviceDirs)
{
    QString dirs;
    for (const QString& dir : serviceDirs)
        dirs += QStringLiteral("  <servicedir>%1</servicedir>\n").arg(dir.toHtmlEscaped());
    return QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
%1  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
        .arg(dirs)
        .toUtf8();
}

} // namespace

PrivateBus::PrivateBus(const QStringList& serviceDirs)
{
    if (!config_.isValid())
        return;
    const QString configFile = QDir(config_.path()).filePath(QStringLiteral("bus.conf"));
    QFile file(configFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration(serviceDirs)) < 0 || !file.flush())
        return;
    file.close();
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // Without forking, the daemon stays the direct child of this QProcess, so kill() in the
    // destructor reaches it. It prints its address to descriptor 1, standard output.
    daemon_.setArguments({QStringLiteral("--config-file=") + configFile, QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start();
    if (!daemon_.waitForStarted(10000))
        return;
    // The address may arrive in pieces, so output is gathered until a newline or until ten seconds
    // have passed in total.
    const QDeadlineTimer deadline(10000);
    QByteArray line;
    while (!deadline.hasExpired() && !line.contains('\n')) {
        if (!daemon_.waitForReadyRead(int(deadline.remainingTime())))
            break;
        line += daemon_.readAllStandardOutput();
    }
    // With no newline, indexOf gives -1 and left(-1) is empty, so a partial address is dropped.
    address_ = QString::fromUtf8(line.left(line.indexOf('\n'))).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : names_)
        QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
    daemon_.waitForFinished(5000);
}

QDBusConnection PrivateBus::connect()
{
    // Shared by all buses of the process, because Qt keeps connections in one process-wide table
    // and would return the existing connection for a name used twice.
    static int counter = 0;
    const QString name = QStringLiteral("velorin-test-bus-%1").arg(++counter);
    names_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

void PrivateBus::disconnect(const QDBusConnection& connection)
{
    names_.removeAll(connection.name());
    QDBusConnection::disconnectFromBus(connection.name());
}

} // namespace velorin::test
