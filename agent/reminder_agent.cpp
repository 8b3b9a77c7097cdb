/*
 * Serves the reminder queue over D-Bus: takes reminders from planners, stores them and shows them
 * through the notification server when they fall due. A change is made on a copy of the queue and
 * goes through commit(), which saves it, adopts it, sets the timer again and looks at whether the
 * agent is still needed. The timer leads to wake(), then fireDue(), then present() for each due
 * entry. Starting, ending and handing over all turn on two things, the bus name and the queue's
 * lock: the name goes first and the lock last, so that a successor reads a finished file.
 */
#include "reminder_agent.h"

#include "notification_server.h"
#include "wake_timer.h"

#include "platform/async_event.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/timer_source.h"

#include <QDBusConnectionInterface>
#include <QCoroDBusPendingCall>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

namespace velorin::agent {

namespace {

Q_LOGGING_CATEGORY(lcAgent, "velorin.agent")

ReminderAgentEntry entryOf(const QueuedNotification& notification)
{
    return ReminderAgentEntry{notification.id, notification.fireAt, notification.title, notification.body,
                              notification.payload};
}

// Counts UTF-16 units, not characters: an emoji outside the basic plane takes two. A text of
// exactly the limit still fits.
bool textFits(const QString& text)
{
    return text.size() <= reminder_agent::kMaxTextLength;
}

// Waits without blocking the event loop. The timer has the event as its context, so it cannot call
// into an event that is gone. An interval of 0 still gives the loop a turn before the coroutine
// goes on.
QCoro::Task<> pause(std::chrono::milliseconds interval)
{
    auto event = std::make_shared<AsyncEvent>();
    QTimer::singleShot(interval, event.get(), [done = event.get()] { done->set(); });
    co_await AsyncEvent::wait(event);
}

QString serviceName()
{
    return QString::fromLatin1(reminder_agent::kService);
}

} // namespace

ReminderAgent::ReminderAgent(QDBusConnection connection, Options options, const Clock& clock, WakeTimer& wakeTimer,
                             QObject* parent)
    : QObject(parent), connection_(std::move(connection)), options_(std::move(options)), clock_(clock),
      wakeTimer_(wakeTimer), store_(options_.queueFile), queue_(options_.capacity),
      server_(new NotificationServer(connection_, this)),
      callerWatch_(new QDBusServiceWatcher(QString(), connection_, QDBusServiceWatcher::WatchForUnregistration, this))
{
    registerReminderAgentTypes();
    connect(callerWatch_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& caller) {
        callerWatch_->removeWatchedService(caller);
        callers_.remove(caller);
        checkIdle();
    });
    // The signal connections made here all use this object as context, so none of them outlives
    // the agent.
    connect(&wakeTimer_, &WakeTimer::woke, this, [this] { wake(); });
    connect(server_, &NotificationServer::closed, this, [this](quint32 serverId) {
        // Tried on a copy: a number the queue does not know changes nothing, and the file is then
        // not written.
        ReminderQueue next = queue_;
        if (next.forgetShown(serverId))
            commit(std::move(next));
    });
    // Numbers live only in memory (the file keeps none), so forgetting them stores nothing.
    connect(server_, &NotificationServer::ownerChanged, this, [this] { queue_.forgetServerIds(); });
    // A server that has just come up ends the wait after a failure, so overdue entries are tried
    // at once and not only when the retry time is reached.
    connect(server_, &NotificationServer::appeared, this, [this] {
        serverFailedAt_.reset();
        wake();
    });
}

// Gives the name up only while registered_ is set; endIfIdle() and handOver() clear it when they
// let the name go, so a name that a successor may own by now is left alone.
ReminderAgent::~ReminderAgent()
{
    wakeTimer_.disarm();
    // A name on a bus that went away is gone with it, and a blocking call on a closed
    // connection aborts inside libdbus.
    if (registered_ && connection_.isConnected()) {
        connection_.unregisterService(QString::fromLatin1(reminder_agent::kService));
        connection_.unregisterObject(QString::fromLatin1(reminder_agent::kPath));
    }
}

