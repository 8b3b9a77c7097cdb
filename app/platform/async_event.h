#pragma once

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <memory>

namespace velorin {

// A one-shot event that coroutines can wait for: set once, with or without an error. Every
// waiter holds the event, so it outlives them all; a waiter resumes from the event loop.
class AsyncEvent : public QObject {
    Q_OBJECT
public:
    AsyncEvent() = default;

    bool isSet() const { return set_; }
    // Later calls after the first are ignored.
    void set();
    void fail(std::exception_ptr error);

    // Completes once the event is set (at once when it already is); rethrows its error.
    static QCoro::Task<> wait(std::shared_ptr<AsyncEvent> event);

Q_SIGNALS:
    void fired();

private:
    bool set_ = false;
    std::exception_ptr error_;
};

} // namespace velorin
