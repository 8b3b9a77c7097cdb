/*
 * Drives one relay request at a time from stored record to final answer, and publishes its state
 * through changed(). Starting writes the record, submits, polls while the answer is "pending", and
 * passes the outcome to accept, which keeps the record for a running or succeeded request and
 * forgets it otherwise. A succeeded result then waits for consumeResult. Operations that take over
 * the controller raise generation_, and after each suspension a coroutine compares its own number
 * and a QPointer, so one that was superseded or outlived the controller stops without touching
 * newer state. initialize must have read the store before a start is possible.
 */
#include "application/ai/sponsored_ai_controller.h"

#include "application/ai/sponsored_ai_gateway.h"
#include "platform/async_event.h"
#include "platform/errors.h"
#include "platform/timer_source.h"

#include <QLoggingCategory>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(aiRelayLog, "velorin.ai")

const QString kUnsafeStore = QStringLiteral("无法安全记录 AI 请求，暂不发送。");
const QString kUnconfirmed = QStringLiteral("无法确认本次请求是否已提交，请先查询结果；不会自动重新生成。");
const QString kStillRunning = QStringLiteral("本次请求仍在生成。请查询结果，不需要重新发送。");
const QString kCompleted = QStringLiteral("本次生成已完成。结果保存 1 小时；取消保存任务或清除结果不会退回已使用次数。");
const QString kUnclearedConsumption = QStringLiteral("结果已取回，但本机请求状态未能安全清除。请重试清除，不会重新生成。");

// Rethrowing is how the type held by an exception_ptr is examined; any other exception type simply
// does not match.
bool isCode(const std::exception_ptr& failure, const char* code)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SponsoredAiException& error) {
        return error.code() == QLatin1String(code);
    } catch (...) {
        return false;
    }
}

