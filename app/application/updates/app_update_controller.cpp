/*
 * Runs update checks as coroutines and turns their outcome into a status, an offered release and
 * an error text. A request first waits for the one preferences read, then starts a pass or joins
 * the running one. The pass applies the gates for automatic checks, saves the attempt time,
 * fetches the feed and picks the candidate. Saves are chained through writeTail_, so they reach
 * the store in order. The controller may be destroyed during a co_await, so resumed code tests its
 * QPointer before touching members again.
 */
#include "application/updates/app_update_controller.h"

#include "application/updates/app_update_preferences_store.h"
#include "application/updates/app_update_service.h"
#include "models/common/timings.h"
#include "platform/async_event.h"
#include "platform/clock.h"
#include "platform/detached.h"

#include <QLoggingCategory>
#include <QPointer>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcUpdates, "velorin.updates")

} // namespace

// One pass of checking, shared by every request that joins it.
struct AppUpdateController::Check {
    // Joining requests can raise these two flags while the pass runs. A manual request that joins
    // during the fetch is therefore still served by it, because fetchAndApply reads the flag again
    // afterwards.
    bool manual = false;
    bool startup = false;
    // The start-up flag as it was when the pass began.
    bool startupSeen = false;
    // The pass got past its gates and started a fetch attempt.
    bool attempted = false;
    // The manual flag as it was when the pass finished its fetch.
    bool manualServed = false;
    std::shared_ptr<AsyncEvent> done = std::make_shared<AsyncEvent>();
};

// installed_ is parsed from the members, since the parameters have been moved from by then; this
// relies on version_ and buildNumber_ being declared before it. The clock is kept by reference and
// must outlive the controller.
AppUpdateController::AppUpdateController(QString version, QString buildNumber,
                                         std::shared_ptr<AppUpdateFeedSource> feed,
                                         std::shared_ptr<AppUpdatePreferencesStore> store, const Clock& clock,
                                         QObject* parent)
    : QObject(parent),
      platform_(AppUpdateRelease::kDesktopPlatform),
      version_(std::move(version)),
      buildNumber_(std::move(buildNumber)),
      installed_(AppUpdateVersion::tryParse(version_, QStringView(buildNumber_))),
      feed_(std::move(feed)),
      store_(std::move(store)),
      clock_(clock),
      writeTail_(std::make_shared<AsyncEvent>())
{
    // No write is pending yet; with an unset event the first persist() would wait forever.
    writeTail_->set();
}

AppUpdateController::~AppUpdateController() { dispose(); }

void AppUpdateController::dispose()
{
    if (disposed_)
        return;
    // Set before the feed is ended, so that a fetch resuming because of it already finds the
    // controller disposed.
    disposed_ = true;
    if (feed_)
        feed_->dispose();
}

void AppUpdateController::emitChanged()
{
    if (!disposed_)
        Q_EMIT changed();
}

// Offers the cached release only if it is for this platform and newer than the installed version;
// an equal version gives nothing.
std::optional<AppUpdateRelease> AppUpdateController::selectCandidate(qint64 now) const
{
    const auto& cached = preferences_.cachedRelease();
    if (!cached || !installed_ || cached->platform() != platform_ || cached->appVersion().compareTo(*installed_) <= 0)
        return std::nullopt;
    const QString identity = cached->identity();
    // Tested before the ignored and snoozed rules, so a release found by a manual check is offered
    // in spite of them.
    if (manualIdentity_ == identity)
        return cached;
    if (preferences_.ignoredIdentity() == identity)
        return std::nullopt;
    // The end is exclusive: a snooze until 1000 hides the release at 999 and no longer at 1000.
    const bool snoozed = preferences_.snoozedIdentity() == identity && preferences_.snoozedUntil()
                         && now < *preferences_.snoozedUntil();
    return snoozed ? std::nullopt : cached;
}

AppUpdateStatus AppUpdateController::statusFromCandidate() const
{
    return candidate_ ? AppUpdateStatus::updateAvailable : AppUpdateStatus::idle;
}

// ---- reading ----

