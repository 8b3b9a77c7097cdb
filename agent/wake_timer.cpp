/*
 * Turns a kernel timer descriptor into the woke() signal. arm() programs an absolute expiry, the
 * socket notifier reports the descriptor as readable on the event loop, and readable() drains it
 * before emitting. If creation fails, the descriptor stays -1 and arm() and disarm() do nothing.
 */
#include "wake_timer.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>

namespace velorin::agent {

namespace {
Q_LOGGING_CATEGORY(lcWake, "velorin.agent")
}

TimerfdWakeTimer::TimerfdWakeTimer(QObject* parent) : WakeTimer(parent)
{
    fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) {
        qCWarning(lcWake, "Creating the wake timer failed (errno %d).", errno);
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readable(); });
}

TimerfdWakeTimer::~TimerfdWakeTimer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void TimerfdWakeTimer::arm(qint64 instant)
{
    if (fd_ < 0)
        return;
    itimerspec spec{};
    // An instant at or before the epoch would disarm the timer; the first nanosecond is as late.
    const qint64 at = std::max<qint64>(instant, 0);
    // Splits milliseconds into seconds and nanoseconds: 1500 becomes 1 s and 500000000 ns.
    spec.it_value.tv_sec = time_t(at / 1000);
    spec.it_value.tv_nsec = long((at % 1000) * 1000000);
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1;
    if (::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) != 0)
        qCWarning(lcWake, "Arming the wake timer failed (errno %d).", errno);
}

void TimerfdWakeTimer::disarm()
{
    if (fd_ < 0)
        return;
    // An all-zero expiry is how timerfd_settime stops a timer.
    itimerspec spec{};
    ::timerfd_settime(fd_, 0, &spec, nullptr);
}

void TimerfdWakeTimer::readable()
{
    quint64 expirations = 0;
    // Reading resets the readiness; without it the notifier would keep firing for the same expiry.
    const ssize_t got = ::read(fd_, &expirations, sizeof(expirations));
    // ECANCELED: the wall clock was set; the agent looks again and arms anew.
    if (got < 0 && errno == EAGAIN)
        return;
    Q_EMIT woke();
}

} // namespace velorin::agent
