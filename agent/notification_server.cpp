#include "notification_server.h"

#include "reminder_queue.h"

#include "platform/app_identity.h"
#include "platform/async_event.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QCoroDBusPendingCall>

#include <utility>

namespace velorin::agent {

namespace {

const QString kAppName = QStringLiteral("Velorin");

// A server whose name changes hands this often while one notification is shown is not waited for.
constexpr int kMaxQuestions = 3;

// To one owner of the service by its unique name; to the service name itself while no owner is
// known, so that the bus may start one.
QString to(const QString& owner) { return owner.isEmpty() ? QString::fromLatin1(NotificationServer::kService) : owner; }

QDBusMessage call(const char* method, const QString& destination)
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
    : QObject(parent), connection_(std::move(connection)), ownerMoved_(std::make_shared<AsyncEvent>())
{
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kService), connection_,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                capabilities_.reset();
                owner_ = newOwner;
                running_ = !newOwner.isEmpty();
                Q_EMIT ownerChanged();
                std::exchange(ownerMoved_, std::make_shared<AsyncEvent>())->set();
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

QCoro::Task<std::optional<QDBusMessage>> NotificationServer::replyUnlessOwnerChanges(QDBusMessage message)
{
    const std::shared_ptr<AsyncEvent> moved = ownerMoved_;
    auto settled = std::make_shared<AsyncEvent>();
    auto reply = std::make_shared<std::optional<QDBusMessage>>();
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(message));
    // Both end with the wait (the event is their context); a late reply just deletes its watcher.
    connect(watcher, &QDBusPendingCallWatcher::finished, settled.get(), [watcher, reply, done = settled.get()] {
        *reply = watcher->reply();
        done->set();
    });
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
    connect(moved.get(), &AsyncEvent::fired, settled.get(), [done = settled.get()] { done->set(); });
    auto waiting = AsyncEvent::wait(settled);
    co_await waiting;
    co_return *reply;
}

QCoro::Task<NotificationServer::Features> NotificationServer::features()
{
    QPointer<NotificationServer> self(this);
    for (int question = 0; question < kMaxQuestions; ++question) {
        if (capabilities_ && capabilities_->owner == owner_)
            co_return *capabilities_;
        const QString asked = owner_;
        auto asking = replyUnlessOwnerChanges(call("GetCapabilities", to(asked)));
        const std::optional<QDBusMessage> reply = co_await asking;
        if (!self)
            throw NotifyError(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"));
        // Another server took the name meanwhile: what the old one reads does not matter.
        if (!reply || owner_ != asked)
            continue;
        if (reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty())
            throw NotifyError(reply->errorName());
        const Features found{reply->service(), reply->arguments().first().toStringList()};
        // Asked by the service name, before the owner the bus started was known: good for this
        // call only.
        if (asked.isEmpty())
            co_return found;
        if (found.owner != asked)
            continue;
        capabilities_ = found;
        co_return found;
    }
    throw NotifyError(QStringLiteral("org.freedesktop.DBus.Error.NoServer"));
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
    // The number is of the owner at the call.
    const QString numberedBy = owner_;
    QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(kApplicationId)},
                      {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    if (sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    for (int attempt = 1;; ++attempt) {
        auto reading = features();
        const Features server = co_await reading;
        if (!self)
            throw NotifyError(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"));
        // Sent to that owner only: should it lose the name on the way, the call fails instead of
        // reaching a new server that gave the number to someone else or reads other markup.
        if (replacesId != 0 && (numberedBy.isEmpty() || numberedBy != server.owner))
            replacesId = 0;
        const QString body = server.capabilities.contains(QStringLiteral("body-markup"))
                                 ? escapeMarkup(notification.body)
                                 : notification.body;
        QDBusMessage message = call("Notify", to(server.owner));
        message << kAppName << replacesId << QString::fromLatin1(kApplicationId) << notification.title << body
                << QStringList() << hints << qint32(-1);
        QDBusPendingCall showing = connection_.asyncCall(message);
        const QDBusMessage reply = co_await showing;
        if (!self)
            throw NotifyError(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"));
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // Shown, but by a server that no longer owns the name (or before its owner was known):
            // its number cannot be used again.
            if (reply.service().isEmpty() || reply.service() != owner_)
                co_return quint32(0);
            co_return reply.arguments().first().toUInt();
        }
        // The server asked went away and the one that owns the name now is known: show it there
        // at once rather than when a missing server is tried again.
        if (owner_.isEmpty() || owner_ == server.owner || attempt >= kMaxQuestions)
            throw NotifyError(reply.errorName());
    }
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
