/*
 * Supplies the shared pieces of the relay tests: JSON bodies as a relay would send them,
 * ready-made quota and result values, predictable ids, timers without real delay, and a gateway
 * that lives in memory. A test queues answers in FakeRelay, runs the code under test and then
 * reads back what was recorded. SequentialUuids and RecordingTimerSource do the same for ids and
 * polling intervals, so a run depends neither on chance nor on real waiting. An answer is used up
 * by whichever submit or look-up comes next, so the order of queueing must match the order of
 * calls.
 */
#pragma once

#include "application/ai/sponsored_ai_gateway.h"
#include "domain/ai/sponsored_ai_pending.h"
#include "platform/timer_source.h"
#include "platform/async_event.h"
#include "platform/id_source.h"
#include "platform/json_value.h"

#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <variant>

namespace velorin::test {

inline const QString kRequestId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
// The counts add up: 10 granted are 3 used, 0 reserved and 7 remaining.
inline const QString kQuota = QStringLiteral(R"({"enabled":true,"granted":10,"used":3,"reserved":0,"remaining":7})");
inline const QString kClarifyProposal = QStringLiteral(R"({"kind":"clarify","message":"请补充具体几点截止。","task":null})");

// A relay result object.
inline QByteArray relayResult(const QString& status, const QString& extra = QString(),
                              const QString& id = kRequestId, const QString& quota = kQuota)
{
    // The quota and extra parts go in as raw JSON, so extra must bring its own leading comma. All
    // values are filled in by one arg() call, so a percent sign inside one of them is not taken
    // for a placeholder.
    return QStringLiteral(R"({"request_id":"%1","status":"%2","quota":%3%4})").arg(id, status, quota, extra).toUtf8();
}

// UUID v4 ids in call order.
class SequentialUuids final : public IdSource {
public:
    QString newId() override
    {
        ++count;
        // The counter is padded with zeros to 12 decimal digits, so the first id ends in
        // 000000000001. The fixed 4 and 8 keep the version and variant digits valid.
        return QStringLiteral("00000000-0000-4000-8000-%1").arg(count, 12, 10, QLatin1Char('0'));
    }
    int count = 0;
};

inline QCoro::Task<> waitMs(int ms)
{
    auto event = std::make_shared<AsyncEvent>();
    // The lambda shares ownership of the event, so the event lives at least until the timer has
    // fired.
    QTimer::singleShot(ms, event.get(), [event] { event->set(); });
    co_await AsyncEvent::wait(event);
}

// Fires every timer on the next turn of the event loop and remembers the intervals asked for,
// so that the 2 s polling runs in no time.
class RecordingTimerSource final : public TimerSource {
public:
    std::unique_ptr<TimerHandle> start(std::chrono::milliseconds interval, bool, std::function<void()> onTimeout) override
    {
        intervals.append(interval);
        auto handle = std::make_unique<Handle>();
        // The handle's own object is the timer's context: dropping the handle before the next turn
        // destroys it, and the callback then never runs. The repeat flag is ignored, so each start
        // fires at most once.
        QTimer::singleShot(0, handle->context.get(), std::move(onTimeout));
        return handle;
    }
    QList<std::chrono::milliseconds> intervals;

private:
    struct Handle : TimerHandle {
        std::unique_ptr<QObject> context = std::make_unique<QObject>();
    };
};

inline SponsoredAiQuota quota(qint64 remaining = 7, bool enabled = true)
{
    // Used is derived from a fixed grant of 10: the default of 7 remaining gives 3 used, matching
    // kQuota.
    return {10, 10 - remaining, 0, remaining, enabled};
}

inline SponsoredAiResult result(const QString& status, std::optional<QString> code = std::nullopt, const QString& id = QString())
{
    SponsoredAiResult r;
    r.requestId = id;
    r.status = status;
    r.quota = quota();
    r.code = std::move(code);
    // Only a succeeded result carries a proposal; the other statuses leave it empty.
    if (status == QLatin1String("succeeded")) {
        AiTaskProposal proposal;
        proposal.message = QStringLiteral("请补充。");
        r.proposal = proposal;
    }
    return r;
}

// The relay in memory: scripted answers in order, every call recorded.
class FakeRelay final : public SponsoredAiGateway {
public:
    using Answer = std::variant<SponsoredAiResult, QString>; // a result, or an error code

    QCoro::Task<SponsoredAiResult> submit(SponsoredAiPending pending, QString input) override
    {
        submits.append(pending);
        submittedInputs.append(input);
        // The hook runs after the call is recorded and before an answer is taken, so a test can
        // inspect state at the moment of sending.
        if (onSubmit)
            onSubmit();
        // An error code thrown by next() is held in the task and reaches whoever awaits it.
        co_return next(pending.id);
    }
    QCoro::Task<SponsoredAiResult> lookup(QString requestId) override
    {
        lookups.append(requestId);
        if (onLookup)
            onLookup();
        co_return next(requestId);
    }
    QCoro::Task<SponsoredAiQuota> quota() override
    {
        ++quotaReads;
        // The read is counted even when it fails, and a set quotaError wins over currentQuota.
        if (quotaError)
            throw SponsoredAiException(*quotaError);
        co_return currentQuota;
    }
    void cancel() override { ++cancels; }

    SponsoredAiResult next(const QString& id)
    {
        // With nothing queued the answer is pending, so a test that only needs polling to go on
        // can leave the queue empty.
        Answer answer = answers.empty() ? Answer(result(QStringLiteral("pending"))) : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (const QString* code = std::get_if<QString>(&answer))
            throw SponsoredAiException(*code);
        SponsoredAiResult r = std::get<SponsoredAiResult>(answer);
        // The id asked for replaces the scripted one, so queued results need no id of their own.
        r.requestId = id;
        return r;
    }

    std::deque<Answer> answers;
    QList<SponsoredAiPending> submits;
    QStringList submittedInputs;
    QStringList lookups;
    int quotaReads = 0;
    int cancels = 0;
    SponsoredAiQuota currentQuota{10, 3, 0, 7, true};
    std::optional<QString> quotaError;
    std::function<void()> onSubmit;
    std::function<void()> onLookup;
};

// A chat completion whose one choice carries the content.
inline QByteArray completion(const QString& content, const QString& reason = QStringLiteral("stop"),
                             const QString& extraMessage = QString())
{
    QString text;
    appendJsonString(text, content);
    // The content already has its quotes from appendJsonString, so its placeholder stands bare. As
    // in relayResult, the extra part needs a leading comma.
    return QStringLiteral(R"({"id":"x","choices":[{"index":0,"finish_reason":"%1","message":{"role":"assistant","content":%2%3}}]})")
        .arg(reason, text, extraMessage)
        .toUtf8();
}

} // namespace velorin::test
