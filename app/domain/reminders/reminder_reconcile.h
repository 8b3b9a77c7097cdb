#pragma once

#include "models/reminders/pending_reminder.h"
#include "models/reminders/reminder_candidate.h"
#include "models/reminders/reminder_registration.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

// The pure rules of a reconcile pass: which queued notifications are ours, which match what is
// wanted, which candidates the pass keeps in the queue, and what it may claim as registered.
// The pass itself (the waits on the system) lives with the reminder controller.
namespace velorin {

// The registrations of one space, both ways.
class ReminderRegistry {
public:
    ReminderRegistry() = default;
    explicit ReminderRegistry(const QList<ReminderRegistration>& registrations);

    void add(const QString& key, qint64 id);
    std::optional<qint64> idOf(const QString& key) const;
    std::optional<QString> keyOf(qint64 id) const;
    bool hasId(qint64 id) const { return keyById_.contains(id); }

private:
    QHash<qint64, QString> keyById_;
    QHash<QString, qint64> idByKey_;
};

namespace reconcile {

// The id is one of this space's registrations, or the payload carries a reminder key (so
// reminders of other spaces are ours too; the test notification and foreign ones never are).
bool owned(const PendingReminder& pending, const ReminderRegistry& registry);
// The group of an owned notification: from the key registered for its id, else its payload key.
std::optional<ReminderGroup> groupOf(const PendingReminder& pending, const ReminderRegistry& registry);
// The entry exists under exactly this id with the candidate's key, fingerprint and fire time.
bool matches(const PendingReminder* pending, qint64 id, const ReminderCandidate& candidate);

// A queue read back, indexed by id.
class QueueView {
public:
    explicit QueueView(const QList<PendingReminder>& entries);
    const PendingReminder* find(qint64 id) const;
    const QList<PendingReminder>& entries() const { return entries_; }

private:
    QList<PendingReminder> entries_;
    QHash<qint64, qsizetype> index_;
};

// How the wanted notifications compare with what the queue holds at one instant.
class Comparison {
public:
    Comparison(const QList<ReminderCandidate>& desired, const ReminderRegistry& registry, const QueueView& actual,
               const QSet<qint64>& cancelled, qint64 now);

    // Desired candidates firing after now.
    const QList<ReminderCandidate>& futureDesired() const { return futureDesired_; }
    // Those held under their registered id with exactly their content, in order.
    const QList<ReminderCandidate>& matching() const { return matching_; }
    bool allMatch() const { return matching_.size() == futureDesired_.size(); }
    // The queue holds something else under a wanted id.
    bool mismatchedPayload() const { return mismatchedPayload_; }
    // A cancelled id that no desired candidate uses is still held.
    bool failedCancellation() const { return failedCancellation_; }
    // Read-back may stop: everything matches and nothing cancelled lingers, or a mismatch will
    // not go away by waiting.
    bool settled() const { return (allMatch() && !failedCancellation_) || mismatchedPayload_; }

private:
    QList<ReminderCandidate> futureDesired_;
    QList<ReminderCandidate> matching_;
    bool mismatchedPayload_ = false;
    bool failedCancellation_ = false;
};

// What a pass means to keep in the queue.
struct Selection {
    // Owned notifications left alone because their group's data is not ready.
    QSet<qint64> retained;
    QList<ReminderCandidate> desired;
    // The test window is open: nothing is added or changed.
    bool testWindowActive = false;
    // The window's end after this pass (cleared when a real reminder falls inside it or it passed).
    std::optional<qint64> testWindowUntil;
    int remaining = 0;
};

struct SelectionInput {
    const QList<ReminderCandidate>& candidates;
    const QueueView& pending;
    const ReminderRegistry& registry;
    const QList<ReminderGroup>& unreadyGroups;
    bool canSchedule = false;
    int capacity = 0;
    std::optional<qint64> testWindowUntil;
    qint64 now = 0;
};

// Retained notifications, the room they leave, the test window and the earliest candidates
// that fit, under the rules that nothing new is added while anything is retained and nothing is
// added or changed while the test window is open.
Selection select(const SelectionInput& input);

// What a pass may publish: only what it read back.
struct Count {
    int registered = 0;
    std::map<ReminderGroup, int> byGroup;
    std::map<ReminderGroup, ReminderCandidate> next;
    int remaining = 0;
    // Fire times of everything counted, ascending.
    QList<qint64> registeredTimes;
    std::optional<qint64> coverageUntil;
};

struct CountInput {
    const QList<ReminderCandidate>& candidates;
    const QList<ReminderCandidate>& desired;
    const QueueView& actual;
    const QSet<qint64>& retained;
    const ReminderRegistry& registry;
    const QSet<qint64>& cancelled;
    bool canSchedule = false;
    qint64 now = 0;
};

Count count(const CountInput& input);

} // namespace reconcile
} // namespace velorin
