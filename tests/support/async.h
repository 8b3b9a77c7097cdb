#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>

namespace velorin::test {

namespace detail {

struct AwaitState {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, AwaitState* state, std::optional<T>* result)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

inline QCoro::Task<> driveVoid(QCoro::Task<void> task, AwaitState* state)
{
    try {
        co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

} // namespace detail

// Runs a task to its end in a nested event loop and returns its value or rethrows its error.
// (QCoro::waitFor never returns when the task fails.)
template <typename T>
T await(QCoro::Task<T>&& task)
{
    detail::AwaitState state;
    std::optional<T> result;
    auto driver = detail::drive<T>(std::move(task), &state, &result);
    if (!state.done)
        state.loop.exec();
    if (state.error)
        std::rethrow_exception(state.error);
    return std::move(*result);
}

inline void await(QCoro::Task<void>&& task)
{
    detail::AwaitState state;
    auto driver = detail::driveVoid(std::move(task), &state);
    if (!state.done)
        state.loop.exec();
    if (state.error)
        std::rethrow_exception(state.error);
}

} // namespace velorin::test
