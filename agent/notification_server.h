#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace velorin {
class AsyncEvent;
}

namespace velorin::agent {

struct QueuedNotification;

// The desktop's notification server did not take a notification (not there, or an error).
class NotifyError : public std::runtime_error {
public:
    explicit NotifyError(QString name) : std::runtime_error("notification server call failed"), name_(std::move(name))
    {
    }
    const QString& name() const { return name_; }

private:
    QString name_;
};

// The freedesktop notification server on the session bus, as the agent uses it: shows a
// notification, closes one, reports closed ones and whether a server is there at all.
//
// A server's numbers are its own: one that restarts (a crash, a new login, a desktop that replaces
// its daemon) numbers from 1 again and gives the old numbers to other programs' notifications.
// So a number is used only with the owner of the name that gave it, and ownerChanged() tells the
// agent to forget every number it holds. For the same reason every question goes to the owner by
// its unique name, and an answer of a server that no longer owns the name (one that handed it over
// and still answers, late) decides nothing.
class NotificationServer : public QObject {
    Q_OBJECT
public:
    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";
    static constexpr char kInterface[] = "org.freedesktop.Notifications";

    explicit NotificationServer(QDBusConnection connection, QObject* parent = nullptr);

    // A server runs, or the bus can start one.
    bool available() const { return running_ || activatable_; }
    // Asks the bus once who is there; the watcher keeps it current afterwards.
    QCoro::Task<> refresh();

    // Shows it, replacing what replacesId shows (0: nothing; a number of the server that owns the
    // name at the call); returns the server's id for it, 0 when the answer came from another
    // server than the one that owns the name now. The body is escaped when the server reads
    // markup in bodies, so that outside text is shown as written.
    QCoro::Task<quint32> notify(QueuedNotification notification, quint32 replacesId, bool sound);
    // Takes a notification of the server that owns the name now off the screen; not waited for.
    void close(quint32 serverId);

    static QString escapeMarkup(const QString& text);

Q_SIGNALS:
    // The server closed a notification (expired, dismissed, or closed on request).
    void closed(quint32 serverId);
    // A server came up: what could not be shown may be shown now.
    void appeared();
    // The name's owner changed or went: no number given before means anything now.
    void ownerChanged();

private Q_SLOTS:
    void onNotificationClosed(uint id, uint reason, const QDBusMessage& message);

private:
    // What a server reads, with the unique name of the server that said so (empty: asked by the
    // service name before any owner was known).
    struct Features {
        QString owner;
        QStringList capabilities;
    };

    // Of the server that owns the name now: kept while it does, asked again of a new one.
    QCoro::Task<Features> features();
    // The reply to the call, or none when the name's owner changed before it came.
    QCoro::Task<std::optional<QDBusMessage>> replyUnlessOwnerChanges(QDBusMessage message);

    QDBusConnection connection_;
    bool running_ = false;
    bool activatable_ = false;
    // The unique bus name of the server that owns the service name (empty: none).
    QString owner_;
    std::optional<Features> capabilities_;
    // Set when the owner changes, then replaced: questions waiting for the old owner are asked again.
    std::shared_ptr<AsyncEvent> ownerMoved_;
};

} // namespace velorin::agent