// Goes in a fixed order: lock, file, server, object, name. Each failure after the lock was taken
// lets it go again, or the next agent would wait for it in vain. After each wait self is checked,
// as the agent may have been destroyed meanwhile.
QCoro::Task<ReminderAgent::StartResult> ReminderAgent::start(bool onlyWhenQueued)
{
    QPointer<ReminderAgent> self(this);
    try {
        // An agent that ends lets go of the lock once it has written its last; one that serves
        // holds it and owns the name.
        for (auto waited = std::chrono::milliseconds(0);; waited += std::chrono::milliseconds(20)) {
            try {
                lock_ = store_.tryLock();
            } catch (const QueueStoreError& error) {
                // No lock where no queue can be stored either: the agent serves, and every
                // change fails to be stored.
                qCWarning(lcAgent, "The reminder queue's lock cannot be taken (%s).", error.what());
                break;
            }
            if (lock_.held())
                break;
            // A held lock with the name owned means a serving agent. A held lock without an owner
            // means one that is ending, which is waited for in steps of 20 ms: waited is 0, 20, 40
            // and so on until it reaches kLockWait.
            if (connection_.interface()->isServiceRegistered(serviceName()).value() || waited >= kLockWait)
                co_return StartResult::alreadyRunning;
            co_await pause(std::chrono::milliseconds(20));
            if (!self)
                co_return StartResult::busFailed;
        }
        QueueStore::Loaded loaded = store_.load(options_.capacity, clock_.now());
        if (loaded.refusedReason)
            qCWarning(lcAgent, "Reminder queue file refused (%s); kept aside as %s and started empty.",
                      qPrintable(*loaded.refusedReason), qPrintable(loaded.keptAsideAs));
        queue_ = std::move(loaded.queue);
    } catch (const QueueStoreError& error) {
        qCCritical(lcAgent, "Reading the reminder queue failed (%s).", error.what());
        lock_.release();
        co_return StartResult::storageFailed;
    }
    // Looks at pending entries only; delivered ones in the file do not keep an agent started at
    // login.
    if (onlyWhenQueued && queue_.pending().isEmpty()) {
        lock_.release();
        co_return StartResult::nothingQueued;
    }
    auto asking = server_->refresh();
    co_await asking;
    if (!self)
        co_return StartResult::busFailed;
    // Exported before the name is requested, so that the first call sent to the name already finds
    // the object.
    if (!connection_.registerObject(QString::fromLatin1(reminder_agent::kPath), this, QDBusConnection::ExportAllSlots)) {
        lock_.release();
        co_return StartResult::busFailed;
    }
    const auto reply = connection_.interface()->registerService(QString::fromLatin1(reminder_agent::kService),
                                                                QDBusConnectionInterface::DontQueueService,
                                                                QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        connection_.unregisterObject(QString::fromLatin1(reminder_agent::kPath));
        lock_.release();
        // A valid reply other than ServiceRegistered means that another process owns the name; an
        // invalid one means that the bus call itself failed.
        co_return reply.isValid() ? StartResult::alreadyRunning : StartResult::busFailed;
    }
    registered_ = true;
    servesQueue_ = true;
    qCInfo(lcAgent, "Reminder agent started with %lld queued.", qlonglong(queue_.pending().size()));
    // Also covers reminders that fell due while no agent ran: rearm() sends those to wake() from
    // the event loop.
    rearm();
    checkIdle();
    co_return StartResult::started;
}

// Without this call idleTimers_ stays null and the agent does not end by itself. It may come
// before start(): idle() is false until the name is owned, and start() checks again at its end.
void ReminderAgent::endWhenIdle(TimerSource& timers, std::chrono::milliseconds grace)
{
    idleTimers_ = &timers;
    idleGrace_ = grace;
    checkIdle();
}

// Remembers the unique bus name of whoever calls. While that program stays on the bus the agent is
// not idle, even with an empty queue. A direct call from within the process is not counted.
void ReminderAgent::noteCaller()
{
    if (!calledFromDBus())
        return;
    const QString caller = message().service();
    if (caller.isEmpty() || callers_.contains(caller))
        return;
    callers_.insert(caller);
    callerWatch_->addWatchedService(caller);
    // Gone before the watch was in place: no signal would tell.
    if (!connection_.interface()->isServiceRegistered(caller).value()) {
        callerWatch_->removeWatchedService(caller);
        callers_.remove(caller);
    }
    checkIdle();
}

// Each condition must hold at once. The flags keep a second ending from starting while one is
// under way, or while a hand-over or a round of firing still runs.
bool ReminderAgent::idle() const
{
    return registered_ && !handingOver_ && !ending_ && !firing_ && callers_.isEmpty() && queue_.pending().isEmpty();
}

// Starts the grace period once and lets later checks leave it alone. With a grace of 10 s, an
// agent idle from 0 s and checked again at 4 s still ends at 10 s; a caller at 6 s drops the
// timer, and a full 10 s starts when that caller has gone.
void ReminderAgent::checkIdle()
{
    if (!idleTimers_ || !idle()) {
        idleTimer_.reset();
        return;
    }
    if (idleTimer_)
        return;
    idleTimer_ = idleTimers_->start(idleGrace_, false,
                                    [this] { startDetached(endIfIdle(), "Ending the idle reminder agent"); });
}

