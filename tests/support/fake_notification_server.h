#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace velorin::test {

// The desktop's notification server as a test sees it: takes org.freedesktop.Notifications on
// its own connection and records every notification it is asked to show.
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
    };

    // Registers on the connection; capabilities are what GetCapabilities answers.
    explicit FakeNotificationServer(QDBusConnection connection,
                                    QStringList capabilities = {QStringLiteral("body"), QStringLiteral("body-markup")});
    ~FakeNotificationServer() override;

    bool registered() const { return registered_; }
    const QList<Shown>& shown() const { return shown_; }
    const QList<uint>& closedByRequest() const { return closedByRequest_; }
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
};

} // namespace velorin::test
