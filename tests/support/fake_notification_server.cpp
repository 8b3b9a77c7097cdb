/*
 * Plays the desktop's notification service on a D-Bus connection. The constructor exports the
 * object before it asks the bus for the name, so a client that finds the name taken by this server
 * can already call it. Notify adds to a history that only grows and to a map of what is still on
 * screen; dismiss and CloseNotification take entries out of that map alone. Replies that a test
 * wants late are built when the call comes in, kept in one list shared by Notify and
 * GetCapabilities, and sent by answerHeld in the order of the calls.
 */
#include "support/fake_notification_server.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>

#include <utility>

namespace velorin::test {

namespace {

const QString kName = QStringLiteral("org.freedesktop.Notifications");

} // namespace

FakeNotificationServer::FakeNotificationServer(QDBusConnection connection, QStringList capabilities, Claim claim)
    : connection_(std::move(connection)), capabilities_(std::move(capabilities))
{
    // When the path cannot be exported the name is never asked for, and registered_ stays false.
    if (!connection_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportScriptableSignals))
        return;
    const QDBusConnectionInterface::ServiceQueueOptions queue =
        claim == Claim::queued      ? QDBusConnectionInterface::QueueService
        : claim == Claim::replacing ? QDBusConnectionInterface::ReplaceExistingService
                                    : QDBusConnectionInterface::DontQueueService;
    const QDBusConnectionInterface::ServiceReplacementOptions replacement =
        claim == Claim::replaceable ? QDBusConnectionInterface::AllowReplacement
                                    : QDBusConnectionInterface::DontAllowReplacement;
    // A blocking call: the bus answers it, not this thread.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        connection_.interface()->registerService(kName, queue, replacement);
    // A queued server counts as registered while ownsName() is still false.
    registered_ = reply.isValid() && (reply.value() == QDBusConnectionInterface::ServiceRegistered ||
                                      reply.value() == QDBusConnectionInterface::ServiceQueued);
}

FakeNotificationServer::~FakeNotificationServer()
{
    if (connection_.isConnected()) {
        connection_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
}

bool FakeNotificationServer::ownsName() const
{
    return connection_.isConnected() && connection_.interface()->serviceOwner(kName).value() == uniqueName();
}

void FakeNotificationServer::releaseName() { connection_.unregisterService(kName); }

void FakeNotificationServer::answerHeld()
{
    // The list is emptied before anything is sent, so each reply goes out once and heldAnswers()
    // is back at 0.
    const QList<QDBusMessage> answers = std::exchange(held_answers_, {});
    for (const QDBusMessage& answer : answers)
        connection_.send(answer);
}

void FakeNotificationServer::dismiss(uint id)
{
    held_.remove(id);
    // Reason 2 means dismissed by the user. The signal goes out even for an id that held_ does not
    // contain.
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
    // Only a call that came over the bus has a sender; a direct call from C++ records an empty
    // one.
    const QString sender = calledFromDBus() ? message().service() : QString();
    const Shown shown{appName, replacesId, icon, summary, body, actions, hints, timeout, id, sender};
    shown_.append(shown);
    // A replacement overwrites its entry: replacesId 0 gives id 1, then replacesId 1 gives 1
    // again, which leaves two entries in shown_, one in held_ and nextId_ at 2.
    held_.insert(id, shown);
    Q_EMIT notified();
    // The notification is recorded by now and only the reply waits. After setDelayedReply Qt does
    // not send the return value, so the stored message is the caller's only answer.
    if (holdNotify && calledFromDBus()) {
        setDelayedReply(true);
        held_answers_.append(message().createReply(QVariant::fromValue(id)));
    }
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
    ++capabilityQuestions_;
    if (holdCapabilities && calledFromDBus()) {
        setDelayedReply(true);
        held_answers_.append(message().createReply(QVariant::fromValue(capabilities_)));
    }
    return capabilities_;
}

} // namespace velorin::test