// Makes sure that calls sent before the name was given up are handled. The bus delivers in order,
// so whatever it passed on earlier arrives before the answer to this question; the answer itself
// is not used.
QCoro::Task<> ReminderAgent::drain()
{
    QPointer<ReminderAgent> self(this);
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    QDBusPendingCall asking = connection_.asyncCall(ask);
    co_await asking;
    if (!self)
        co_return;
    // The calls read with the answer are delivered from the event loop: one more turn of it.
    co_await pause(std::chrono::milliseconds(0));
}

// Enough to serve again after the name was let go, because endIfIdle() and handOver() leave the
// object exported.
bool ReminderAgent::takeName()
{
    const auto reply = connection_.interface()->registerService(serviceName(), QDBusConnectionInterface::DontQueueService,
                                                                QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

QCoro::Task<> ReminderAgent::endIfIdle()
{
    // Runs inside the idle timer's call, which must not drop the timer: it goes once this
    // coroutine first waits.
    QPointer<ReminderAgent> self(this);
    if (!idle()) {
        co_await pause(std::chrono::milliseconds(0));
        if (self) {
            idleTimer_.reset();
            checkIdle();
        }
        co_return;
    }
    // Set before the name goes, so that calls handled during the drain cannot start another idle
    // timer. servesQueue_ stays true until the end, so commit() still stores what those calls
    // bring.
    ending_ = true;
    // From here on a planner's call goes to the bus, which starts a new agent; that one waits for
    // this one's lock.
    connection_.unregisterService(serviceName());
    registered_ = false;
    auto draining = drain();
    co_await draining;
    if (!self)
        co_return;
    idleTimer_.reset();
    // Checked again under the queue's lock, which this agent still holds: what it was sent while
    // it let its name go is in the file.
    bool queued = !queue_.pending().isEmpty() || !callers_.isEmpty();
    try {
        queued = queued || !store_.load(options_.capacity, clock_.now()).queue.pending().isEmpty();
    } catch (const QueueStoreError&) {
        // A file that cannot be read might hold reminders, so it counts as queued and the agent
        // tries to serve on.
        queued = true;
    }
    if (queued) {
        if (takeName()) {
            qCInfo(lcAgent, "A reminder came while the agent was ending; it serves on.");
            registered_ = true;
            ending_ = false;
            rearm();
            checkIdle();
            co_return;
        }
        // A new agent owns the name already: it reads the stored queue once this one has gone.
        qCInfo(lcAgent, "Another reminder agent took over.");
    } else {
        qCInfo(lcAgent, "Nothing queued and no planner: the reminder agent ends.");
    }
    wakeTimer_.disarm();
    // Cleared before the lock is released: from then on commit() refuses, and this agent cannot
    // overwrite what its successor writes. The signal comes last, when nothing is left to store.
    servesQueue_ = false;
    lock_.release();
    Q_EMIT ended();
}

// Does nothing when the change came from the timer or the notification server, since nobody waits
// for an answer then.
void ReminderAgent::refuse(const char* name, const QString& text)
{
    if (calledFromDBus())
        sendErrorReply(QString::fromLatin1(name), text);
}

// Saves first and adopts second. If saving fails, queue_ still matches the old file and the D-Bus
// caller gets an error, so a reminder is not confirmed and then lost. Callers must act on the
// screen only after true.
bool ReminderAgent::commit(ReminderQueue next)
{
    // The queue is no longer this agent's (it ended or handed over): the caller tries again.
    if (!servesQueue_) {
        refuse(reminder_agent::kStorageError, QStringLiteral("The reminder queue is served by another agent."));
        return false;
    }
    try {
        store_.save(next);
    } catch (const QueueStoreError& error) {
        qCWarning(lcAgent, "Storing the reminder queue failed (%s).", error.what());
        refuse(reminder_agent::kStorageError, QStringLiteral("The reminder queue could not be stored."));
        return false;
    }
    queue_ = std::move(next);
    rearm();
    checkIdle();
    return true;
}

void ReminderAgent::Schedule(int id, const QString& title, const QString& body, qlonglong fireAt,
                             const QString& payload)
{
    noteCaller();
    // Both ends of the time range are allowed. An instant already past is valid too: it fires as
    // soon as the event loop runs again.
    if (id < 1 || fireAt < 0 || fireAt > reminder_agent::kLastFireAt || !textFits(title) || !textFits(body) ||
        !textFits(payload)) {
        refuse(reminder_agent::kInvalidArgumentsError, QStringLiteral("The notification is not valid."));
        return;
    }
    ReminderQueue next = queue_;
    QueuedNotification notification;
    notification.id = id;
    notification.fireAt = fireAt;
    notification.title = title;
    notification.body = body;
    notification.payload = payload;
    const QList<qint32> dropped = next.schedule(std::move(notification));
    if (!dropped.isEmpty())
        qCInfo(lcAgent, "Queue full: %lld later notification(s) not kept.", qlonglong(dropped.size()));
    commit(std::move(next));
}

void ReminderAgent::Cancel(int id)
{
    noteCaller();
    ReminderQueue next = queue_;
    const quint32 shown = next.cancel(id);
    // Closed only once the cancellation is stored; otherwise the reminder would still be queued
    // with its banner gone. close() ignores 0, so an entry without a banner needs no check here.
    if (commit(std::move(next)))
        server_->close(shown);
}

void ReminderAgent::CancelAll()
{
    noteCaller();
    ReminderQueue next = queue_;
    const QList<quint32> shown = next.cancelAll();
    if (!commit(std::move(next)))
        return;
    for (quint32 serverId : shown)
        server_->close(serverId);
}

QList<ReminderAgentEntry> ReminderAgent::Pending()
{
    noteCaller();
    QList<ReminderAgentEntry> entries;
    for (const QueuedNotification& notification : queue_.pending())
        entries.append(entryOf(notification));
    return entries;
}

QList<ReminderAgentEntry> ReminderAgent::Delivered()
{
    noteCaller();
    QList<ReminderAgentEntry> entries;
    for (const QueuedNotification& notification : queue_.delivered())
        entries.append(entryOf(notification));
    return entries;
}

QVariantMap ReminderAgent::GetState()
{
    noteCaller();
    ReminderAgentState state;
    state.consent = name(queue_.consent());
    state.banners = queue_.banners();
    state.sound = queue_.sound();
    // True as well when no server runs but the bus can start one.
    state.serverAvailable = server_->available();
    state.capacity = queue_.capacity();
    return state.toMap();
}

void ReminderAgent::SetConsent(bool granted)
{
    noteCaller();
    ReminderQueue next = queue_;
    // Consent is looked at again when an entry falls due: present() drops it unless consent is
    // granted at that moment.
    next.setConsent(granted ? Consent::granted : Consent::denied);
    commit(std::move(next));
}

void ReminderAgent::SetPresentation(bool banners, bool sound)
{
    noteCaller();
    ReminderQueue next = queue_;
    next.setPresentation(banners, sound);
    commit(std::move(next));
}

// Sets the one timer from the queue as it is now, so it must run after each change of the queue or
// of the failure state. It may be called again at any time.
void ReminderAgent::rearm()
{
    std::optional<qint64> next = queue_.nextFireAt();
    if (!next) {
        wakeTimer_.disarm();
        return;
    }
    const qint64 now = clock_.now();
    if (serverFailedAt_ && *next <= now) {
        // Overdue entries wait for the server; the timer still serves the later ones.
        const qint64 retry = *serverFailedAt_ + kServerRetry;
        std::optional<qint64> future;
        // Takes the first later entry as the earliest, which relies on pending() being ordered by
        // time.
        for (const QueuedNotification& entry : queue_.pending()) {
            if (entry.fireAt > now) {
                future = entry.fireAt;
                break;
            }
        }
        // With a failure at 1000 and a retry interval of 500, retry is 1500: a later entry at 1200
        // gives 1200, one at 1800 gives 1500.
        wakeTimer_.arm(future ? std::min(*future, retry) : retry);
        return;
    }
    if (*next <= now) {
        // Overdue (found at start, or scheduled for a past instant): fire from the event loop.
        QPointer<ReminderAgent> self(this);
        // Not called directly, because rearm() runs inside commit(), often within a D-Bus call or
        // a round of firing that must finish its own step first.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->wake();
        });
        return;
    }
    wakeTimer_.arm(*next);
}

