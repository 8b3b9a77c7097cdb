/*
 * Wakes every waiter through one signal and hands each the stored error, if there is one.
 */
#include "platform/async_event.h"

#include <QCoroSignal>

namespace velorin {

void AsyncEvent::set()
{
    if (set_)
        return;
    set_ = true;
    Q_EMIT fired();
}

void AsyncEvent::fail(std::exception_ptr error)
{
    if (set_)
        return;
    // Stored before set(), because waiters read error_ once fired resumes them.
    error_ = std::move(error);
    set();
}

QCoro::Task<> AsyncEvent::wait(std::shared_ptr<AsyncEvent> event)
{
    if (!event->isSet()) {
        auto fired = qCoro(event.get(), &AsyncEvent::fired);
        co_await fired;
    }
    if (event->error_)
        std::rethrow_exception(event->error_);
}

} // namespace velorin
