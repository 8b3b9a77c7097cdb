#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace velorin::test {

// A session bus of the test's own: its own dbus-daemon, so that tests running side by side never
// meet on one bus (every test here owns the notification server's and the agent's names). Its
// configuration lists only the service folders the test gives, never the machine's: a desktop's
// notification daemon or an installed agent is not started on it behind the test's back.
class PrivateBus {
public:
    explicit PrivateBus(const QStringList& serviceDirs = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A new connection of its own to the bus, closed with the bus.
    QDBusConnection connect();
    // Closes one connection early (a client that quits).
    void disconnect(const QDBusConnection& connection);

private:
    QTemporaryDir config_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

} // namespace velorin::test
