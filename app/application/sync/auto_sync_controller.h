#pragma once

#include "application/sync/auto_sync_preferences_store.h"
#include "application/sync/cloud_sync_services.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace velorin {

class AsyncEvent;
class Clock;
class TimerHandle;
class TimerSource;

enum class AutoSyncStatus {
    disabled,
    idle,
    waiting,
    syncing,
    synced,
    localPending,
    deferred,
    conflict,
    needsSetup,
    unavailable,
    authentication,
    failed,
};

// The automatic-sync scheduler of one account space, in the foreground only, on the intervals of
// timings.h: a run a debounce after the last local change (at most the maximum wait after the
// first), a check every period, a follow-up after a run that left local changes or was deferred,
// retries after each retry wait in turn (the last one again for every further failure), and no
// runs after an outcome that needs the user (conflict, first sync missing, service unavailable,
// sign-in) until a manual sync, "立即检查" or switching it on again.
class AutoSyncController final : public AutoSyncControl {
    Q_OBJECT
public:
    AutoSyncController(std::unique_ptr<AutoSyncPreferencesStore> preferences, AutoSyncRun run, TimerSource& timers,
                       Clock& clock);
    ~AutoSyncController() override;

    QCoro::Task<> initialize() override;
    void setForeground(bool foreground) override;
    void requestCheck() override;
    void localChanged() override;
    void manualSyncCompleted() override;
    QCoro::Task<bool> setEnabled(bool enabled) override;
    void syncNow() override;
    // The same, waiting for the run it starts.
    QCoro::Task<> syncNowAndWait();
    bool allowedToRun() const override;
    void dispose() override;

    bool enabled() const { return enabled_; }
    bool loaded() const { return loaded_; }
    bool running() const { return running_; }
    bool blocked() const { return blocked_; }
    AutoSyncStatus status() const { return status_; }
    int failureCount() const { return failureCount_; }
    const std::optional<qint64>& retryAt() const { return retryAt_; }
    const std::optional<qint64>& lastSyncedAt() const { return lastSyncedAt_; }
    bool preferencesFailed() const { return preferencesFailed_; }
    int writeCount() const { return writeCount_; }
    const std::optional<QString>& preferencesMessage() const { return preferencesMessage_; }
    const std::optional<QString>& runMessage() const { return runMessage_; }
    // The panel's sentence.
    QString message() const;

private:
    bool canSchedule() const { return allowedToRun() && !blocked_; }
    void readPreferences();
    void makeReady();
    void ensurePeriodic();
    void pump();
    void queueFollowUp();
    // Lifts a block and forgets earlier failures and their retry wait.
    void clearFailures();
    void cancelTimers();
    void notify();
    static QCoro::Task<> perform(QPointer<AutoSyncController> self, quint64 epoch, std::shared_ptr<AsyncEvent> done);

    std::unique_ptr<AutoSyncPreferencesStore> preferences_;
    AutoSyncRun run_;
    TimerSource& timers_;
    Clock& clock_;

    bool enabled_ = false;
    bool foreground_ = false;
    bool disposed_ = false;
    bool loaded_ = false;
    bool initializing_ = false;
    bool running_ = false;
    bool blocked_ = false;
    bool requested_ = false;
    bool ready_ = false;
    bool preferencesFailed_ = false;
    int writeCount_ = 0;
    quint64 runEpoch_ = 0;
    int failureCount_ = 0;
    AutoSyncStatus status_ = AutoSyncStatus::idle;
    std::optional<QString> preferencesMessage_;
    std::optional<QString> runMessage_;
    std::optional<qint64> retryAt_;
    std::optional<qint64> lastSyncedAt_;
    std::unique_ptr<TimerHandle> periodic_;
    std::unique_ptr<TimerHandle> debounce_;
    std::unique_ptr<TimerHandle> maxWait_;
    std::unique_ptr<TimerHandle> retry_;
    std::shared_ptr<AsyncEvent> currentRun_;
};

} // namespace velorin
