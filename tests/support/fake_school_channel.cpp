/*
 * Answers the course channel in place of the host, under the test's control. Each fetch suspends
 * in the handle coroutine until State::finish wakes it, called by answer, fail, a matching cancel,
 * a newer fetch or the destructor. The installed handler and every running call share ownership of
 * the state, so a suspended call does not depend on this object being alive.
 */
#include "support/fake_school_channel.h"

#include "platform/async_event.h"

#include <exception>
#include <optional>
#include <utility>

namespace velorin::test {

struct FakeSchoolChannel::State {
    struct Open {
        QString requestId;
        std::shared_ptr<AsyncEvent> done;
        std::shared_ptr<QVariant> result;
    };

    QList<Call> calls;
    // At most one fetch is open; finish() empties this slot.
    std::optional<Open> open;

    // Finishes the open fetch with the value, or with the error when one is given.
    bool finish(const QVariant& value, std::exception_ptr error = nullptr)
    {
        if (!open)
            return false;
        // The slot is emptied before the event fires, so code that the event wakes finds no open
        // fetch and may start another. The result is stored first because the waiter reads it on
        // waking.
        const Open finished = *std::exchange(open, std::nullopt);
        *finished.result = value;
        if (error)
            finished.done->fail(error);
        else
            finished.done->set();
        return true;
    }
};

FakeSchoolChannel::FakeSchoolChannel() : state_(std::make_shared<State>())
{
    MethodChannelRegistry::instance().install(channels::ovuCourses,
                                              [state = state_](QString method, QVariant arguments) {
                                                  return handle(state, std::move(method), std::move(arguments));
                                              });
}

FakeSchoolChannel::~FakeSchoolChannel()
{
    // Removing the handler first keeps new fetches out; the one still waiting is then answered
    // null instead of staying suspended.
    MethodChannelRegistry::instance().remove(channels::ovuCourses);
    state_->finish(QVariant());
}

QCoro::Task<QVariant> FakeSchoolChannel::handle(std::shared_ptr<State> state, QString method, QVariant arguments)
{
    const QVariantMap map = arguments.toMap();
    state->calls.append({method, map});
    const QString requestId = map.value(QStringLiteral("requestId")).toString();
    if (method == QLatin1String("cancel")) {
        // A cancel that names another request changes nothing: with "b" open, cancelling "a"
        // leaves "b" waiting.
        if (state->open && state->open->requestId == requestId)
            state->finish(QVariant());
        co_return QVariant();
    }
    if (method != QLatin1String("fetch"))
        throw PlatformError(QString::fromLatin1(kNotImplementedCode), QStringLiteral("unknown method"));
    // The newer request replaces the open one.
    state->finish(QVariant());
    State::Open open{requestId, std::make_shared<AsyncEvent>(), std::make_shared<QVariant>()};
    // The local copy shares the event and the result with the slot, so this call can still reach
    // both after finish() has emptied the slot.
    state->open = open;
    auto waiting = AsyncEvent::wait(open.done);
    co_await waiting;
    co_return *open.result;
}

QList<FakeSchoolChannel::Call> FakeSchoolChannel::calls() const { return state_->calls; }

QList<FakeSchoolChannel::Call> FakeSchoolChannel::calls(const QString& method) const
{
    QList<Call> result;
    for (const Call& call : state_->calls) {
        if (call.method == method)
            result.append(call);
    }
    return result;
}

bool FakeSchoolChannel::open() const { return state_->open.has_value(); }

QString FakeSchoolChannel::openRequestId() const { return state_->open ? state_->open->requestId : QString(); }

bool FakeSchoolChannel::answer(const QVariant& result) { return state_->finish(result); }

bool FakeSchoolChannel::fail(const PlatformError& error) { return state_->finish(QVariant(), std::make_exception_ptr(error)); }

} // namespace velorin::test
