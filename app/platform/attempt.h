#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace velorin {

// How an awaited step ended: its value, or what it threw.
template <typename T>
struct Attempt {
    std::optional<T> value;
    std::exception_ptr failure;
};

// How an awaited step without a value ended: null, or what it threw.
template <>
struct Attempt<void> {
    std::exception_ptr failure;
};

namespace detail {
template <typename Step>
using StepValue = typename std::invoke_result_t<Step&>::value_type;
} // namespace detail

// Starts a step (a callable that returns a task) and awaits it, catching whatever the call or the
// task throws. For a coroutine whose object may go while it waits: it checks its guard first and
// looks at the outcome only then.
//
//     auto closing = attempt([&] { return files_.close(); });
//     const Attempt<void> closed = co_await closing;
//     if (!self)
//         co_return;
template <typename Step>
    requires std::is_void_v<detail::StepValue<Step>>
QCoro::Task<Attempt<void>> attempt(Step step)
{
    Attempt<void> outcome;
    try {
        auto running = step();
        co_await running;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

template <typename Step>
    requires(!std::is_void_v<detail::StepValue<Step>>)
QCoro::Task<Attempt<detail::StepValue<Step>>> attempt(Step step)
{
    Attempt<detail::StepValue<Step>> outcome;
    try {
        auto running = step();
        outcome.value.emplace(co_await running);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// Whether a failure is an error of this type.
template <typename Error>
bool failedWith(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const Error&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace velorin
