// The reconcile pass of ReminderController: brings the system queue in line with the reminders
// the open space wants and publishes only what it read back.
#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/reminders/reminder_controller.h"
#include "application/reminders/reminder_services.h"
#include "application/tasks/task_controller.h"
#include "data/reminders/reminder_repository.h"
#include "domain/tasks/task_lifecycle.h"
#include "models/personal/personal_schedule_snapshot.h"
#include "platform/async_event.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/timer_source.h"

#include <array>

namespace velorin {

using namespace std::chrono_literals;

namespace {

const QString kDisagreement = QStringLiteral("系统登记结果与预期不一致，请重新检查；不会将未确认的通知显示为已登记。");

// Pauses between readings of a queue that applies changes with a delay: at most 850 ms in total,
// besides the calls themselves.
constexpr std::array<std::chrono::milliseconds, 3> kSettleWaits{100ms, 250ms, 500ms};
constexpr int kProbeAttempts = 3;

} // namespace

// The working data of one pass. It lives in the frame of reconcile(), and the steps take it by
// reference, so none of them may run on after reconcile() returns.
struct ReminderController::Pass {
    quint64 generation = 0;
    ReminderPermission permission;
    QList<ReminderCandidate> candidates;
    ReminderRegistry registry;
    // What the system held at the start, and the latest list read back.
    QList<PendingReminder> pending;
    // Starts empty and is filled by readBack(); compare() is meaningful only from then on.
    QList<PendingReminder> actual;
    QSet<qint64> retained;
    QList<ReminderCandidate> desired;
    QSet<qint64> cancelled;
    // Set by any cancel or schedule; while it is false, readBack() can reuse the starting list.
    bool changed = false;