// The relay's own sentence for a failure, or none; any other error is logged by type after what.
std::optional<QString> relayText(const std::exception_ptr& failure, const char* what)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SponsoredAiException& error) {
        return error.text();
    } catch (const std::exception& error) {
        qCDebug(aiRelayLog) << what << errorTypeName(error);
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

SponsoredAiController::SponsoredAiController(SponsoredAiGateway* gateway, SecureSponsoredAiStore store,
                                             const DeviceZone& zone, IdSource& ids, TimerSource& timers,
                                             QObject* parent)
    : QObject(parent), gateway_(gateway), store_(std::move(store)), zone_(zone), ids_(ids), timers_(timers)
{
}

SponsoredAiController::~SponsoredAiController() { dispose(); }

// A pending record blocks a new start even when its result has arrived, until that result is
// consumed. The quota must also have been read: an unknown quota counts as no permission.
bool SponsoredAiController::canStart() const
{
    return gateway_ && ready_ && !busy_ && !pending_ && quota_ && quota_->enabled && quota_->remaining > 0;
}

// result_ can also hold an answer that is still "pending", so success is checked as well as the
// id.
bool SponsoredAiController::hasResult() const
{
    return pending_ && result_ && result_->succeeded() && result_->requestId == pending_->id;
}

void SponsoredAiController::notify()
{
    if (!disposed_)
        Q_EMIT changed();
}

// A superseded operation must not clear busy_, which by then may belong to a newer one.
void SponsoredAiController::finish(qint64 generation)
{
    if (!current(generation))
        return;
    busy_ = false;
    notify();
}

// The timer callback shares ownership of the event, and the handle lives in the coroutine frame
// until the wait ends. cancel() does not shorten this wait; the caller notices the changed
// generation afterwards.
QCoro::Task<> SponsoredAiController::delay(std::chrono::milliseconds interval)
{
    auto elapsed = std::make_shared<AsyncEvent>();
    std::unique_ptr<TimerHandle> timer = timers_.start(interval, false, [elapsed] { elapsed->set(); });
    co_await AsyncEvent::wait(elapsed);
}

// Runs even while busy: raising the generation supersedes whatever was in progress. ready_ turns
// true only after the record was read, so a failed read leaves canStart() false.
QCoro::Task<> SponsoredAiController::initialize(bool connect)
{
    if (disposed_)
        co_return;
    QPointer<SponsoredAiController> self(this);
    const qint64 generation = ++generation_;
    if (gateway_)
        gateway_->cancel();
    busy_ = true;
    ready_ = false;
    pending_.reset();
    result_.reset();
    quota_.reset();
    error_.reset();
    info_.reset();
    notify();
    std::optional<SponsoredAiPending> stored;
    bool failed = false;
    try {
        auto reading = store_.readPending();
        stored = co_await reading;
    } catch (const std::exception& error) {
        qCDebug(aiRelayLog) << "Relay pending read failed" << errorTypeName(error);
        failed = true;
    }
    // self must be tested first, because current() reads members that are gone if the controller
    // was destroyed during the wait.
    if (!self || !current(generation))
        co_return;
    // Cleared before the follow-up step, since checkResult and refreshQuota return at once while
    // busy_ is set.
    busy_ = false;
    if (failed) {
        error_ = QStringLiteral("无法安全读取上次 AI 请求状态，暂不发送新请求。请重新打开 AI 页面。");
        notify();
        co_return;
    }
    pending_ = stored;
    ready_ = true;
    if (gateway_ && connect) {
        // Either step takes a generation of its own, so only self is checked after it. A look-up
        // brings the quota along with its result.
        auto step = pending_ ? checkResult() : refreshQuota();
        co_await step;
        if (!self)
            co_return;
    }
    notify();
}

QCoro::Task<> SponsoredAiController::start(QString input, qint64 now)
{
    if (disposed_ || busy_)
        co_return;
    // The branches run from the most specific obstacle down; the last one is reached only when
    // ready_ is false.
    if (!canStart()) {
        if (pending_)
            error_ = QStringLiteral("请先查询并处理上次请求结果，不会自动重复生成。");
        else if (!gateway_)
            error_ = QStringLiteral("赠送 AI 需要进入已登录的账号空间；仅本机空间可选择自带 API Key。");
        else if (ready_ && !quota_)
            error_ = QStringLiteral("请先刷新并核对赠送额度。");
        else if (ready_ && quota_->enabled && quota_->remaining <= 0)
            error_ = SponsoredAiException::message(QStringLiteral("quota_exhausted"));
        else if (ready_ && !quota_->enabled)
            error_ = SponsoredAiException::message(QStringLiteral("account_disabled"));
        else
            error_ = kUnsafeStore;
        notify();
        co_return;
    }
    QPointer<SponsoredAiController> self(this);
    const qint64 generation = ++generation_;
    const SponsoredAiPending pending = SponsoredAiPending::create(input, now, zone_, ids_);
    busy_ = true;
    error_.reset();
    info_.reset();
    result_.reset();
    // Set before the store write, so the request is already visible and counts as unreconciled if
    // that write fails.
    pending_ = pending;
    notify();

    std::exception_ptr failure;
    try {
        // Nothing is sent before the record is safely stored.
        auto writing = store_.writePending(pending);
        co_await writing;
        if (!self || !current(generation))
            co_return;
        auto submitting = gateway_->submit(pending, input);
        SponsoredAiResult result = co_await submitting;
        if (!self || !current(generation))
            co_return;
        int polls = 0;
        // With the defaults this is at most 25 look-ups, each after a 2-second pause, so about 50
        // seconds of pauses plus the time of the exchanges. cancel() ends it through the
        // generation check.
        while (result.status == QLatin1String("pending") && polls < maxPolls) {
            quota_ = result.quota;
            notify();
            co_await delay(pollInterval);
            if (!self || !current(generation))
                co_return;
            auto looking = lookup(pending, generation);
            result = co_await looking;
            ++polls;
            if (!self || !current(generation))
                co_return;
        }
        // An answer still "pending" after the last poll goes through here too; it keeps the record
        // and tells the user to query later.
        auto accepting = accept(result, pending, generation);
        co_await accepting;
        if (!self)
            co_return;
    } catch (...) {
        // A handler cannot contain co_await, so the failure is kept and dealt with after the try
        // block.
        failure = std::current_exception();
    }
    if (!self || !current(generation))
        co_return;
    if (failure) {
        // The request may have reached the relay: the record stays.
        if (std::optional<QString> text = relayText(failure, "Relay start failed")) {
            error_ = std::move(text);
            failure = nullptr;
        }
    }
    if (failure) {
        // Reached for failures that are not the relay's own, such as a refused record write. The
        // store may then hold a different request, so the memory copy is aligned with it before
        // the error is shown.
        auto recovering = recoverAfterStoreFailure(generation);
        co_await recovering;
        if (!self || !current(generation))
            co_return;
        error_ = kUnconfirmed;
    }
    finish(generation);
}

// A failed read clears ready_ and so blocks new starts. A read that finds nothing keeps the
// in-memory record, so the request can still be looked up.
QCoro::Task<> SponsoredAiController::recoverAfterStoreFailure(qint64 generation)
{
    QPointer<SponsoredAiController> self(this);
    std::optional<SponsoredAiPending> stored;
    bool failed = false;
    try {
        auto reading = store_.readPending();
        stored = co_await reading;
    } catch (...) {
        failed = true;
    }
    if (!self || !current(generation))
        co_return;
    if (failed)
        ready_ = false;
    else if (stored)
        pending_ = stored;
}

// The original failure is rethrown even after the record was forgotten, so the caller can show its
// text. If deleting the record fails, that exception goes out instead and pending_ stays.
QCoro::Task<SponsoredAiResult> SponsoredAiController::lookup(SponsoredAiPending pending, qint64 generation)
{
    QPointer<SponsoredAiController> self(this);
    std::exception_ptr failure;
    try {
        auto looking = gateway_->lookup(pending.id);
        co_return co_await looking;
    } catch (...) {
        failure = std::current_exception();
    }
    // The relay has no outcome for the request: nothing will ever come, so the record goes.
    if (self && current(generation) && isCode(failure, "request_not_found")) {
        auto forgetting = forget(pending, generation);
        co_await forgetting;
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> SponsoredAiController::accept(SponsoredAiResult result, SponsoredAiPending pending, qint64 generation)
{
    // An answer for a request that is no longer the pending one is dropped, quota included.
    if (!current(generation) || !pending_ || pending_->id != pending.id)
        co_return;
    QPointer<SponsoredAiController> self(this);
    quota_ = result.quota;
    result_ = result;
    if (result.status == QLatin1String("pending")) {
        info_ = kStillRunning;
        co_return;
    }
    if (result.succeeded()) {
        info_ = kCompleted;
        co_return;
    }
    // Forgetting also resets result_, so a failed outcome is visible only through the error set
    // below.
    auto forgetting = forget(pending, generation);
    co_await forgetting;
    if (!self || !current(generation))
        co_return;
    QString code;
    // For example, status "unknown" without a code gives "result_unknown", while any other failed
    // status without a code gives "service_unavailable".
    if (result.status == QLatin1String("expired"))
        code = QStringLiteral("expired");
    else if (result.status == QLatin1String("unknown"))
        code = result.code.value_or(QStringLiteral("result_unknown"));
    else
        code = result.code.value_or(QStringLiteral("service_unavailable"));
    error_ = SponsoredAiException::message(code);
}

// The stored record goes first: if deleting it throws, pending_ and result_ remain and still match
// the store.
QCoro::Task<> SponsoredAiController::forget(SponsoredAiPending pending, qint64 generation)
{
    QPointer<SponsoredAiController> self(this);
    auto clearing = store_.clearPending(pending.id);
    co_await clearing;
    if (!self || !current(generation) || !pending_ || pending_->id != pending.id)
        co_return;
    pending_.reset();
    result_.reset();
}

// Makes a single look-up without polling; a request that is still running needs another call
// later.
QCoro::Task<> SponsoredAiController::checkResult()
{
    if (disposed_ || busy_ || !gateway_ || !pending_)
        co_return;
    QPointer<SponsoredAiController> self(this);
    const qint64 generation = ++generation_;
    const SponsoredAiPending pending = *pending_;
    busy_ = true;
    error_.reset();
    notify();
    std::exception_ptr failure;
    try {
        auto looking = lookup(pending, generation);
        const SponsoredAiResult result = co_await looking;
        if (!self || !current(generation))
            co_return;
        auto accepting = accept(result, pending, generation);
        co_await accepting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !current(generation))
        co_return;
    if (failure)
        error_ = relayText(failure, "Relay check failed")
                     .value_or(QStringLiteral("无法读取本次请求结果，原请求编号已保留，请稍后查询。"));
    finish(generation);
}

// On failure the previously read quota stays in place and only the error changes.
QCoro::Task<> SponsoredAiController::refreshQuota()
{
    if (disposed_ || busy_ || !gateway_)
        co_return;
    QPointer<SponsoredAiController> self(this);
    const qint64 generation = ++generation_;
    busy_ = true;
    error_.reset();
    notify();
    std::optional<QString> failureText;
    try {
        auto reading = gateway_->quota();
        const SponsoredAiQuota quota = co_await reading;
        if (!self || !current(generation))
            co_return;
        quota_ = quota;
    } catch (const SponsoredAiException& error) {
        failureText = error.text();
    } catch (...) {
        failureText = QStringLiteral("无法读取赠送额度，请检查登录和网络后刷新。");
    }
    if (!self || !current(generation))
        co_return;
    if (failureText)
        error_ = failureText;
    finish(generation);
}

void SponsoredAiController::cancel()
{
    if (disposed_)
        return;
    // Raised before the gateway is cancelled, so a coroutine that resumes because of it already
    // finds itself superseded. Its finish() then does nothing, which is why busy_ is cleared here.
    ++generation_;
    if (gateway_)
        gateway_->cancel();
    busy_ = false;
    if (pending_)
        info_ = QStringLiteral("已停止等待。生成可能仍在继续，请查询本次结果后再发送新请求。");
    notify();
}

// Emits nothing, as the destructor calls it too; repeated calls have no effect.
void SponsoredAiController::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    ++generation_;
    if (gateway_)
        gateway_->cancel();
}

// The record is deleted before the handover. In the opposite order, a program ending between the
// two steps would find the record at the next start and could deliver the same result again.
QCoro::Task<bool> SponsoredAiController::consumeResult(std::function<bool()> isCurrent,
                                                       std::function<void(const SponsoredAiResult&)> onConsumed)
{
    if (disposed_ || busy_ || !pending_ || !hasResult())
        co_return false;
    QPointer<SponsoredAiController> self(this);
    const qint64 generation = ++generation_;
    const SponsoredAiPending pending = *pending_;
    const SponsoredAiResult result = *result_;
    // The captured references point into this coroutine's frame, and self is tested before any
    // member is read.
    auto stillCurrent = [&]() {
        return self && current(generation) && pending_ && pending_->id == pending.id && (!isCurrent || isCurrent());
    };
    if (!stillCurrent())
        co_return false;
    busy_ = true;
    notify();
    bool cleared = false;
    try {
        auto clearing = store_.clearPending(pending.id);
        co_await clearing;
        cleared = true;
    } catch (const std::exception& error) {
        qCDebug(aiRelayLog) << "Relay consumption failed" << errorTypeName(error);
    }
    if (cleared && stillCurrent()) {
        // The callback gets the local copy while pending_ and result_ are still set and busy_ is
        // true. It may destroy the controller, hence the check after it.
        if (onConsumed)
            onConsumed(result);
        if (!self)
            co_return true;
        pending_.reset();
        result_.reset();
        info_.reset();
        // Only the message of an earlier failed clearing is outdated now; other errors stay.
        if (error_ == kUnclearedConsumption)
            error_.reset();
        finish(generation);
        co_return true;
    }
    // Abandoned or failed: the record goes back, the result waits.
    auto restoring = restoreAbandonedConsumption(pending);
    // Also done when the deletion failed, since an exception does not tell whether the item is
    // gone. Writing the same id again is accepted.
    co_await restoring;
    if (!self || disposed_)
        co_return false;
    // An error is shown only for a failed deletion; a handover given up because isCurrent no
    // longer held ends silently and can be tried again.
    if (!cleared && generation_ == generation)
        error_ = kUnclearedConsumption;
    finish(generation);
    co_return false;
}

QCoro::Task<> SponsoredAiController::restoreAbandonedConsumption(SponsoredAiPending pending)
{
    QPointer<SponsoredAiController> self(this);
    bool written = false;
    try {
        auto writing = store_.writePending(pending);
        co_await writing;
        written = true;
    } catch (...) {
    }
    if (written || !self || disposed_)
        co_return;
    bool safe = false;
    try {
        auto reading = store_.readPending();
        // Any readable record will do: if another request's record made the write fail, the store
        // still holds something to reconcile.
        safe = (co_await reading).has_value();
    } catch (...) {
    }
    if (safe || !self || disposed_)
        co_return;
    // Applied whatever the generation, because the missing record concerns later operations too;
    // clearing ready_ blocks new starts until initialize reads the store again.
    ready_ = false;
    error_ = QStringLiteral("上次结果的恢复状态未能安全保存，请保留此页并检查系统安全存储。");
    notify();
}

} // namespace velorin
