#include "platform/detached.h"

#include "platform/errors.h"

#include <QLoggingCategory>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcDetached, "velorin.async")

void logFailure(const char* operation, std::exception_ptr error)
{
    qCWarning(lcDetached, "%s failed (%s).", operation, errorTypeName(error));
}

template <typename T>
QCoro::Task<> run(QCoro::Task<T> task, const char* operation)
{
    try {
        co_await task;
    } catch (...) {
        logFailure(operation, std::current_exception());
    }
}

} // namespace

void startDetached(QCoro::Task<> task, const char* operation)
{
    // The wrapper runs eagerly; dropping its handle leaves it to finish on its own.
    auto wrapper = run(std::move(task), operation);
    Q_UNUSED(wrapper);
}

void startDetached(QCoro::Task<bool> task, const char* operation)
{
    auto wrapper = run(std::move(task), operation);
    Q_UNUSED(wrapper);
}

} // namespace velorin