// Returns true when this process should end, and false when it serves on or there was nothing to
// hand over. The lock must be free before the bus is asked to start the successor, which otherwise
// could not read the queue.
QCoro::Task<bool> ReminderAgent::handOver()
{
    if (!registered_ || handingOver_)
        co_return false;
    QPointer<ReminderAgent> self(this);
    const QString service = QString::fromLatin1(reminder_agent::kService);
    // Nothing fires from here on: the new agent shows what is due, from the stored queue.
    handingOver_ = true;
    idleTimer_.reset();
    wakeTimer_.disarm();
    connection_.unregisterService(service);
    registered_ = false;
    // What was sent here before the name went is stored; then the new agent may take the lock.
    auto draining = drain();
    co_await draining;
    if (!self)
        co_return true;
    servesQueue_ = false;
    lock_.release();
    QDBusMessage start = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
    start << service << 0u;
    QDBusPendingCall starting = connection_.asyncCall(start);
    const QDBusMessage reply = co_await starting;
    if (!self)
        co_return true;
    // A reply means that the name has an owner again; an error means that the bus could start
    // none, and this agent tries to take everything back.
    if (reply.type() == QDBusMessage::ReplyMessage) {
        qCInfo(lcAgent, "A new version of the reminder agent took over.");
        co_return true;
    }
    try {
        lock_ = store_.tryLock();
    } catch (const QueueStoreError&) {
    }
    // Both are needed to serve. A lock held without the name would keep the agent that owns the
    // name from the queue, so it is released.
    if (!lock_.held() || !takeName()) {
        lock_.release();
        // Another agent took the name meanwhile (one a planner started): it serves.
        qCInfo(lcAgent, "Another reminder agent took over.");
        co_return true;
    }
    qCInfo(lcAgent, "The new version of the reminder agent cannot be started by the bus; this one serves on.");
    registered_ = true;
    servesQueue_ = true;
    handingOver_ = false;
    // The timer was disarmed at the beginning and has to be set again.
    rearm();
    checkIdle();
    co_return false;
}

