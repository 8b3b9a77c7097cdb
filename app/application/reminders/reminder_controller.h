#pragma once

#include "domain/reminders/reminder_engine.h"
#include "domain/reminders/reminder_reconcile.h"
#include "models/reminders/reminder_candidate.h"
#include "models/reminders/reminder_permission.h"
#include "models/reminders/reminder_settings.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace velorin {

class AcademicController;
class AsyncEvent;
class Clock;
class DeviceZone;
class PersonalScheduleController;
class ReminderGateway;
class ReminderRepository;
class TaskController;
class TimerHandle;
class TimerSource;

// The reminders of one open data space: holds the settings and the last known permission, runs
// reconcile passes one at a time whenever something relevant changes, publishes what the last
// pass confirmed in the system queue, and can be suspended around operations that replace or
// clear the space's data. UI thread only; changed() is emitted on every state change and never
// after dispose.
class ReminderController : public QObject {
    Q_OBJECT
public:
    // Reminders the system queue is assumed to keep until it shows it keeps fewer.
    static constexpr int kFullCapacity = 60;

    // Everything given must outlive the controller; it listens to the three source controllers.
    ReminderController(AcademicController& academic, ReminderGateway& gateway, PersonalScheduleController& personal,
                       ReminderRepository& repository, TaskController& tasks, const Clock& clock,
                       const DeviceZone& deviceZone, TimerSource& timers, QObject* parent = nullptr);
    ~ReminderController() override;

    // Published state.
    const ReminderSettings& settings() const { return settings_; }
    const ReminderPermission& permission() const { return permission_; }
    bool loaded() const { return loaded_; }
    const std::optional<QString>& message() const { return message_; }
    int registeredCount() const { return registeredCount_; }
    int remainingCount() const { return remainingCount_; }
    int capacity() const { return capacity_; }
    const std::map<ReminderGroup, int>& registeredByGroup() const { return registeredByGroup_; }
    const std::map<ReminderGroup, ReminderCandidate>& nextByGroup() const { return nextByGroup_; }
    const std::optional<qint64>& coverageUntil() const { return coverageUntil_; }
    const std::optional<qint64>& lastCheckedAt() const { return lastCheckedAt_; }
    const QList<ReminderGroup>& unreadyGroups() const { return unreadyGroups_; }
    const std::optional<qint64>& testWindowUntil() const { return testWindowUntil_; }

    // A load, save, user action, pass or suspension runs.
    bool busy() const;
    bool queueCapacityLimited() const { return capacity_ < kFullCapacity; }
    bool disposed() const { return disposed_; }
    bool suspended() const { return suspended_; }

    // Reads the settings and prepares the gateway, then refreshes.
    QCoro::Task<> load();
    // Asks for a reconcile pass and completes when the pass it joined or started has finished;
    // recheckCapacity first assumes the full capacity again.
    QCoro::Task<> refresh(bool recheckCapacity = false);
    // Suspends reminder work and removes every notification of the program from the system
    // queue, verified; fails (StateError) when that cannot be verified.
    QCoro::Task<> suspendAndClearForSpaceSwitch();
    // Suspends reminder work without touching the system queue.
    QCoro::Task<> suspendForCloudApply();
    // Ends a suspension and refreshes (or loads); StateError while the suspension still runs.
    void resumeAfterFailedSpaceSwitch();
    void dispose();

    // The settings screen's actions; each answers whether it achieved its end.
    QCoro::Task<bool> saveSettings(ReminderSettings settings);
    QCoro::Task<bool> requestPermission();
    QCoro::Task<bool> openSettings();
    QCoro::Task<bool> testNotification();

Q_SIGNALS:
    void changed();

private:
    using Self = QPointer<ReminderController>;

    void notify();
    bool fail(const QString& text);
    void logFailure(const char* operation, std::exception_ptr failure) const;
    bool stale(quint64 generation) const;
    static bool live(const Self& self, quint64 generation) { return self && !self->stale(generation); }
    QCoro::Task<> initializeGateway();
    QCoro::Task<> drain();
    void sourcesChanged();
    void clearRefillTimer();
    void clearPublishedCounts();
    void finishAction();
    // One action of the settings screen on the gateway: busy while it runs; body runs once the
    // gateway is ready unless the controller was disposed or suspended meanwhile; a failure is
    // logged under operation and shown as its own sentence or failedText; the schedule is
    // refreshed afterwards.
    using ActionBody = QCoro::Task<bool> (ReminderController::*)(Self);
    QCoro::Task<bool> runAction(const char* operation, QString failedText, bool keepMessage, ActionBody body);
    QCoro::Task<bool> askPermission(Self self);
    QCoro::Task<bool> openSystemSettings(Self self);
    QCoro::Task<bool> sendTest(Self self);

    QCoro::Task<> suspend(bool clear);
    QCoro::Task<> finishSuspension(std::shared_ptr<AsyncEvent> suspension);
    QCoro::Task<> clearSystemQueue();

    // The reconcile pass and its steps.
    struct Pass;
    QCoro::Task<> reconcile(quint64 generation);
    QList<ReminderGroup> unreadySources() const;
    QList<ReminderCandidate> buildCandidates(const QList<ReminderGroup>& unready, qint64 now) const;
    void publishUnsupported();
    QCoro::Task<bool> cancelUnwanted(Pass& pass);
    QCoro::Task<bool> scheduleWanted(Pass& pass, bool compare);
    QCoro::Task<bool> readBack(Pass& pass);
    QCoro::Task<bool> settle(Pass& pass);
    QCoro::Task<bool> probeCapacity(Pass& pass);
    void publishCount(const Pass& pass);
    void armRefillTimer(const QList<qint64>& registeredTimes);
    QCoro::Task<> delay(std::chrono::milliseconds interval);

    QPointer<AcademicController> academic_;
    ReminderGateway& gateway_;
    QPointer<PersonalScheduleController> personal_;
    ReminderRepository& repository_;
    QPointer<TaskController> tasks_;
    const Clock& clock_;
    TimerSource& timers_;
    ReminderEngine engine_;

    ReminderSettings settings_;
    ReminderPermission permission_ = ReminderPermission::unsupported();
    bool loaded_ = false;
    std::optional<QString> message_;
    int registeredCount_ = 0;
    int remainingCount_ = 0;
    int capacity_ = kFullCapacity;
    std::map<ReminderGroup, int> registeredByGroup_;
    std::map<ReminderGroup, ReminderCandidate> nextByGroup_;
    std::optional<qint64> coverageUntil_;
    std::optional<qint64> lastCheckedAt_;
    QList<ReminderGroup> unreadyGroups_;
    std::optional<qint64> testWindowUntil_;

    bool disposed_ = false;
    bool loading_ = false;
    bool saving_ = false;
    bool acting_ = false;
    bool dirty_ = false;
    bool suspended_ = false;
    quint64 generation_ = 0;
    std::shared_ptr<AsyncEvent> pass_;
    std::shared_ptr<AsyncEvent> idleWaiter_;
    std::shared_ptr<AsyncEvent> suspension_;
    bool clearRequested_ = false;
    std::shared_ptr<AsyncEvent> gatewayReady_;
    std::unique_ptr<TimerHandle> refillTimer_;
    // Tells a refill timer's late callback from the current timer's.
    quint64 refillSerial_ = 0;
    QList<QMetaObject::Connection> sourceConnections_;
};

} // namespace velorin
