/*
 * Keeps timers in a map ordered by id and fires them from advance(), which jumps the clock from
 * one due time to the next. The source and its handles share the state: a handle holds it weakly
 * and erases its timer when destroyed, so it may outlive the source.
 */
#include "support/manual_timer_source.h"

#include <map>

namespace velorin::test {

struct ManualTimerSource::State {
    struct Timer {
        qint64 due;
        qint64 interval;
        bool repeating;
        std::function<void()> onTimeout;
    };
    qint64 now = 0;
    quint64 nextId = 1;
    std::map<quint64, Timer> timers;
};

namespace {

class ManualHandle final : public TimerHandle {
public:
    ManualHandle(std::weak_ptr<ManualTimerSource::State> state, quint64 id) : state_(std::move(state)), id_(id) {}
    ~ManualHandle() override
    {
        if (auto state = state_.lock())
            state->timers.erase(id_);
    }

private:
    std::weak_ptr<ManualTimerSource::State> state_;
    quint64 id_;
};

} // namespace

ManualTimerSource::ManualTimerSource() : state_(std::make_shared<State>()) {}

ManualTimerSource::~ManualTimerSource() = default;

std::unique_ptr<TimerHandle> ManualTimerSource::start(std::chrono::milliseconds interval, bool repeating,
                                                      std::function<void()> onTimeout)
{
    const quint64 id = state_->nextId++;
    state_->timers.emplace(id, State::Timer{state_->now + interval.count(), qint64(interval.count()), repeating,
                                            std::move(onTimeout)});
    return std::make_unique<ManualHandle>(state_, id);
}

void ManualTimerSource::advance(std::chrono::milliseconds step)
{
    // With a repeating 10 ms timer started at 0, advance(25) fires at 10 and 20, leaves the clock
    // at 25 and the timer due at 30.
    const qint64 target = state_->now + step.count();
    for (;;) {
        auto next = state_->timers.end();
        for (auto it = state_->timers.begin(); it != state_->timers.end(); ++it) {
            // The strict comparison lets the lower id, the timer started earlier, go first when
            // two are due together.
            if (it->second.due <= target && (next == state_->timers.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == state_->timers.end())
            break;
        // Set before the callback, so that a timer started in it counts from this moment and may
        // still fire within the same step.
        state_->now = next->second.due;
        // The callback may cancel or start timers, this one included.
        std::function<void()> callback = next->second.onTimeout;
        // The next due time is set before the callback, since the callback may erase this entry.
        // At least 1 ms is added, or a zero interval would never let the loop end.
        if (next->second.repeating)
            next->second.due += std::max<qint64>(1, next->second.interval);
        else
            next->second.onTimeout = [] {}, next->second.due = std::numeric_limits<qint64>::max();
        callback();
    }
    state_->now = target;
}

int ManualTimerSource::active(std::chrono::milliseconds interval) const
{
    int count = 0;
    for (const auto& [id, timer] : state_->timers) {
        // A one-shot that has fired stays in the map until its handle goes, marked by the largest
        // due time, and is not counted.
        if (timer.interval == interval.count() && timer.due != std::numeric_limits<qint64>::max())
            ++count;
    }
    return count;
}

qint64 ManualTimerSource::now() const { return state_->now; }

} // namespace velorin::test