QCoro::Task<> AppUpdateController::initialize(bool checkAutomatically)
{
    if (disposed_)
        co_return;
    QPointer<AppUpdateController> self(this);
    // The read runs detached and read_ is kept afterwards: calls made meanwhile wait for the same
    // read, later ones find the event already set.
    if (!read_) {
        read_ = std::make_shared<AsyncEvent>();
        startDetached(readPreferences(read_), "Reading the update preferences");
    }
    auto readTask = AsyncEvent::wait(read_);
    co_await readTask;
    // checkForUpdate calls back with checkAutomatically false, so this return also keeps the two
    // methods from calling each other endlessly.
    if (!self || disposed_ || !checkAutomatically || startupRequested_)
        co_return;
    startupRequested_ = true;
    auto checkTask = checkForUpdate(false, true);
    co_await checkTask;
}

QCoro::Task<> AppUpdateController::readPreferences(std::shared_ptr<AsyncEvent> done)
{
    QPointer<AppUpdateController> self(this);
    if (!installed_) {
        status_ = AppUpdateStatus::unsupported;
    } else if (feed_) {
        try {
            auto readTask = store_->read();
            AppUpdatePreferences read = co_await readTask;
            if (self && !disposed_) {
                preferences_ = std::move(read);
                candidate_ = selectCandidate(clock_.now());
                status_ = statusFromCandidate();
            }
        } catch (const std::exception& error) {
            // Unreadable preferences stop automatic checks quietly until a write succeeds.
            qCWarning(lcUpdates, "Reading the update preferences failed (%s).", errorTypeName(error));
            if (self)
                preferencesUsable_ = false;
        }
    }
    // Set after a failed or skipped read too, and even when the controller is gone, because
    // callers of initialize() are waiting on it.
    done->set();
    if (self)
        emitChanged();
}

// ---- checks ----

QCoro::Task<> AppUpdateController::checkAutomatically()
{
    auto task = checkForUpdate(false, false);
    co_await task;
}

QCoro::Task<> AppUpdateController::checkManually()
{
    auto task = checkForUpdate(true, false);
    co_await task;
}

// Starts a pass when none is running, otherwise adds its flags to the running one and waits. A
// request that the joined pass did not serve is made again.
QCoro::Task<> AppUpdateController::checkForUpdate(bool manual, bool startup)
{
    if (disposed_)
        co_return;
    QPointer<AppUpdateController> self(this);
    {
        auto readTask = initialize(false);
        co_await readTask;
    }
    if (!self || disposed_ || !installed_ || !feed_)
        co_return;

    if (!current_) {
        auto check = std::make_shared<Check>();
        check->manual = manual;
        check->startup = startup;
        // Stored before the pass first suspends, so that requests arriving meanwhile join it
        // instead of starting a second fetch.
        current_ = check;
        try {
            auto passTask = performCheck(check);
            co_await passTask;
        } catch (const std::exception& error) {
            qCWarning(lcUpdates, "An update check failed (%s).", errorTypeName(error));
        }
        // Reached after a failed pass as well, so joiners are released either way.
        check->done->set();
        // A joiner may already have dropped this pass and begun another; the comparison keeps the
        // newer one in place.
        if (self && current_ == check)
            current_.reset();
        co_return;
    }

    // Join the running pass; it serves this request when its flags are set in time.
    const std::shared_ptr<Check> check = current_;
    check->manual = check->manual || manual;
    check->startup = check->startup || startup;
    auto joinTask = AsyncEvent::wait(check->done);
    co_await joinTask;
    if (!self || disposed_)
        co_return;
    // A manual request is missed when the pass stopped at a gate or gave up before its fetch. A
    // start-up request is missed when it joined after the pass had read the flag and no attempt
    // followed: it may pass under its own gap where the other gap had blocked.
    const bool manualMissed = manual && !check->manualServed;
    const bool startupMissed = startup && !check->startupSeen && !check->attempted;
    if (!manualMissed && !startupMissed)
        co_return;
    if (current_ == check)
        current_.reset();
    auto againTask = checkForUpdate(manual, startup);
    co_await againTask;
}

