#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace velorin::agent {

// Wakes the agent at an absolute instant of the wall clock, and also whenever the wall clock
// jumps (set by hand, corrected, or moved on by a resume from sleep), so that the agent can look
// at its queue again. Tests use a manual one.
class WakeTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Replaces any earlier instant (ms since the Unix epoch, UTC).
    virtual void arm(qint64 instant) = 0;
    virtual void disarm() = 0;

Q_SIGNALS:
    void woke();
};

// A CLOCK_REALTIME timerfd with an absolute expiry that is cancelled when the clock is set:
// it fires at the wall-clock instant even across a suspend, and reports clock changes.
class TimerfdWakeTimer final : public WakeTimer {
    Q_OBJECT
public:
    explicit TimerfdWakeTimer(QObject* parent = nullptr);
    ~TimerfdWakeTimer() override;

    bool valid() const { return fd_ >= 0; }
    void arm(qint64 instant) override;
    void disarm() override;

private:
    void readable();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace velorin::agent
