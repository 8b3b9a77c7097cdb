/*
 * Runs blocking work on Qt's thread pool and brings its end, or its exception, back to the
 * coroutine awaiting it. WorkerJobs adds a shared state with a stop flag, a count of running jobs
 * and an event for the last one's end. The work in the pool reads only the flag, which is atomic;
 * the count and the event are handled around the await.
 */
#include "platform/worker.h"

#include "platform/async_event.h"
#include "platform/thread_handover.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace velorin {

QCoro::Task<> runOffUiThread(std::function<void()> work)
{
    handOverToThread();
    // The exception travels as the future's value, so the awaiting side rethrows the original one.
    QFuture<std::exception_ptr> running = QtConcurrent::run([work = std::move(work)]() -> std::exception_ptr {
        takeOverFromThread();
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        handOverToThread();
        return failure;
    });
    const std::exception_ptr failure = co_await running;
    takeOverFromThread();
    if (failure)
        std::rethrow_exception(failure);
}

void releaseOffUiThread(std::function<void()> release)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && !QCoreApplication::closingDown()) {
        handOverToThread();
        QThreadPool::globalInstance()->start([release = std::move(release)] {
            takeOverFromThread();
            release();
        });
        return;
    }
    release();
}

struct WorkerJobs::State {
    std::atomic<bool> stopped{false};
    int running = 0;
    // Set when the last running job ends; a new one replaces it.
    std::shared_ptr<AsyncEvent> idle;
};

WorkerJobs::WorkerJobs() : state_(std::make_shared<State>()) {}

// Asks running jobs to stop but does not wait for them; settle() does that.
WorkerJobs::~WorkerJobs() { state_->stopped = true; }

int WorkerJobs::running() const { return state_->running; }

void WorkerJobs::stop() { state_->stopped = true; }

bool WorkerJobs::stopped() const { return state_->stopped; }

QCoro::Task<> WorkerJobs::runJob(std::function<void(const std::atomic<bool>& stop)> work)
{
    // The job holds the state, so the flag it reads outlives an owner that went meanwhile.
    const std::shared_ptr<State> state = state_;
    // Overlapping jobs share one event: when the first of two ends, the count goes from 2 to 1 and
    // nothing is set.
    if (state->running++ == 0)
        state->idle = std::make_shared<AsyncEvent>();
    // Held back until the count is lowered; otherwise a failed job would leave settle() waiting
    // forever.
    std::exception_ptr failure;
    try {
        auto running = runOffUiThread([state, work = std::move(work)] { work(state->stopped); });
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (--state->running == 0)
        state->idle->set();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> WorkerJobs::settle()
{
    const std::shared_ptr<State> state = state_;
    // Checked again after each wake, as a new job with a new event may have started meanwhile.
    while (state->running > 0) {
        const std::shared_ptr<AsyncEvent> idle = state->idle;
        auto waiting = AsyncEvent::wait(idle);
        co_await waiting;
    }
}

} // namespace velorin
