#pragma once

#include "application/reminders/reminder_services.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {
class AsyncEvent;
class Clock;
} // namespace velorin

namespace velorin::test {

// The system's notification queue in memory, with the agent's rules: one entry per id, fire
// order, and a capacity that keeps the soonest. Tests read and bend it directly.
class FakeNotificationGateway final : public ReminderGateway {
public:
    struct Entry {
        qint64 id = 0;
        qint64 fireAt = 0;
        QString title;
        QString body;
        QString payload;
    };

    explicit FakeNotificationGateway(const Clock& clock);
    ~FakeNotificationGateway() override;

    QCoro::Task<> initialize() override;
    QCoro::Task<ReminderPermission> permission() override;
    QCoro::Task<ReminderPermission> requestPermission() override;
    QCoro::Task<> schedule(qint64 id, ReminderCandidate candidate) override;
    QCoro::Task<> cancel(qint64 id) override;
    QCoro::Task<QList<PendingReminder>> pending() override;
    QCoro::Task<> clearForSpaceSwitch() override;
    QCoro::Task<> test() override;
    QCoro::Task<> openSettings() override;

    // The system shows what is due: due entries move to the delivered list.
    void fireDue();
    // An entry that is not one of ours (another program's, or a bare id).
    void addForeign(qint64 id, QString payload);
    const Entry* find(qint64 id) const;
    QList<qint64> ids() const;

    ReminderPermission current{true, true, true, true, false, true, true};
    // What a request for permission turns `allowed` into.
    bool grantOnRequest = true;
    int capacity = 64;
    QList<Entry> queue;
    QList<Entry> delivered;
    std::optional<QString> initializeFailure;
    // Cancellations of these ids do not take.
    QSet<qint64> stuck;
    // Rewrites what the queue holds after a schedule (a system that stores something else).
    std::function<QString(qint64 id, const QString& payload)> rewritePayload;
    // Runs inside every schedule, before the entry is stored.
    std::function<void(qint64 id)> onSchedule;
    // When set, pending() waits for it before answering.
    std::shared_ptr<AsyncEvent> pendingGate;

    int initializations = 0;
    int permissionReads = 0;
    int permissionRequests = 0;
    int schedules = 0;
    int cancels = 0;
    int reads = 0;
    int settingsOpened = 0;
    int clears = 0;

private:
    void store(Entry entry);

    const Clock& clock_;
};

} // namespace velorin::test