    reconcile::Comparison compare(qint64 now) const
    {
        return reconcile::Comparison(desired, registry, reconcile::QueueView(actual), cancelled, now);
    }
    // reconcile() reserves an id for every desired reminder before the steps run, so the fallback
    // of 0 is not expected for those.
    qint64 idOf(const ReminderCandidate& candidate) const { return registry.idOf(candidate.key()).value_or(0); }
};

QCoro::Task<> ReminderController::delay(std::chrono::milliseconds interval)
{
    auto elapsed = std::make_shared<AsyncEvent>();
    // The callback holds the event and not the controller, and the handle stays in this frame so
    // that the timer lives until it fires.
    std::unique_ptr<TimerHandle> timer = timers_.start(interval, false, [elapsed] { elapsed->set(); });
    co_await AsyncEvent::wait(elapsed);
}

QList<ReminderGroup> ReminderController::unreadySources() const
{
    const bool course = academic_ && academic_->reminderSourceReady();
    const bool personal = personal_ && personal_->loaded() && !personal_->busy() && !personal_->message();
    // Tasks also need the course source, because buildCandidates() checks each task against the
    // academic snapshot; judged against a half-read one, valid tasks could drop out.
    const bool task = tasks_ && tasks_->loaded() && !tasks_->busy() && !tasks_->message() && course;
    QList<ReminderGroup> unready;
    for (const auto& [group, ready] :
         {std::pair{ReminderGroup::course, course}, std::pair{ReminderGroup::personal, personal},
          std::pair{ReminderGroup::task, task}}) {
        // A group that is switched off is not reported, so its unread source does not hold up
        // tests or the capacity probe.
        if (settings_.enabled(group) && !ready)
            unready.append(group);
    }
    return unready;
}

QList<ReminderCandidate> ReminderController::buildCandidates(const QList<ReminderGroup>& unready, qint64 now) const
{
    // Unready groups are switched off in a copy, so nothing is built from incomplete data while
    // settings_ keeps the user's choice. Example: with all three groups on and courses unread,
    // course and task both drop out and only personal reminders are built.
    const ReminderSettings effective =
        settings_.copyWith(settings_.courseEnabled() && !unready.contains(ReminderGroup::course),
                           settings_.personalEnabled() && !unready.contains(ReminderGroup::personal),
                           settings_.taskEnabled() && !unready.contains(ReminderGroup::task));
    const AcademicSnapshot& academic = academic_ ? academic_->snapshot() : AcademicSnapshot::empty();
    QList<VeloTask> available;
    if (effective.taskEnabled() && tasks_) {
        for (const VeloTask& task : tasks_->tasks()) {
            if (TaskLifecycle::sourceAvailable(academic, task))
                available.append(task);
        }
    }
    const PersonalScheduleSnapshot personal = personal_ ? personal_->snapshot() : PersonalScheduleSnapshot();
    return engine_.build(academic, now, personal, effective, available);
}

// An unsupported platform is a finished check and not a failure: the time is recorded and any old
// message goes.
void ReminderController::publishUnsupported()
{
    clearPublishedCounts();
    remainingCount_ = 0;
    capacity_ = kFullCapacity;
    lastCheckedAt_ = clock_.now();
    message_.reset();
}

// Reads the permission, the sources and the queue, selects what should be there, then cancels,
// schedules, reads back and probes the capacity. A step answers false when the pass was overtaken,
// and this method then returns without publishing; whoever raised the generation also decides
// whether drain() runs again.
QCoro::Task<> ReminderController::reconcile(quint64 generation)
{
    Self self(this);
    Pass pass;
    pass.generation = generation;
    // Until the final count the screens see nothing registered.
    clearPublishedCounts();

    co_await initializeGateway();
    if (!live(self, generation))
        co_return;
    auto reading = gateway_.permission();
    pass.permission = co_await reading;
    if (!live(self, generation))
        co_return;
    permission_ = pass.permission;
    // Published as well as used: sendTest() and probeCapacity() both consult the member later.
    unreadyGroups_ = unreadySources();
    pass.candidates = buildCandidates(unreadyGroups_, clock_.now());
    if (!pass.permission.supported) {
        publishUnsupported();
        co_return;
    }

    pass.registry = ReminderRegistry(repository_.loadRegistrations());
    auto listing = gateway_.pending();
    pass.pending = co_await listing;
    if (!live(self, generation))
        co_return;

    const reconcile::QueueView pendingView(pass.pending);
    // The selection sees the queue as it was read, the unready groups and a running test window
    // together, so that it can name entries to retain besides those wanted.
    const reconcile::Selection selection =
        reconcile::select({pass.candidates, pendingView, pass.registry, unreadyGroups_, pass.permission.canSchedule(),
                           capacity_, testWindowUntil_, clock_.now()});
    pass.retained = selection.retained;
    pass.desired = selection.desired;
    testWindowUntil_ = selection.testWindowUntil;
    remainingCount_ = selection.remaining;

    // Ids are reserved before anything in the queue changes, one transaction per key.
    for (const ReminderCandidate& candidate : pass.desired) {
        if (!pass.registry.idOf(candidate.key()))
            pass.registry.add(candidate.key(), repository_.reserveId(candidate.key()));
    }
    // Cancelling comes before scheduling, so that a queue near its limit need not hold outdated
    // and new entries at the same time.
    const bool cancelled = co_await cancelUnwanted(pass);
    if (!cancelled || !self)
        co_return;
    const bool scheduled = co_await scheduleWanted(pass, true);
    if (!scheduled || !self)
        co_return;
    const bool readBackDone = co_await readBack(pass);
    if (!readBackDone || !self)
        co_return;
    // True does not mean that a capacity was found, only that the pass may go on; the comparison
    // below gives the verdict.
    const bool probed = co_await probeCapacity(pass);
    if (!probed || !self)
        co_return;

    const qint64 now = clock_.now();
    // Published before the check, so that even when the check throws the screens show what was
    // really confirmed.
    publishCount(pass);
    const reconcile::Comparison final = pass.compare(now);
    // drain() catches this, drops the refill timer and shows the sentence.
    if (!final.allMatch() || final.failedCancellation())
        throw StateError(kDisagreement);
    lastCheckedAt_ = now;
    message_.reset();
    QList<qint64> times;
    {
        const reconcile::Count count =
            reconcile::count({pass.candidates, pass.desired, reconcile::QueueView(pass.actual), pass.retained,
                              pass.registry, pass.cancelled, pass.permission.canSchedule(), now});
        times = count.registeredTimes;
    }
    armRefillTimer(times);
}

QCoro::Task<bool> ReminderController::cancelUnwanted(Pass& pass)
{
    Self self(this);
    QSet<QString> desiredKeys;
    for (const ReminderCandidate& candidate : pass.desired)
        desiredKeys.insert(candidate.key());
    for (const PendingReminder& entry : pass.pending) {
        // Entries that do not belong to the registry are left alone, and so are those the
        // selection chose to retain.
        if (!reconcile::owned(entry, pass.registry) || pass.retained.contains(entry.id()))
            continue;
        // Both key and id have to fit. Example: a key registered under 12 but also queued under 9
        // loses the entry 9, which would otherwise notify a second time. An entry with the right
        // id but outdated contents stays, and scheduleWanted() hands it over again.
        if (entry.key() && desiredKeys.contains(*entry.key()) && pass.registry.idOf(*entry.key()) == entry.id())
            continue;
        if (!live(self, pass.generation))
            co_return false;
        auto cancelling = gateway_.cancel(entry.id());
        co_await cancelling;
        if (!live(self, pass.generation))
            co_return false;
        // Remembered so that later comparisons can tell when a cancelled entry is still in the
        // queue.
        pass.cancelled.insert(entry.id());
        pass.changed = true;
    }
    co_return true;
}

// Latest first, so that a queue that keeps only the soonest ones ends up with the nearest.
QCoro::Task<bool> ReminderController::scheduleWanted(Pass& pass, bool compare)
{
    Self self(this);
    const reconcile::QueueView pendingView(pass.pending);
    for (qsizetype i = pass.desired.size() - 1; i >= 0; --i) {
        if (!live(self, pass.generation))
            co_return false;
        const ReminderCandidate candidate = pass.desired.at(i);
        const qint64 id = pass.idOf(candidate);
        if (candidate.fireAt() <= clock_.now()) {
            // Reached while the pass ran: a fresh pass starts at once.
            dirty_ = true;
            // Raising the generation makes this pass stale, and dirty_ sends drain() round again
            // with candidates built for the new time.
            ++generation_;
            co_return false;
        }
        // Compares with the list read at the start of the pass. The capacity probe passes false,
        // because by then that list no longer describes the queue and everything wanted has to be
        // handed over again.
        if (compare && reconcile::matches(pendingView.find(id), id, candidate))
            continue;
        auto scheduling = gateway_.schedule(id, candidate);
        co_await scheduling;
        if (!live(self, pass.generation))
            co_return false;
        pass.changed = true;
    }
    co_return true;
}

QCoro::Task<bool> ReminderController::readBack(Pass& pass)
{
    Self self(this);
    // With nothing cancelled or scheduled, the list from the start still counts as the result,
    // which saves a second reading and the settling.
    if (!pass.changed) {
        pass.actual = pass.pending;
        co_return true;
    }
    auto listing = gateway_.pending();
    pass.actual = co_await listing;
    if (!live(self, pass.generation))
        co_return false;
    co_return co_await settle(pass);
}

// Rereads the queue until it shows what was asked or the waits are used up. False means only that
// the pass was overtaken; a queue that did not settle still gives true, and the caller compares
// the last list itself.
QCoro::Task<bool> ReminderController::settle(Pass& pass)
{
    Self self(this);
    for (std::chrono::milliseconds wait : kSettleWaits) {
        if (pass.compare(clock_.now()).settled())
            co_return true;
        co_await delay(wait);
        if (!live(self, pass.generation))
            co_return false;
        auto listing = gateway_.pending();
        pass.actual = co_await listing;
        if (!live(self, pass.generation))
            co_return false;
    }
    co_return true;
}

// The queue kept fewer than it was handed: find how many it really keeps, keeping the earliest.
QCoro::Task<bool> ReminderController::probeCapacity(Pass& pass)
{
    Self self(this);
    qsizetype kept = 0;
    {
        const reconcile::Comparison comparison = pass.compare(clock_.now());
        kept = comparison.matching().size();
        // Probes only a plain shortfall. With 60 wanted and 50 matching, 50 is the first guess;
        // none matching gives no guess, and 60 of 60 leaves nothing to find. Wrong contents,
        // failed cancellations, retained entries or unready groups could explain the gap
        // differently, so they rule the probe out.
        if (kept < 1 || kept >= comparison.futureDesired().size() || comparison.mismatchedPayload() ||
            comparison.failedCancellation() || !pass.retained.isEmpty() || !unreadyGroups_.isEmpty())
            co_return true;
    }
    for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
        // Cuts the wish down to the earliest ones still ahead, as many as the queue is now thought
        // to keep. The rest of the pass, including the final check, measures against this shorter
        // list.
        pass.desired = pass.compare(clock_.now()).futureDesired().mid(0, kept);
        QSet<qint64> desiredIds;
        for (const ReminderCandidate& candidate : pass.desired)
            desiredIds.insert(pass.idOf(candidate));

        auto listing = gateway_.pending();
        pass.actual = co_await listing;
        if (!live(self, pass.generation))
            co_return false;
        const QList<PendingReminder> held = pass.actual;
        for (const PendingReminder& entry : held) {
            // Everything of ours beyond the shortened list goes, so that the places are free for
            // the nearest reminders.
            if (!reconcile::owned(entry, pass.registry) || desiredIds.contains(entry.id()))
                continue;
            auto cancelling = gateway_.cancel(entry.id());
            co_await cancelling;
            if (!live(self, pass.generation))
                co_return false;
            pass.cancelled.insert(entry.id());
        }
        auto relisting = gateway_.pending();
        pass.actual = co_await relisting;
        if (!live(self, pass.generation))
            co_return false;
        const bool lingering = pass.compare(clock_.now()).failedCancellation();
        // Cancellations may show up late, so the queue gets the usual waits before a lingering
        // entry counts as failed.
        if (lingering) {
            const bool settled = co_await settle(pass);
            if (!settled || !self)
                co_return false;
        }
        {
            const reconcile::Comparison comparison = pass.compare(clock_.now());
            // No capacity can be read from a queue in this state; capacity_ stays as it was and
            // reconcile() judges the result.
            if (comparison.failedCancellation() || comparison.mismatchedPayload())
                co_return true;
        }

        const bool rescheduled = co_await scheduleWanted(pass, false);
        if (!rescheduled || !self)
            co_return false;
        auto checking = gateway_.pending();
        pass.actual = co_await checking;
        if (!live(self, pass.generation))
            co_return false;
        const bool settled = co_await settle(pass);
        if (!settled || !self)
            co_return false;

        const reconcile::Comparison comparison = pass.compare(clock_.now());
        const qsizetype confirmed = comparison.matching().size();
        const bool clean = !comparison.failedCancellation() && !comparison.mismatchedPayload();
        // The number is accepted only when the queue held the whole shortened list and nothing
        // contradicts it. Later passes then select with this capacity until a refresh with
        // recheckCapacity, an unsupported platform or a cleared queue restores the full one.
        if (clean && confirmed == pass.desired.size()) {
            capacity_ = int(kept);
            co_return true;
        }
        // Goes on only if the queue kept some, but fewer than the guess; anything else would
        // repeat the same attempt or rest on a doubtful reading.
        if (confirmed == 0 || !clean || confirmed >= kept)
            co_return true;
        // The confirmed number is the next guess. Example: 50 handed over and 40 kept means the
        // next round tries 40. If the attempts run out, capacity_ keeps its earlier value.
        kept = confirmed;
    }
    co_return true;
}

