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

// To the service name (which the bus may start), or to one owner of it by its unique name.
QDBusMessage call(const char* method, const QString& destination = QString::fromLatin1(NotificationServer::kService))
{
    return QDBusMessage::createMethodCall(destination, QString::fromLatin1(NotificationServer::kPath),
                                          QString::fromLatin1(NotificationServer::kInterface),
                                          QString::fromLatin1(method));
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
                owner_ = newOwner;
                running_ = !newOwner.isEmpty();
                Q_EMIT ownerChanged();
                if (running_)
                    Q_EMIT appeared();
            });
    // Only the owner of the server's name can send these: the bus resolves it for us.
    connection_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                        QStringLiteral("NotificationClosed"), this,
                        SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

QCoro::Task<> NotificationServer::refresh()
{
    QPointer<NotificationServer> self(this);
    QDBusMessage owner = busCall("GetNameOwner");
    owner << QString::fromLatin1(kService);
    QDBusPendingCall asking = connection_.asyncCall(owner);
    const QDBusMessage ownerReply = co_await asking;
    if (!self)
        co_return;
    // An error is the answer when nobody owns the name.
    owner_ = ownerReply.type() == QDBusMessage::ReplyMessage && !ownerReply.arguments().isEmpty()
                 ? ownerReply.arguments().first().toString()
                 : QString();
    running_ = !owner_.isEmpty();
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
    // The number is of the owner at the call; the capabilities are asked before it is used.
    const QString numberedBy = owner_;
    const QStringList features = co_await capabilities();
    if (!self)
        throw NotifyError(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"));
    QString destination = QString::fromLatin1(kService);
    if (replacesId != 0) {
        if (numberedBy.isEmpty() || numberedBy != owner_)
            replacesId = 0;
        else
            // Addressed to that owner only: should it lose the name on the way, the call fails
            // instead of reaching a new server that gave the number to someone else.
            destination = numberedBy;
    }
    const QString body =
        features.contains(QStringLiteral("body-markup")) ? escapeMarkup(notification.body) : notification.body;
    QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(kApplicationId)},
                      {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    if (sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    QDBusMessage message = call("Notify", destination);
    message << kAppName << replacesId << QString::fromLatin1(kApplicationId) << notification.title << body << QStringList() << hints
            << qint32(-1);
    QDBusPendingCall showing = connection_.asyncCall(message);
    const QDBusMessage reply = co_await showing;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw NotifyError(reply.errorName());
    // Shown, but by a server that no longer owns the name (or before its owner was known): its
    // number cannot be used again.
    if (!self || reply.service().isEmpty() || reply.service() != owner_)
        co_return quint32(0);
    co_return reply.arguments().first().toUInt();
}

void NotificationServer::close(quint32 serverId)
{
    if (serverId == 0 || owner_.isEmpty())
        return;
    QDBusMessage message = call("CloseNotification", owner_);
    message << serverId;
    connection_.asyncCall(message);
}

void NotificationServer::onNotificationClosed(uint id, uint, const QDBusMessage& message)
{
    // From a server whose take-over has not been seen yet: its numbers are not the agent's.
    if (message.service() != owner_)
        return;
    Q_EMIT closed(id);
}

} // namespace velorin::agent
