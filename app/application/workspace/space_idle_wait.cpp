/*
 * Waits on the controllers' change signals instead of polling: each signal asks the bundle again
 * whether it is working, and either an idle answer or the time limit sets the shared event.
 */
#include "application/workspace/space_idle_wait.h"

#include "application/workspace/workspace_bundle.h"
#include "models/common/timings.h"
#include "platform/async_event.h"
#include "platform/errors.h"
#include "platform/timer_source.h"

namespace velorin {

QString SpaceIdleWait::stillBusyText()
{
    return QStringLiteral("仍有保存或备份操作正在进行，请完成后再切换空间。");
}

QCoro::Task<> SpaceIdleWait::wait(std::shared_ptr<WorkspaceBundle> bundle)
{
    if (!bundle->working())
        co_return;
    auto event = std::make_shared<AsyncEvent>();
    auto timedOut = std::make_shared<bool>(false);
    // Owns the connections, which end with this coroutine; the bundle parameter outlives it, so
    // the raw pointer in the slots stays valid.
    QObject listeners;
    WorkspaceBundle* watched = bundle.get();
    for (SpaceController* controller : bundle->waitedControllers()) {
        QObject::connect(controller, &SpaceController::changed, &listeners, [watched, event] {
            if (!watched->working())
                event->set();
        });
    }
    if (!bundle->working())
        co_return;
    // Both outcomes set the same event, so timedOut tells them apart.
    std::unique_ptr<TimerHandle> limit = timers_.start(timings::kSpaceIdleLimit, false, [event, timedOut] {
        *timedOut = true;
        event->set();
    });
    auto waiting = AsyncEvent::wait(event);
    co_await waiting;
    if (*timedOut)
        throw StateError(stillBusyText());
}

} // namespace velorin
