#pragma once

#include "platform/async_event.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

// One chain of secure-store operations per item key for the whole program: an operation starts
// when the one queued before it for the key has ended, whether that succeeded or failed, and its
// own failure goes to its caller only. UI thread only.
class SecureItemQueue {
public:
    template <typename T>
    static QCoro::Task<T> run(QString key, std::function<QCoro::Task<T>()> operation)
    {
        std::shared_ptr<AsyncEvent> before = tails().value(key);
        auto mine = std::make_shared<AsyncEvent>();
        tails().insert(key, mine);
        if (before)
            co_await AsyncEvent::wait(before);
        std::exception_ptr failure;
        std::optional<T> value;
        try {
            auto task = operation();
            value.emplace(co_await task);
        } catch (...) {
            failure = std::current_exception();
        }
        release(key, mine);
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*value);
    }

    static QCoro::Task<> runVoid(QString key, std::function<QCoro::Task<>()> operation);

    // Keys with an operation queued or running.
    static qsizetype busyKeys() { return tails().size(); }

private:
    static QHash<QString, std::shared_ptr<AsyncEvent>>& tails();
    static void release(const QString& key, const std::shared_ptr<AsyncEvent>& mine);
};

} // namespace velorin
