#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace velorin::test {

// The desktop's notification server as a test sees it: takes org.freedesktop.Notifications on
// its own connection and records every notification it is asked to show, from whichever client.
// Like the real servers it numbers its notifications from 1 on, per run: a server that restarts
// (a crash, a new login, a desktop that replaces its daemon) is a new instance on another
// connection, which numbers from 1 again and gives the old numbers to other programs.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;
        // The unique bus name of the client that asked.
        QString sender;
    };

    // Registers on the connection; capabilities are what GetCapabilities answers.
    explicit FakeNotificationServer(QDBusConnection connection,
                                    QStringList capabilities = {QStringLiteral("body"), QStringLiteral("body-markup")});
    ~FakeNotificationServer() override;

    bool registered() const { return registered_; }
    const QList<Shown>& shown() const { return shown_; }
    const QList<uint>& closedByRequest() const { return closedByRequest_; }
    // What is on screen now, by number: shown, and neither closed nor dismissed since.
    const QMap<uint, Shown>& held() const { return held_; }
    // The user dismisses a notification.
    void dismiss(uint id);
    // Answers every Notify call with an error from now on.
    bool failNotify = false;

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();

Q_SIGNALS:
    Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);
    // Not exported: a notification was shown.
    void notified();

private:
    QDBusConnection connection_;
    QStringList capabilities_;
    bool registered_ = false;
    uint nextId_ = 1;
    QList<Shown> shown_;
    QList<uint> closedByRequest_;
    QMap<uint, Shown> held_;
};

} // namespace velorin::test
