#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

namespace velorin {

class TimerSource;
class WorkspaceBundle;

// Waits until no controller of an open space is saving, backing up or syncing, so that a switch,
// a cloud operation or the end of the run never cuts a write short; gives up after
// timings::kSpaceIdleLimit.
class SpaceIdleWait {
public:
    // The timer source must outlive the wait.
    explicit SpaceIdleWait(TimerSource& timers) : timers_(timers) {}

    // Throws a state error with stillBusyText() when the space is still working after the limit.
    QCoro::Task<> wait(std::shared_ptr<WorkspaceBundle> bundle);

    static QString stillBusyText();

private:
    TimerSource& timers_;
};

} // namespace velorin
