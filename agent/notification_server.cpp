#include "notification_server.h"

#include "reminder_queue.h"

#include "platform/app_identity.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QCoroDBusPendingCall>

namespace velorin::agent {

namespace {

const QString kAppName = QStringLiteral("Velorin");

QDBusMessage call(const char* method)
{
    return QDBusMessage::createMethodCall(
        QString::fromLatin1(NotificationServer::kService), QString::fromLatin1(NotificationServer::kPath),
        QString::fromLatin1(NotificationServer::kInterface), QString::fromLatin1(method));
}

QDBusMessage busCall(const char* method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
}

} // namespace

NotificationServer::NotificationServer(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection))
{
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kService), connection_,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                capabilities_.reset();
                running_ = !newOwner.isEmpty();
                if (running_)
                    Q_EMIT appeared();
            });
    // Only the owner of the server's name can send these: the bus resolves it for us.
    connection_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                        QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
}

QCoro::Task<> NotificationServer::refresh()
{
    QPointer<NotificationServer> self(this);
    QDBusMessage owner = busCall("NameHasOwner");
    owner << QString::fromLatin1(kService);
    QDBusPendingCall asking = connection_.asyncCall(owner);
    const QDBusMessage ownerReply = co_await asking;
    if (!self)
        co_return;
    running_ = ownerReply.type() == QDBusMessage::ReplyMessage && !ownerReply.arguments().isEmpty() &&
               ownerReply.arguments().first().toBool();
    QDBusPendingCall listing = connection_.asyncCall(busCall("ListActivatableNames"));
    const QDBusMessage names = co_await listing;
    if (!self)
        co_return;
    activatable_ = names.type() == QDBusMessage::ReplyMessage && !names.arguments().isEmpty() &&
                   names.arguments().first().toStringList().contains(QString::fromLatin1(kService));
}

QCoro::Task<QStringList> NotificationServer::capabilities()
{
    if (capabilities_)
        co_return *capabilities_;
    QPointer<NotificationServer> self(this);
    QDBusPendingCall asking = connection_.asyncCall(call("GetCapabilities"));
    const QDBusMessage reply = co_await asking;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw NotifyError(reply.errorName());
    const QStringList capabilities = reply.arguments().first().toStringList();
    if (self)
        capabilities_ = capabilities;
    co_return capabilities;
}

QString NotificationServer::escapeMarkup(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

QCoro::Task<quint32> NotificationServer::notify(QueuedNotification notification, quint32 replacesId, bool sound)
{
    QPointer<NotificationServer> self(this);
    const QStringList features = co_await capabilities();
    if (!self)
        throw NotifyError(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"));
    const QString body =
        features.contains(QStringLiteral("body-markup")) ? escapeMarkup(notification.body) : notification.body;
    QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(kApplicationId)},
                      {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    if (sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    QDBusMessage message = call("Notify");
    message << kAppName << replacesId << QString::fromLatin1(kApplicationId) << notification.title << body << QStringList() << hints
            << qint32(-1);
    QDBusPendingCall showing = connection_.asyncCall(message);
    const QDBusMessage reply = co_await showing;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw NotifyError(reply.errorName());
    co_return reply.arguments().first().toUInt();
}

void NotificationServer::close(quint32 serverId)
{
    if (serverId == 0)
        return;
    QDBusMessage message = call("CloseNotification");
    message << serverId;
    connection_.asyncCall(message);
}

void NotificationServer::onNotificationClosed(uint id, uint)
{
    Q_EMIT closed(id);
}

} // namespace velorin::agent
