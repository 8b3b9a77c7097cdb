#pragma once

#include "application/reminders/reminder_services.h"
#include "platform/reminder_agent_client.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velorin {

class AsyncEvent;
class Clock;
class ReminderPrompts;
class TimerSource;

// An operation on a platform without notifications ("当前平台尚不支持本地提醒。"); not one of the
// sentences the controllers show as they are.
class ReminderUnsupportedError : public std::runtime_error {
public:
    ReminderUnsupportedError();
    static QString text();
};

// The one place that talks to the system's notifications: the reminder agent on the session
// bus, which keeps the queue and fires through the desktop's notification server even while the
// planner is closed. Permission is the consent the agent keeps, asked once through our own
// question; the settings page is our own small dialog. Without a session bus nothing is
// supported. UI thread only; one instance serves every space of a run.
class PluginReminderGateway final : public ReminderGateway {
public:
    static constexpr std::chrono::milliseconds kStartLimit{5000};
    // After a failed start of the agent no other is started for this long, doubled after each
    // further failure up to the last, so that a broken agent is not started at every refresh.
    static constexpr qint64 kRestartBackoff = 60'000;
    static constexpr qint64 kMaxRestartBackoff = 30 * 60'000;
    static constexpr qint64 kTestDelay = 5000;

    // agentProgram is spawned when the agent neither runs nor can be started by the bus; prompts
    // may be none (then no question is asked and the settings cannot be opened). The clock and
    // timers must outlive the gateway.
    PluginReminderGateway(QDBusConnection connection, QString agentProgram, const Clock& clock, TimerSource& timers,
                          std::shared_ptr<ReminderPrompts> prompts);
    ~PluginReminderGateway() override;

    // The agent's program next to the running one.
    static QString defaultAgentProgram();

    bool supported() const { return supported_; }

    QCoro::Task<> initialize() override;
    QCoro::Task<ReminderPermission> permission() override;
    QCoro::Task<ReminderPermission> requestPermission() override;
    QCoro::Task<> schedule(qint64 id, ReminderCandidate candidate) override;
    QCoro::Task<> cancel(qint64 id) override;
    QCoro::Task<QList<PendingReminder>> pending() override;
    QCoro::Task<> clearForSpaceSwitch() override;
    QCoro::Task<> test() override;
    QCoro::Task<> openSettings() override;

private:
    QCoro::Task<> ready();
    QCoro::Task<ReminderAgentState> agentState();
    // Runs the agent: the one there, or a new one when starting one is allowed now.
    QCoro::Task<> startAgent();
    bool mayStartAgent() const;
    // Forgets the initialisation when the agent went away, so that the next call starts it.
    void noteFailure(std::exception_ptr failure);
    template <typename T> QCoro::Task<T> guarded(QCoro::Task<T> call);

    ReminderAgentClient client_;
    QString agentProgram_;
    const Clock& clock_;
    TimerSource& timers_;
    std::shared_ptr<ReminderPrompts> prompts_;
    bool supported_;
    std::shared_ptr<AsyncEvent> initialization_;
    // The agent this gateway started last, and the failed starts since the last good one.
    std::shared_ptr<SpawnedAgent> spawned_;
    std::optional<qint64> lastFailedStart_;
    int failedStarts_ = 0;
    std::shared_ptr<bool> alive_;
};

} // namespace velorin
