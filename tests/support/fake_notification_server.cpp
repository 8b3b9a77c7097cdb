#include "support/fake_notification_server.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

namespace velorin::test {

FakeNotificationServer::FakeNotificationServer(QDBusConnection connection, QStringList capabilities)
    : connection_(std::move(connection)), capabilities_(std::move(capabilities))
{
    registered_ =
        connection_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportScriptableSignals) &&
        connection_.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationServer::~FakeNotificationServer()
{
    if (connection_.isConnected()) {
        connection_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
}

void FakeNotificationServer::dismiss(uint id)
{
    held_.remove(id);
    Q_EMIT NotificationClosed(id, 2);
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& icon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int timeout)
{
    if (failNotify) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
        return 0;
    }
    // A number it does not hold is taken as asked, as dunst does.
    const uint id = replacesId != 0 ? replacesId : nextId_++;
    const QString sender = calledFromDBus() ? message().service() : QString();
    const Shown shown{appName, replacesId, icon, summary, body, actions, hints, timeout, id, sender};
    shown_.append(shown);
    held_.insert(id, shown);
    Q_EMIT notified();
    return id;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    closedByRequest_.append(id);
    // Only what it holds is reported closed, as real servers do.
    if (held_.remove(id) > 0)
        Q_EMIT NotificationClosed(id, 3);
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return capabilities_;
}

} // namespace velorin::test
