#pragma once

#include <QCoroTask>

namespace velorin::test {

// Runs a task to its end in a nested event loop and returns its value (or rethrows its error).
template <typename T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

inline void await(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

} // namespace velorin::test