// Counts from the list last read back rather than from what was requested, so an unconfirmed
// reminder is not shown as registered.
void ReminderController::publishCount(const Pass& pass)
{
    const reconcile::Count count =
        reconcile::count({pass.candidates, pass.desired, reconcile::QueueView(pass.actual), pass.retained,
                          pass.registry, pass.cancelled, pass.permission.canSchedule(), clock_.now()});
    registeredCount_ = count.registered;
    registeredByGroup_ = count.byGroup;
    nextByGroup_ = count.next;
    remainingCount_ = count.remaining;
    coverageUntil_ = count.coverageUntil;
}

void ReminderController::armRefillTimer(const QList<qint64>& registeredTimes)
{
    const qint64 now = clock_.now();
    std::optional<qint64> at;
    // The end of a test window comes first, because real reminders held back by it have to be
    // caught up then.
    if (testWindowUntil_ && *testWindowUntil_ > now)
        at = *testWindowUntil_;
    else if (queueCapacityLimited() && remainingCount_ > 0 && !registeredTimes.isEmpty())
        at = registeredTimes.first() + 1000;
    // Done before the early return too, so that a timer from an earlier pass does not survive one
    // that needs none.
    clearRefillTimer();
    if (!at)
        return;
    qint64 wait = *at - now;
    // A moment already past becomes a short delay instead of an immediate pass. Example: now 10000
    // with the first reminder at 8000 gives 9000, a wait of -1000, and so 1000.
    if (wait < 0)
        wait = 1000;
    const quint64 serial = ++refillSerial_;
    Self self(this);
    // The handle is dropped from the event loop, never inside its own callback.
    refillTimer_ = timers_.start(std::chrono::milliseconds(wait), false, [self, serial] {
        QMetaObject::invokeMethod(
            self.data(),
            [self, serial] {
                // The queued call may arrive after the timer was replaced or cleared; a serial
                // that no longer fits means another one is in charge.
                if (!self || self->refillSerial_ != serial)
                    return;
                self->clearRefillTimer();
                if (!self->disposed_ && !self->suspended_)
                    startDetached(self->refresh(), "Refilling reminders");
            },
            Qt::QueuedConnection);
    });
}

} // namespace velorin
