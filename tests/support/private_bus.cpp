#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDeadlineTimer>

namespace velorin::test {

PrivateBus::PrivateBus()
{
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1")});
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start();
    if (!daemon_.waitForStarted(10000))
        return;
    const QDeadlineTimer deadline(10000);
    QByteArray line;
    while (!deadline.hasExpired() && !line.contains('\n')) {
        if (!daemon_.waitForReadyRead(int(deadline.remainingTime())))
            break;
        line += daemon_.readAllStandardOutput();
    }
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
