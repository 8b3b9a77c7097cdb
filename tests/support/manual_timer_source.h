#pragma once

#include "platform/timer_source.h"

#include <QList>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>

namespace velorin::test {

// Timers in virtual time: nothing fires until the test advances the clock, so a 30-second
// rule is tested in microseconds.
class ManualTimerSource final : public TimerSource {
public:
    ManualTimerSource();
    ~ManualTimerSource() override;

    std::unique_ptr<TimerHandle> start(std::chrono::milliseconds interval, bool repeating,
                                       std::function<void()> onTimeout) override;

    // Moves virtual time forward, firing every timer that falls due, in order.
    void advance(std::chrono::milliseconds step);
    // Number of live timers of that interval.
    int active(std::chrono::milliseconds interval) const;
    qint64 now() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace velorin::test
