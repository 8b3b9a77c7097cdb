/*
 * Decides what a reconcile pass keeps in the notification queue and what it may report afterwards.
 * select works on the pending queue and yields the retained ids and the desired candidates; count
 * takes such sets and checks them, through Comparison, against the queue as read back. The
 * registry links candidate keys to platform ids in both steps. These functions compute from their
 * arguments and do not change the system queue themselves.
 */
#include "domain/reminders/reminder_reconcile.h"

#include <algorithm>

namespace velorin {

ReminderRegistry::ReminderRegistry(const QList<ReminderRegistration>& registrations)
{
    for (const ReminderRegistration& registration : registrations)
        add(registration.sourceKey, registration.platformId);
}

void ReminderRegistry::add(const QString& key, qint64 id)
{
    // Each map overwrites on its own. After adding key a with id 1 and then with id 2, idOf(a)
    // gives 2, while keyOf(1) still gives a and id 1 still counts as registered.
    keyById_.insert(id, key);
    idByKey_.insert(key, id);
}

std::optional<qint64> ReminderRegistry::idOf(const QString& key) const
{
    const auto found = idByKey_.constFind(key);
    if (found == idByKey_.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString> ReminderRegistry::keyOf(qint64 id) const
{
    const auto found = keyById_.constFind(id);
    if (found == keyById_.constEnd())
        return std::nullopt;
    return *found;
}

namespace reconcile {

bool owned(const PendingReminder& pending, const ReminderRegistry& registry)
{
    return registry.hasId(pending.id()) || reminderGroupForKey(pending.key()).has_value();
}

std::optional<ReminderGroup> groupOf(const PendingReminder& pending, const ReminderRegistry& registry)
{
    // A registered key decides alone: if it maps to no group the result is empty, and the payload
    // key is not tried.
    if (const std::optional<QString> key = registry.keyOf(pending.id()))
        return reminderGroupForKey(*key);
    return reminderGroupForKey(pending.key());
}

bool matches(const PendingReminder* pending, qint64 id, const ReminderCandidate& candidate)
{
    // Null stands for an id that is not queued and gives false. An entry lacking its key,
    // fingerprint or fire time does not match either.
    return pending && pending->id() == id && pending->key() == candidate.key() &&
           pending->fingerprint() == candidate.fingerprint() && pending->fireAt() &&
           *pending->fireAt() == candidate.fireAt();
}

QueueView::QueueView(const QList<PendingReminder>& entries) : entries_(entries)
{
    // The index holds positions rather than pointers, so it still fits the entries after the view
    // is copied.
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        // A queue that lists an id twice: the first entry stands for it.
        if (!index_.contains(entries_.at(i).id()))
            index_.insert(entries_.at(i).id(), i);
    }
}

const PendingReminder* QueueView::find(qint64 id) const
{
    // The returned pointer refers to this view's own list and is valid only as long as the view
    // lives.
    const auto found = index_.constFind(id);
    return found == index_.constEnd() ? nullptr : &entries_.at(*found);
}

Comparison::Comparison(const QList<ReminderCandidate>& desired, const ReminderRegistry& registry,
                       const QueueView& actual, const QSet<qint64>& cancelled, qint64 now)
{
    QSet<qint64> desiredIds;
    for (const ReminderCandidate& candidate : desired) {
        const std::optional<qint64> id = registry.idOf(candidate.key());
        // Collected before the time test, so a candidate that has just become due still claims its
        // id and is not reported below as a failed cancellation.
        if (id)
            desiredIds.insert(*id);
        if (candidate.fireAt() <= now)
            continue;
        futureDesired_.append(candidate);
        // An entry that is absent counts neither as matching nor as a mismatch, so read-back may
        // go on waiting for it. One that is held with other content sets the mismatch flag, which
        // ends the waiting.
        const PendingReminder* held = id ? actual.find(*id) : nullptr;
        if (id && matches(held, *id, candidate))
            matching_.append(candidate);
        else if (held)
            mismatchedPayload_ = true;
    }
    for (qint64 id : cancelled) {
        if (!desiredIds.contains(id) && actual.find(id))
            failedCancellation_ = true;
    }
}

Selection select(const SelectionInput& input)
{
    Selection selection;
    // Without permission to schedule, nothing is retained or desired and remaining stays 0, but
    // the test window is still worked out.
    if (input.canSchedule) {
        for (const PendingReminder& pending : input.pending.entries()) {
            if (!owned(pending, input.registry))
                continue;
            const std::optional<ReminderGroup> group = groupOf(pending, input.registry);
            // An entry without a readable fire time is treated as future, so it is retained rather
            // than lost while its group is not ready.
            const bool future = !pending.fireAt() || *pending.fireAt() > input.now;
            if (group && input.unreadyGroups.contains(*group) && future)
                selection.retained.insert(pending.id());
        }
    }
    // Retained entries use up capacity first: 60 with 3 retained leaves 57, and more retained than
    // capacity leaves 0 instead of a negative number.
    const int room = std::max(0, input.capacity - int(selection.retained.size()));

    // A real reminder inside the test window ends the window.
    std::optional<qint64> window = input.testWindowUntil;
    if (window) {
        for (const ReminderCandidate& candidate : input.candidates) {
            if (candidate.fireAt() <= *window) {
                window.reset();
                break;
            }
        }
    }
    if (window && *window <= input.now)
        window.reset();
    selection.testWindowUntil = window;
    selection.testWindowActive = window.has_value();

    if (input.canSchedule) {
        // Candidates must arrive sorted by fire time, as ReminderEngine::build returns them,
        // because stopping at the room limit keeps the first ones. Skipped candidates use no room.
        for (const ReminderCandidate& candidate : input.candidates) {
            if (selection.desired.size() >= room)
                break;
            const std::optional<qint64> id = input.registry.idOf(candidate.key());
            const PendingReminder* held = id ? input.pending.find(*id) : nullptr;
            // While anything is retained, a candidate needs an entry already queued under its id,
            // though the content of that entry may differ.
            if (!selection.retained.isEmpty() && !held)
                continue;
            // Stricter than the test above: in an open test window the queued entry must match
            // exactly, so outdated content is not replaced yet.
            if (selection.testWindowActive && !(id && matches(held, *id, candidate)))
                continue;
            selection.desired.append(candidate);
        }
        // Counts what the room limit left out as well as what the two rules skipped: 10 candidates
        // with 4 desired leave 6.
        selection.remaining = int(input.candidates.size() - selection.desired.size());
    }
    return selection;
}

Count count(const CountInput& input)
{
    Count result;
    const Comparison comparison(input.desired, input.registry, input.actual, input.cancelled, input.now);
    for (const ReminderCandidate& candidate : comparison.matching()) {
        ++result.byGroup[candidate.group()];
        // try_emplace keeps the first candidate of a group, which is its earliest as long as
        // desired is sorted.
        result.next.try_emplace(candidate.group(), candidate);
        result.registeredTimes.append(candidate.fireAt());
    }
    int retainedConfirmed = 0;
    for (const PendingReminder& entry : input.actual.entries()) {
        // A retained entry has no candidate to be compared with here, so its own payload must
        // vouch for it: a key that does not contradict the registry, a fingerprint that is not
        // empty and a fire time still ahead.
        if (!input.retained.contains(entry.id()) || !entry.key())
            continue;
        const std::optional<QString> registered = input.registry.keyOf(entry.id());
        if (registered && *registered != *entry.key())
            continue;
        if (!entry.fingerprint() || entry.fingerprint()->isEmpty() || !entry.fireAt() || *entry.fireAt() <= input.now)
            continue;
        ++retainedConfirmed;
        if (const std::optional<ReminderGroup> group = reminderGroupForKey(entry.key()))
            ++result.byGroup[*group];
        result.registeredTimes.append(*entry.fireAt());
    }
    result.registered = int(comparison.matching().size()) + retainedConfirmed;
    if (input.canSchedule) {
        // Future candidates minus confirmed ones: 8 future with 5 matching leave 3. Retained
        // entries are not subtracted.
        const auto future = std::count_if(input.candidates.begin(), input.candidates.end(),
                                          [&](const ReminderCandidate& c) { return c.fireAt() > input.now; });
        result.remaining = int(future - comparison.matching().size());
    }
    // Retained times were appended after the matching ones, so the list must be sorted before its
    // last element can serve as the end of coverage. With nothing registered, coverageUntil stays
    // empty.
    std::sort(result.registeredTimes.begin(), result.registeredTimes.end());
    if (!result.registeredTimes.isEmpty())
        result.coverageUntil = result.registeredTimes.last();
    return result;
}

} // namespace reconcile
} // namespace velorin
