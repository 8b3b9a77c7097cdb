/*
 * Talks to the reminder agent over D-Bus in coroutines. The agent requests go through call, which
 * sends the message, waits for the answer and turns an error reply into ReminderAgentError; the
 * list requests then decode the answer with entriesOf. running and launch ask the bus itself
 * whether the service name has an owner. Since call does not start the agent, it has to be
 * running, by launch or otherwise, before a request can succeed.
 */
#include "platform/reminder_agent_client.h"

#include "platform/async_event.h"
#include "platform/detached_process.h"
#include "platform/timer_source.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QCoroDBusPendingCall>

#include <memory>

namespace velorin {

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kBusInterface = QStringLiteral("org.freedesktop.DBus");
const QString kNoAgent = QStringLiteral("org.velorin.ReminderAgent1.Error.NotRunning");

// An error reply without a name becomes the general Failed error, which agentMissing does not
// count as a missing agent. An answer that is neither an error nor a reply becomes NoReply, which
// it does count.
void checkReply(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw ReminderAgentError(reply.errorName().isEmpty() ? QStringLiteral("org.freedesktop.DBus.Error.Failed")
                                                             : reply.errorName());
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw ReminderAgentError(QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
}

QList<ReminderAgentEntry> entriesOf(const QDBusMessage& reply)
{
    const QList<QVariant> arguments = reply.arguments();
    if (arguments.size() != 1 || !arguments.first().canConvert<QDBusArgument>())
        throw ReminderAgentError(QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"));
    const QDBusArgument argument = arguments.first().value<QDBusArgument>();
    // An array of records with an int32, an int64 and three strings. Checking this before the
    // extraction keeps a reply of another shape from being read into the wrong fields.
    if (argument.currentSignature() != QLatin1String("a(ixsss)"))
        throw ReminderAgentError(QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"));
    QList<ReminderAgentEntry> entries;
    argument >> entries;
    return entries;
}

// Free functions over copies of the connection: a caller's coroutine may resume after the
// client that started it is gone (the planner quitting mid-start), and must not read it then.
QCoro::Task<bool> agentRunning(QDBusConnection connection, QString service)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, QStringLiteral("NameHasOwner"));
    message << service;
    QDBusPendingCall pendingCall = connection.asyncCall(message);
    const QDBusMessage reply = co_await pendingCall;
    checkReply(reply);
    co_return !reply.arguments().isEmpty() && reply.arguments().first().toBool();
}

// Any normal reply counts as success, whether the bus started the service or found it running. An
// error gives false instead of an exception, so that launch can go on to spawn the program.
QCoro::Task<bool> activateAgent(QDBusConnection connection, QString service)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, QStringLiteral("StartServiceByName"));
    message << service << quint32(0);
    QDBusPendingCall pendingCall = connection.asyncCall(message);
    const QDBusMessage reply = co_await pendingCall;
    // No activation file installed: the program is spawned instead.
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

ReminderAgentError::ReminderAgentError(QString name)
    : std::runtime_error("reminder agent call failed"), name_(std::move(name))
{
}

// Compares exact D-Bus error names. An agent that answers with an error of its own, such as a
// storage failure, is there, so the result is false.
bool ReminderAgentError::agentMissing() const
{
    static const QStringList missing = {kNoAgent,
                                        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
                                        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
                                        QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
                                        QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
                                        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                                        QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
                                        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")};
    return missing.contains(name_);
}

ReminderAgentClient::ReminderAgentClient(QDBusConnection connection, QString service)
    : connection_(std::move(connection)), service_(std::move(service))
{
    registerReminderAgentTypes();
}

// Defined here because the header only forward-declares DetachedProcess, and unique_ptr needs the
// complete type to delete it.
SpawnedAgent::~SpawnedAgent() = default;

// Without a bus the error travels in the returned task, so the caller meets it when awaiting.
QCoro::Task<bool> ReminderAgentClient::running()
{
    if (!connected())
        throw ReminderAgentError(QStringLiteral("org.freedesktop.DBus.Error.NoServer"));
    co_return co_await agentRunning(connection_, service_);
}

// timers is a plain reference used after a suspension, so it must stay alive until then; spawned
// is shared and held by the coroutine. When the bus starts the agent, spawned is left as it was
// passed in, with ownedName not set.
QCoro::Task<> ReminderAgentClient::launch(QString program, TimerSource& timers, std::chrono::milliseconds limit,
                                          std::shared_ptr<SpawnedAgent> spawned)
{
    if (!connected())
        throw ReminderAgentError(QStringLiteral("org.freedesktop.DBus.Error.NoServer"));
    // Nothing of this object is read past the first suspension.
    const QDBusConnection connection = connection_;
    const QString service = service_;
    if (co_await activateAgent(connection, service))
        co_return;

    // Set by whichever comes first: the name appearing, the process ending or the timeout. The
    // watcher is set up before the spawn so that a quick registration is not missed, and both
    // signal connections end with it when the coroutine finishes.
    auto settled = std::make_shared<AsyncEvent>();
    QDBusServiceWatcher watcher(service, connection, QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &watcher, [settled] { settled->set(); });
    // Detached: the agent outlives the planner, which is the point of it.
    spawned->process = DetachedProcess::start(program);
    if (!spawned->process)
        throw ReminderAgentError(kNoAgent);
    // An agent that cannot own its queue ends at once: no need to wait out the limit.
    QObject::connect(spawned->process.get(), &DetachedProcess::finished, &watcher, [settled] { settled->set(); });
    // It may have registered between the spawn and the watcher seeing it.
    if (!co_await agentRunning(connection, service)) {
        std::unique_ptr<TimerHandle> timeout = timers.start(limit, false, [settled] { settled->set(); });
        co_await AsyncEvent::wait(settled);
        // The event does not tell what set it, so the bus is asked again. If the process dies
        // after 50 ms with a limit of 5000 ms, the wait ends at about 50 ms, the name has no owner
        // and the launch fails.
        if (!co_await agentRunning(connection, service))
            throw ReminderAgentError(kNoAgent);
    }
    // A launch that fails after the spawn does not get here: spawned then still holds the process,
    // but ownedName is not set.
    spawned->ownedName = true;
}

// The members are read before the suspension and not after it, so the client may be destroyed
// while the reply is outstanding.
QCoro::Task<QDBusMessage> ReminderAgentClient::call(QString method, QList<QVariant> arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service_, QString::fromLatin1(reminder_agent::kPath),
                                                          QString::fromLatin1(reminder_agent::kInterface), method);
    message.setArguments(arguments);
    // The planner starts the agent itself; a bus that would start it silently hides a crash loop.
    message.setAutoStartService(false);
    QDBusPendingCall pendingCall = connection_.asyncCall(message);
    const QDBusMessage reply = co_await pendingCall;
    checkReply(reply);
    co_return reply;
}

QCoro::Task<ReminderAgentState> ReminderAgentClient::state()
{
    const QString method = QStringLiteral("GetState");
    const QDBusMessage reply = co_await call(method);
    const QList<QVariant> arguments = reply.arguments();
    if (arguments.size() != 1 || !arguments.first().canConvert<QDBusArgument>())
        throw ReminderAgentError(QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"));
    QVariantMap map;
    arguments.first().value<QDBusArgument>() >> map;
    co_return ReminderAgentState::fromMap(map);
}

QCoro::Task<> ReminderAgentClient::schedule(qint32 id, QString title, QString body, qint64 fireAt, QString payload)
{
    const QString method = QStringLiteral("Schedule");
    QList<QVariant> arguments;
    // The variant types and their order form the D-Bus signature, here "issxs": fireAt comes
    // fourth, while in ReminderAgentEntry it is second.
    arguments << QVariant(id) << QVariant(title) << QVariant(body) << QVariant(fireAt) << QVariant(payload);
    // The reply's content is not used; awaiting it is what brings an error back to the caller.
    co_await call(method, arguments);
}

QCoro::Task<> ReminderAgentClient::cancel(qint32 id)
{
    const QString method = QStringLiteral("Cancel");
    QList<QVariant> arguments;
    arguments << QVariant(id);
    co_await call(method, arguments);
}

QCoro::Task<> ReminderAgentClient::cancelAll()
{
    const QString method = QStringLiteral("CancelAll");
    co_await call(method);
}

QCoro::Task<QList<ReminderAgentEntry>> ReminderAgentClient::pending()
{
    const QString method = QStringLiteral("Pending");
    const QDBusMessage reply = co_await call(method);
    co_return entriesOf(reply);
}

QCoro::Task<QList<ReminderAgentEntry>> ReminderAgentClient::delivered()
{
    const QString method = QStringLiteral("Delivered");
    const QDBusMessage reply = co_await call(method);
    co_return entriesOf(reply);
}

// The request carries a plain yes or no, so the undecided state cannot be sent.
QCoro::Task<> ReminderAgentClient::setConsent(bool granted)
{
    const QString method = QStringLiteral("SetConsent");
    QList<QVariant> arguments;
    arguments << QVariant(granted);
    co_await call(method, arguments);
}

// Both flags go out with each call, so a caller changing one has to pass the current value of the
// other.
QCoro::Task<> ReminderAgentClient::setPresentation(bool banners, bool sound)
{
    const QString method = QStringLiteral("SetPresentation");
    QList<QVariant> arguments;
    arguments << QVariant(banners) << QVariant(sound);
    co_await call(method, arguments);
}

} // namespace velorin
