/*
 * Implements the timer source over QTimer: each start returns a handle that owns its timer, so
 * dropping the handle stops the timer and its callback.
 */
#include "platform/timer_source.h"

#include <QTimer>

namespace velorin {

namespace {

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(std::chrono::milliseconds interval, bool repeating, std::function<void()> onTimeout)
    {
        timer_.setSingleShot(!repeating);
        timer_.setInterval(interval);
        // The timer is its own context object, so the callback runs in the thread the timer lives
        // in, and the connection ends with it.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(onTimeout));
        timer_.start();
    }

private:
    QTimer timer_;
};

class QtTimerSource final : public TimerSource {
public:
    std::unique_ptr<TimerHandle> start(std::chrono::milliseconds interval, bool repeating,
                                       std::function<void()> onTimeout) override
    {
        return std::make_unique<QtTimerHandle>(interval, repeating, std::move(onTimeout));
    }
};

} // namespace

TimerSource& TimerSource::system()
{
    static QtTimerSource source;
    return source;
}

} // namespace velorin
