#pragma once

#include "platform/reminder_agent_protocol.h"
#include "queue_store.h"
#include "reminder_queue.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QSet>

#include <chrono>
#include <memory>

class QDBusServiceWatcher;

namespace velorin {
class Clock;
class TimerHandle;
class TimerSource;
}

namespace velorin::agent {

class NotificationServer;
class WakeTimer;

// The reminder agent: owns the per-user queue of scheduled notifications and fires each at its
// instant through the desktop's notification server, whether the planner runs or not. Its
// session-bus interface (org.velorin.ReminderAgent1) is the planner's only way in. Every change
// is stored before it is answered, so whatever a caller was told is kept survives a crash.
class ReminderAgent : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velorin.ReminderAgent1")
public:
    struct Options {
        QString queueFile;
        int capacity = ReminderQueue::kDefaultCapacity;
    };

    // How long to wait before trying a notification server again that could not show anything.
    static constexpr qint64 kServerRetry = 60'000;
    // How long an agent with nothing queued and no planner waits before it ends.
    static constexpr std::chrono::milliseconds kIdleGrace{5000};
    // How long a starting agent waits for the lock of an agent that is ending.
    static constexpr std::chrono::milliseconds kLockWait{5000};

    // The clock and the wake timer must outlive the agent.
    ReminderAgent(QDBusConnection connection, Options options, const Clock& clock, WakeTimer& wakeTimer,
                  QObject* parent = nullptr);
    ~ReminderAgent() override;

    enum class StartResult { started, alreadyRunning, storageFailed, busFailed, nothingQueued };
    // Takes the queue's lock, reads the queue, learns whether a notification server is there,
    // then takes the service name; overdue entries fire at once. With onlyWhenQueued (the start
    // at login) an agent whose queue holds nothing pending ends there: nothingQueued.
    QCoro::Task<StartResult> start(bool onlyWhenQueued = false);

    // From now on the agent ends itself once nothing is pending and no planner is connected
    // (nobody who called it is still on the bus) for the grace time: it gives its name up, reads
    // what was sent to it meanwhile, checks the stored queue again under its lock, and then
    // either serves on (something was queued meanwhile) or signals ended(). The timer source
    // must outlive the agent.
    void endWhenIdle(TimerSource& timers, std::chrono::milliseconds grace = kIdleGrace);

    const ReminderQueue& queue() const { return queue_; }

    // Its program was replaced by a newer one (a package upgrade): gives the service name up and
    // asks the bus to start the new program by D-Bus activation, which takes the queue over from
    // the file. True when another agent owns the name now (this one then ends); false when the
    // bus could not start one (no activation file), and this one took its name back and serves on.
    QCoro::Task<bool> handOver();

Q_SIGNALS:
    // The agent gave its name and its queue up: the process may end.
    void ended();

public Q_SLOTS:
    void Schedule(int id, const QString& title, const QString& body, qlonglong fireAt, const QString& payload);
    void Cancel(int id);
    void CancelAll();
    QList<velorin::ReminderAgentEntry> Pending();
    QList<velorin::ReminderAgentEntry> Delivered();
    QVariantMap GetState();
    void SetConsent(bool granted);
    void SetPresentation(bool banners, bool sound);

private:
    // Stores the changed queue and takes it over; on failure answers the caller with an error
    // and keeps the old one.
    bool commit(ReminderQueue next);
    void refuse(const char* name, const QString& text);
    void wake();
    void rearm();
    QCoro::Task<> fireDue();
    QCoro::Task<> present(QueuedNotification entry);
    // A planner that calls is followed until its connection goes.
    void noteCaller();
    // Nothing pending, no planner, and serving: the agent is not needed.
    bool idle() const;
    void checkIdle();
    QCoro::Task<> endIfIdle();
    // Reads every message the bus routed here before it answered this round trip.
    QCoro::Task<> drain();
    bool takeName();

    QDBusConnection connection_;
    Options options_;
    const Clock& clock_;
    WakeTimer& wakeTimer_;
    QueueStore store_;
    QueueLock lock_;
    ReminderQueue queue_;
    NotificationServer* server_;
    bool firing_ = false;
    bool fireAgain_ = false;
    // Set while the server could not show anything: overdue entries wait for it.
    std::optional<qint64> serverFailedAt_;
    bool registered_ = false;
    bool handingOver_ = false;
    TimerSource* idleTimers_ = nullptr;
    std::chrono::milliseconds idleGrace_{kIdleGrace};
    std::unique_ptr<TimerHandle> idleTimer_;
    QDBusServiceWatcher* callerWatch_;
    QSet<QString> callers_;
    bool ending_ = false;
    // Between its start and its end (or a handover) the queue is this agent's to change.
    bool servesQueue_ = false;
};

} // namespace velorin::agent
