#pragma once

#include "platform/thread_handover.h"

#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace velorin {

// Which of the two to use. Work that touches something its owner lets go of (a database file
// through a connection of its own, the owner's members) runs as one of the owner's WorkerJobs,
// whose settle() the owner awaits before it lets go: a space closes or gives up its database only
// once no worker of it reads or writes the file. Work that touches only values it holds itself
// (copies of datasets, a merge plan, a comparison, an encoding) runs through runOnWorker: nothing
// it touches can go away, and the caller only checks, once the answer is back, that it is still
// alive and still wants it.

// Runs work on the shared thread pool and resumes the caller on its own thread once it is done,
// with the exception work threw, if any. Whatever work touches must stay alive until then.
QCoro::Task<> runOffUiThread(std::function<void()> work);

// The same for work that answers a value.
template <typename T>
QCoro::Task<T> runOnWorker(std::function<T()> work)
{
    auto answer = std::make_shared<std::optional<T>>();
    auto running = runOffUiThread([answer, work = std::move(work)] { answer->emplace(work()); });
    co_await running;
    co_return std::move(**answer);
}

// Runs release on the thread pool when called on the application's thread, else at once: freeing
// the dataset or the merge plan of a whole space would keep the window from answering for tens of
// milliseconds. What release frees must be referenced by nothing else.
void releaseOffUiThread(std::function<void()> release);

// A shared pointer whose object, once no owner is left, is deleted through releaseOffUiThread.
template <typename T>
std::shared_ptr<T> releasedOffUiThread(std::unique_ptr<T> object)
{
    return std::shared_ptr<T>(object.release(), [](T* freed) { releaseOffUiThread([freed] { delete freed; }); });
}

// The work one owner hands to the thread pool, so that the owner can wait until none of it runs
// any more before it lets go of what the work reads (its files). Work gets a stop flag it checks
// between its steps; stop() raises it. UI thread only, but for the work itself.
class WorkerJobs {
public:
    using StopFlag = std::shared_ptr<const std::atomic<bool>>;

    WorkerJobs();
    ~WorkerJobs();
    WorkerJobs(const WorkerJobs&) = delete;
    WorkerJobs& operator=(const WorkerJobs&) = delete;

    template <typename T>
    QCoro::Task<T> run(std::function<T(const std::atomic<bool>& stop)> work)
    {
        auto answer = std::make_shared<std::optional<T>>();
        auto running = runJob([answer, work = std::move(work)](const std::atomic<bool>& stop) {
            answer->emplace(work(stop));
        });
        co_await running;
        co_return std::move(**answer);
    }

    // Work that is running or about to.
    int running() const;
    bool stopped() const;
    // Later work sees its flag raised at once; running work sees it at its next check.
    void stop();
    // Completes once no work runs (at once when none does).
    QCoro::Task<> settle();

    struct State;

private:
    QCoro::Task<> runJob(std::function<void(const std::atomic<bool>& stop)> work);

    std::shared_ptr<State> state_;
};

} // namespace velorin
