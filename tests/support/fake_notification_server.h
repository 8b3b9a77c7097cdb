#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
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
// A server may also hand the name over while it stays connected, as D-Bus lets owners do: one that
// allows replacement loses it to a successor that asks to replace it, and a successor waiting in
// the name's queue gets it when the owner lets it go. Until it goes, the old server still answers
// what was asked of it, late.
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

    // How it asks the bus for the name.
    enum class Claim {
        // Alone: refused while another server holds the name, never gives it up.
        sole,
        // Gives the name up to a successor that asks to replace it.
        replaceable,
        // Takes the name from an owner that allows it.
        replacing,
        // Waits in the name's queue when it is taken, and owns it once the owner lets go.
        queued,
    };

    // Registers on the connection; capabilities are what GetCapabilities answers.
    explicit FakeNotificationServer(QDBusConnection connection,
                                    QStringList capabilities = {QStringLiteral("body"), QStringLiteral("body-markup")},
                                    Claim claim = Claim::sole);
    ~FakeNotificationServer() override;

    // It owns the name, or waits in its queue.
    bool registered() const { return registered_; }
    // It owns the name now.
    bool ownsName() const;
    // Lets the name go and stays connected: the next server in the queue, if any, takes it.
    void releaseName();
    QString uniqueName() const { return connection_.baseService(); }
    const QList<Shown>& shown() const { return shown_; }
    const QList<uint>& closedByRequest() const { return closedByRequest_; }
    // What is on screen now, by number: shown, and neither closed nor dismissed since.
    const QMap<uint, Shown>& held() const { return held_; }
    // The user dismisses a notification.
    void dismiss(uint id);
    // Answers every Notify call with an error from now on.
    bool failNotify = false;
    // Keeps the answers to GetCapabilities, or to Notify (whose notification is shown at once),
    // until answerHeld(); the questions that wait.
    bool holdCapabilities = false;
    bool holdNotify = false;
    int heldAnswers() const { return int(held_answers_.size()); }
    void answerHeld();
    // GetCapabilities calls received.
    int capabilityQuestions() const { return capabilityQuestions_; }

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
    QList<QDBusMessage> held_answers_;
    int capabilityQuestions_ = 0;
};

} // namespace velorin::test