void ReminderAgent::wake()
{
    // Needed although the timer was disarmed: a call stored during the drain goes through rearm(),
    // which can set it again.
    if (handingOver_)
        return;
    // Equality counts, because rearm() sets the timer for exactly this instant; otherwise a wake
    // on time would change nothing.
    if (serverFailedAt_ && clock_.now() >= *serverFailedAt_ + kServerRetry)
        serverFailedAt_.reset();
    // Only one round of firing runs at a time, or two could show the same entry. A wake during a
    // round is remembered and makes fireDue() look again.
    if (firing_) {
        fireAgain_ = true;
        return;
    }
    startDetached(fireDue(), "Firing reminders");
}

QCoro::Task<> ReminderAgent::fireDue()
{
    QPointer<ReminderAgent> self(this);
    firing_ = true;
    do {
        fireAgain_ = false;
        if (serverFailedAt_)
            break;
        // A snapshot: calls handled while a notification is being shown may change the queue, so
        // present() checks each entry again before using it.
        const QList<QueuedNotification> due = queue_.due(clock_.now());
        for (const QueuedNotification& entry : due) {
            auto presenting = present(entry);
            co_await presenting;
            if (!self)
                co_return;
            // The remaining entries would meet the same missing server. They stay pending, and
            // rearm() below sets the time of the next try.
            if (serverFailedAt_)
                break;
        }
    } while (fireAgain_);
    firing_ = false;
    rearm();
    checkIdle();
}

QCoro::Task<> ReminderAgent::present(QueuedNotification entry)
{
    QPointer<ReminderAgent> self(this);
    // Looked up by id and serial together, so that a newer reminder under the same id is not taken
    // for this one.
    if (!queue_.findPending(entry.id, entry.serial))
        co_return;
    if (queue_.consent() != Consent::granted) {
        // Not allowed: the notification goes without being shown.
        ReminderQueue next = queue_;
        next.drop(entry.id, entry.serial);
        commit(std::move(next));
        co_return;
    }
    if (!queue_.banners()) {
        ReminderQueue next = queue_;
        // With banners off the entry still counts as delivered; the number 0 says that nothing on
        // the screen belongs to it.
        next.markDelivered(entry.id, entry.serial, 0, clock_.now());
        commit(std::move(next));
        co_return;
    }
    quint32 serverId = 0;
    try {
        // Passes the number of a banner still shown for this id, so that the new one takes its
        // place; notify() drops that number if another server owns the name by now.
        auto showing = server_->notify(entry, queue_.shownAs(entry.id), queue_.sound());
        serverId = co_await showing;
    } catch (const NotifyError&) {
        if (!self)
            co_return;
        qCWarning(lcAgent, "The notification server did not take a notification; trying again later.");
        serverFailedAt_ = clock_.now();
        co_return;
    }
    if (!self)
        co_return;
    if (!queue_.findPending(entry.id, entry.serial)) {
        // Cancelled or replaced while it was being shown.
        server_->close(serverId);
        co_return;
    }
    // Copied after the wait, not before it: a copy from before would undo whatever was scheduled
    // or cancelled while the server was answering.
    ReminderQueue next = queue_;
    next.markDelivered(entry.id, entry.serial, serverId, clock_.now());
    commit(std::move(next));
}

} // namespace velorin::agent
