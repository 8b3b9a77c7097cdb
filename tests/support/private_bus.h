#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace velorin::test {

// A session bus of the test's own: its own dbus-daemon, so that tests running side by side never
// meet on one bus (every test here owns the notification server's and the agent's names).
class PrivateBus {
public:
    PrivateBus();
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
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

} // namespace velorin::test
