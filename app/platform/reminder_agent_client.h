#pragma once

#include "platform/reminder_agent_protocol.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace velorin {

class DetachedProcess;
class TimerSource;

// The agent process a planner started itself, kept after the start so that the planner can tell
// whether it still runs.
struct SpawnedAgent {
    std::unique_ptr<DetachedProcess> process;
    // It was seen owning its name: a working agent, which outlives the planner.
    bool ownedName = false;
    ~SpawnedAgent();
};

// A failed exchange with the reminder agent: a D-Bus error reply, or no agent at all. The name
// is the D-Bus error name; never shown to the user.
class ReminderAgentError : public std::runtime_error {
public:
    explicit ReminderAgentError(QString name);
    const QString& name() const { return name_; }
    // The agent is not there (not running, gone away, not answering): starting it again may help.
    bool agentMissing() const;

private:
    QString name_;
};

// The planner's side of the reminder agent's session-bus interface. Every call is asynchronous
// and fails with ReminderAgentError.
class ReminderAgentClient {
public:
    explicit ReminderAgentClient(QDBusConnection connection,
                                 QString service = QString::fromLatin1(reminder_agent::kService));

    // A session bus is there at all.
    bool connected() const { return connection_.isConnected(); }

    // The agent owns its name on the bus.
    QCoro::Task<bool> running();
    // Starts the agent, by the bus (an installed activation file) or else by spawning program
    // into spawned, and waits until it owns its name, its process ends or limit passes, so that
    // an agent that cannot start is seen at once. ReminderAgentError unless it owns its name.
    QCoro::Task<> launch(QString program, TimerSource& timers, std::chrono::milliseconds limit,
                         std::shared_ptr<SpawnedAgent> spawned);

    QCoro::Task<ReminderAgentState> state();
    QCoro::Task<> schedule(qint32 id, QString title, QString body, qint64 fireAt, QString payload);
    QCoro::Task<> cancel(qint32 id);
    QCoro::Task<> cancelAll();
    QCoro::Task<QList<ReminderAgentEntry>> pending();
    QCoro::Task<QList<ReminderAgentEntry>> delivered();
    QCoro::Task<> setConsent(bool granted);
    QCoro::Task<> setPresentation(bool banners, bool sound);

private:
    QCoro::Task<QDBusMessage> call(QString method, QList<QVariant> arguments = {});

    QDBusConnection connection_;
    QString service_;
};

} // namespace velorin
