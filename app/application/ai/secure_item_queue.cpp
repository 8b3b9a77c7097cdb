/*
 * Keeps the per-key chain ends that make secure-store operations on one key run one after another,
 * and lets operations without a value use the same chain.
 */
#include "application/ai/secure_item_queue.h"

namespace velorin {

QHash<QString, std::shared_ptr<AsyncEvent>>& SecureItemQueue::tails()
{
    static QHash<QString, std::shared_ptr<AsyncEvent>> queues;
    return queues;
}

void SecureItemQueue::release(const QString& key, const std::shared_ptr<AsyncEvent>& mine)
{
    mine->set();
    // A later operation may already be the tail; removing it would let the next caller start
    // without waiting.
    if (tails().value(key) == mine)
        tails().remove(key);
}

QCoro::Task<> SecureItemQueue::runVoid(QString key, std::function<QCoro::Task<>()> operation)
{
    auto wrapped = [operation]() -> QCoro::Task<bool> {
        auto task = operation();
        co_await task;
        co_return true;
    };
    auto task = run<bool>(std::move(key), std::function<QCoro::Task<bool>()>(wrapped));
    co_await task;
}

} // namespace velorin
