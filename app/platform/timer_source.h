#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace velorin {

// A running timer; destroying it cancels it.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
};

// Where the program's waits and periodic work get their timers (settle times, idle limits,
// refresh periods). Production uses Qt's timers; tests drive a manual source in virtual time.
class TimerSource {
public:
    virtual ~TimerSource() = default;

    // Calls onTimeout once after the interval, or every interval when repeating, until the
    // handle is destroyed. onTimeout runs on the UI thread.
    virtual std::unique_ptr<TimerHandle> start(std::chrono::milliseconds interval, bool repeating,
                                               std::function<void()> onTimeout) = 0;

    // Qt's timers; lives for the whole run.
    static TimerSource& system();
};

} // namespace velorin
