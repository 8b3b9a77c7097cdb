#pragma once

#include "application/ai/secure_sponsored_ai_store.h"
#include "domain/ai/sponsored_ai_pending.h"
#include "domain/ai/sponsored_ai_result.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

namespace velorin {

class DeviceZone;
class IdSource;
class SponsoredAiGateway;
class TimerSource;

// A sponsored request as a transaction to reconcile: its record is stored before anything is
// sent, the relay is polled a bounded number of times, and the record stays until the relay
// gave a final answer or the succeeded result was handed over exactly once, and only to the
// same request (same date, offset and text). No automatic resend, no fallback to the own key.
// UI thread only.
class SponsoredAiController : public QObject {
    Q_OBJECT
public:
    // gateway is none when no account data space is open; it, the store, the zone, the ids and
    // the timers outlive the controller.
    SponsoredAiController(SponsoredAiGateway* gateway, SecureSponsoredAiStore store, const DeviceZone& zone,
                          IdSource& ids, TimerSource& timers, QObject* parent = nullptr);
    ~SponsoredAiController() override;

    bool hasGateway() const { return gateway_ != nullptr; }
    const std::optional<SponsoredAiQuota>& quota() const { return quota_; }
    const std::optional<SponsoredAiPending>& pending() const { return pending_; }
    const std::optional<SponsoredAiResult>& result() const { return result_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& info() const { return info_; }
    bool busy() const { return busy_; }
    bool ready() const { return ready_; }
    bool disposed() const { return disposed_; }
    const SecureSponsoredAiStore& store() const { return store_; }

    bool canStart() const;
    bool hasResult() const;

    // Reads the stored record; then, when connecting, looks it up, or reads the quota.
    QCoro::Task<> initialize(bool connect = true);
    // input: the trimmed text; now: the instant of the turn.
    QCoro::Task<> start(QString input, qint64 now);
    QCoro::Task<> checkResult();
    QCoro::Task<> refreshQuota();
    // Stops waiting; the record stays.
    void cancel();
    void dispose();
    // Hands the succeeded result over once: deletes the record, then calls onConsumed while
    // isCurrent holds, else writes the record back. Throws only when that write-back fails.
    QCoro::Task<bool> consumeResult(std::function<bool()> isCurrent = {},
                                    std::function<void(const SponsoredAiResult&)> onConsumed = {});

    std::chrono::milliseconds pollInterval{2'000};
    int maxPolls = 25;

Q_SIGNALS:
    void changed();

private:
    bool current(qint64 generation) const { return !disposed_ && generation_ == generation; }
    void finish(qint64 generation);
    void notify();
    QCoro::Task<> delay(std::chrono::milliseconds interval);
    // Takes a result over for the pending request; a final one forgets it.
    QCoro::Task<> accept(SponsoredAiResult result, SponsoredAiPending pending, qint64 generation);
    QCoro::Task<> forget(SponsoredAiPending pending, qint64 generation);
    // One look-up; a relay that knows nothing of the request ends it.
    QCoro::Task<SponsoredAiResult> lookup(SponsoredAiPending pending, qint64 generation);
    QCoro::Task<> restoreAbandonedConsumption(SponsoredAiPending pending);
    QCoro::Task<> recoverAfterStoreFailure(qint64 generation);

    SponsoredAiGateway* gateway_;
    SecureSponsoredAiStore store_;
    const DeviceZone& zone_;
    IdSource& ids_;
    TimerSource& timers_;
    std::optional<SponsoredAiQuota> quota_;
    std::optional<SponsoredAiPending> pending_;
    std::optional<SponsoredAiResult> result_;
    std::optional<QString> error_;
    std::optional<QString> info_;
    bool busy_ = false;
    bool ready_ = false;
    bool disposed_ = false;
    qint64 generation_ = 0;
};

} // namespace velorin