QCoro::Task<> AppUpdateController::performCheck(std::shared_ptr<Check> check)
{
    QPointer<AppUpdateController> self(this);
    const qint64 now = clock_.now();
    check->startupSeen = check->startup;

    if (!check->manual) {
        if (!preferencesUsable_)
            co_return;
        // The clock was set back: record the new attempt time, cut a snooze that now reaches
        // more than a day ahead, and fetch nothing this time.
        bool movedBack = false;
        if (preferences_.lastAttemptAt() && now < *preferences_.lastAttemptAt()) {
            preferences_ = preferences_.withAttempt(now);
            movedBack = true;
        }
        if (preferences_.snoozedUntil() && *preferences_.snoozedUntil() > now + kSnoozeLength) {
            preferences_ = preferences_.withSnoozed(*preferences_.snoozedIdentity(), now + kSnoozeLength);
            movedBack = true;
        }
        if (movedBack) {
            auto saveTask = persist();
            co_await saveTask;
            co_return;
        }
        // A snooze that ran out brings the notice back without a fetch.
        const std::optional<QString> before = candidate_ ? std::optional(candidate_->identity()) : std::nullopt;
        candidate_ = selectCandidate(now);
        const std::optional<QString> after = candidate_ ? std::optional(candidate_->identity()) : std::nullopt;
        // Only a changed candidate touches the status, so an earlier upToDate or failed result
        // survives a pass that stops at the gap below.
        if (before != after) {
            status_ = statusFromCandidate();
            emitChanged();
        }
        // A failed last attempt decides the gap before the start-up flag is considered. Without
        // any recorded attempt there is no waiting, and an elapsed time equal to the gap is
        // enough.
        const qint64 interval = (!preferences_.lastAttemptSucceeded() ? timings::kUpdateFailureGap
                                 : check->startup                     ? timings::kUpdateStartupGap
                                                                      : timings::kUpdateSuccessGap)
                                    .count();
        if (preferences_.lastAttemptAt() && now - *preferences_.lastAttemptAt() < interval)
            co_return;
    }

    check->attempted = true;
    // Stays set across the awaits below; remindLater() and ignoreVersion() refuse to act
    // meanwhile.
    checking_ = true;
    errorText_.reset();
    status_ = AppUpdateStatus::checking;
    emitChanged();

    // The attempt is on disk before the web site is asked.
    preferences_ = preferences_.withAttempt(now);
    auto saveTask = persist();
    const bool saved = co_await saveTask;
    if (!self || disposed_)
        co_return;
    // The manual flag is read afresh here: a manual request that joined during the save lets the
    // fetch go ahead even though the attempt was not stored.
    if (!saved && !check->manual) {
        checking_ = false;
        status_ = statusFromCandidate();
        emitChanged();
        co_return;
    }

    auto fetchTask = fetchAndApply(check);
    co_await fetchTask;
    if (!self || disposed_)
        co_return;
    // fetchAndApply sets status and candidate without a signal, so listeners see them together
    // with checking_ turned off.
    checking_ = false;
    emitChanged();
}

QCoro::Task<> AppUpdateController::fetchAndApply(std::shared_ptr<Check> check)
{
    QPointer<AppUpdateController> self(this);
    std::optional<QString> failure;
    try {
        // The local copy keeps the source alive should the controller be destroyed during the
        // fetch.
        const std::shared_ptr<AppUpdateFeedSource> feed = feed_;
        auto fetchTask = feed->fetch();
        const AppUpdateFeed result = co_await fetchTask;
        if (!self || disposed_)
            co_return;
        const std::optional<AppUpdateRelease> release = result.forPlatform(platform_);
        if (!release)
            throw AppUpdateException(kNoReleaseText);
        preferences_ = preferences_.withChecked(clock_.now(), *release);
        // The result of the save is not consulted: a release that could not be stored is still
        // offered in this session.
        auto saveTask = persist();
        co_await saveTask;
        if (!self || disposed_)
            co_return;
        check->manualServed = check->manual;
        // An automatic pass clears the exemption left by an earlier manual one, so an ignored
        // release shown by a manual check is hidden again after the next automatic fetch.
        manualIdentity_ = check->manual ? std::optional(release->identity()) : std::nullopt;
        if (release->appVersion().compareTo(*installed_) <= 0) {
            candidate_.reset();
            status_ = AppUpdateStatus::upToDate;
        } else {
            // An ignored or snoozed release found by an automatic pass stays hidden.
            candidate_ = selectCandidate(clock_.now());
            status_ = statusFromCandidate();
        }
        co_return;
    } catch (const AppUpdateException& error) {
        // These errors carry their own text for the user; other exceptions are logged and replaced
        // by the general text.
        failure = error.text();
    } catch (const std::exception& error) {
        qCWarning(lcUpdates, "Applying the update feed failed (%s).", errorTypeName(error));
        failure = kFailedText;
    }
    if (!self || disposed_)
        co_return;
    // A reported failure also counts as served, otherwise each manual joiner would fetch again.
    check->manualServed = check->manual;
    if (check->manual) {
        // The current candidate stays offered.
        errorText_ = failure;
        status_ = AppUpdateStatus::failed;
    } else {
        status_ = statusFromCandidate();
    }
}

// ---- saving and hiding ----

QCoro::Task<bool> AppUpdateController::persist()
{
    QPointer<AppUpdateController> self(this);
    const AppUpdatePreferences value = preferences_;
    const std::shared_ptr<AppUpdatePreferencesStore> store = store_;
    // Taking the old tail and leaving a new one must happen before the first co_await. If A and
    // then B are queued, B waits for A's event and a third call for B's; otherwise two writes
    // could wait on the same event and overlap.
    const std::shared_ptr<AsyncEvent> previous = writeTail_;
    const auto mine = std::make_shared<AsyncEvent>();
    writeTail_ = mine;
    // Writes go strictly in order, each with the value current when it was queued; a failed
    // write does not break the chain.
    auto previousTask = AsyncEvent::wait(previous);
    co_await previousTask;
    if (!self || disposed_) {
        // Writes queued behind this one wait on the event, so it is set even when nothing is
        // written.
        mine->set();
        co_return false;
    }
    bool written = true;
    try {
        auto writeTask = store->write(value);
        co_await writeTask;
    } catch (const std::exception& error) {
        qCWarning(lcUpdates, "Saving the update preferences failed (%s).", errorTypeName(error));
        written = false;
    }
    mine->set();
    // The store now holds preferences written by this program, which lifts the block on automatic
    // checks left by a failed read.
    if (written && self && !disposed_)
        preferencesUsable_ = true;
    co_return written;
}

QCoro::Task<> AppUpdateController::remindLater()
{
    if (disposed_ || checking_ || !candidate_)
        co_return;
    // The identity is taken before hideCandidate() clears the candidate.
    preferences_ = preferences_.withSnoozed(candidate_->identity(), clock_.now() + kSnoozeLength);
    auto hideTask = hideCandidate();
    co_await hideTask;
}

QCoro::Task<> AppUpdateController::ignoreVersion()
{
    if (disposed_ || checking_ || !candidate_)
        co_return;
    // Bound to this identity only: a later release with another identity is offered again.
    preferences_ = preferences_.withIgnored(candidate_->identity());
    auto hideTask = hideCandidate();
    co_await hideTask;
}

// Hides the notice at once and saves afterwards; a failed save does not bring it back but only
// sets the error text.
QCoro::Task<> AppUpdateController::hideCandidate()
{
    QPointer<AppUpdateController> self(this);
    candidate_.reset();
    // Left in place, it would let selectCandidate() return the release again in spite of the
    // snooze or ignore just recorded.
    manualIdentity_.reset();
    errorText_.reset();
    status_ = AppUpdateStatus::idle;
    emitChanged();
    auto saveTask = persist();
    const bool saved = co_await saveTask;
    if (saved || !self || disposed_)
        co_return;
    errorText_ = kHideNotSavedText;
    emitChanged();
}

} // namespace velorin
