/*
 * Keeps the assistant's typed text and recently sent texts in memory and merges changes to them
 * into one secure-store item. Edits become functions from snapshot to snapshot; change() applies
 * each to memory at once, numbers it and queues it in pending_. Until a load succeeds it is also
 * held in buffered_, which load() replays over the stored snapshot. The timer leads to flush(),
 * enqueueWrite() and save(), which applies the queued functions to what the item holds at that
 * moment. revision_, queuedRevision_ and savedRevision_ mark the newest change, the newest handed
 * to a write and the newest stored.
 */
#include "application/ai/ai_input_controller.h"

#include "application/ai/secure_item_queue.h"
#include "platform/async_event.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/secure_store.h"
#include "platform/text.h"
#include "platform/timer_source.h"

#include <QLoggingCategory>
#include <QPointer>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(aiInputLog, "velorin.ai")

const QString kSaveFailed = QStringLiteral("本机最近输入暂未保存；当前内容仍可使用，请稍后重试。");

QCoro::Task<std::optional<AiInputSnapshot>> readSnapshot(SecureStore* store, QString key)
{
    auto reading = store->read(key);
    const std::optional<QString> text = co_await reading;
    if (!text)
        co_return std::nullopt;
    co_return AiInputSnapshot::decode(*text);
}

} // namespace

SecureAiInputStore::SecureAiInputStore(SecureStore& store, const QString& scope)
    : store_(&store), key_(QStringLiteral("velorin.ai.input.v1.") + sha256Hex(scope.toUtf8()))
{
}

QCoro::Task<std::optional<AiInputSnapshot>> SecureAiInputStore::read()
{
    // Copied out of the object because the queued work may run after this store, a member of the
    // controller, has been destroyed.
    SecureStore* store = store_;
    const QString key = key_;
    auto task = SecureItemQueue::run<std::optional<AiInputSnapshot>>(key, [store, key]() { return readSnapshot(store, key); });
    co_return co_await task;
}

QCoro::Task<> SecureAiInputStore::update(std::function<AiInputSnapshot(const AiInputSnapshot&)> transform)
{
    SecureStore* store = store_;
    const QString key = key_;
    auto task = SecureItemQueue::runVoid(key, [store, key, transform]() -> QCoro::Task<> {
        // Read and write form one queue entry, so no other entry for this key comes between them.
        // If reading or decoding throws, the item is left as it was.
        auto reading = readSnapshot(store, key);
        const std::optional<AiInputSnapshot> stored = co_await reading;
        const AiInputSnapshot next = transform(stored.value_or(AiInputSnapshot()));
        if (next.isEmpty()) {
            auto removing = store->remove(key);
            co_await removing;
        } else {
            auto writing = store->write(key, next.encode());
            co_await writing;
        }
    });
    co_await task;
}

AiInputController::AiInputController(SecureAiInputStore store, const Clock& clock, TimerSource& timers,
                                     QObject* parent)
    : QObject(parent), store_(std::move(store)), clock_(clock), timers_(timers)
{
}

AiInputController::~AiInputController() { dispose(); }

void AiInputController::notify()
{
    if (!disposed_)
        Q_EMIT changed();
}

QCoro::Task<> AiInputController::initialize()
{
    if (disposed_ || loaded_)
        co_return;
    // The local copy is needed because load() resets loadDone_ when it ends, possibly before the
    // wait below. After a failure both loaded_ and loadDone_ are unset, so the next call starts a
    // new load.
    std::shared_ptr<AsyncEvent> done = loadDone_;
    if (!done) {
        done = loadDone_ = std::make_shared<AsyncEvent>();
        startDetached(load(), "AI input load");
    }
    co_await AsyncEvent::wait(done);
}

QCoro::Task<> AiInputController::load()
{
    QPointer<AiInputController> self(this);
    const std::shared_ptr<AsyncEvent> done = loadDone_;
    loading_ = true;
    notify();
    std::optional<AiInputSnapshot> stored;
    bool failed = false;
    try {
        auto reading = store_.read();
        stored = co_await reading;
    } catch (const std::exception& error) {
        qCDebug(aiInputLog) << "AI input load failed" << errorTypeName(error);
        failed = true;
    }
    // The event is set on every way out, even when the controller is gone, or callers waiting in
    // initialize() would hang.
    if (!self) {
        done->set();
        co_return;
    }
    loadDone_.reset();
    if (disposed_) {
        done->set();
        co_return;
    }
    if (failed) {
        // The damaged item is neither rewritten nor deleted.
        loadFailed_ = true;
        message_ = QStringLiteral("无法读取本机最近输入；当前内容仍可使用，但暂未保存。请重试读取。");
    } else {
        // Replaying over the stored snapshot keeps both sides: with "old" and history [a] stored
        // and "hi" typed meanwhile, the result is "hi" with history [a].
        AiInputSnapshot merged = stored.value_or(AiInputSnapshot());
        for (const Operation& operation : buffered_)
            merged = operation.apply(merged);
        buffered_.clear();
        snapshot_ = merged;
        loaded_ = true;
        loadFailed_ = false;
        message_.reset();
        // Changes made after a failed load were queued without a timer, so they get one now.
        if (!pending_.isEmpty())
            restartTimer();
    }
    loading_ = false;
    notify();
    done->set();
}

void AiInputController::restartTimer()
{
    QPointer<AiInputController> self(this);
    timer_ = timers_.start(std::chrono::milliseconds(kDebounceMs), false, [self] {
        if (self)
            startDetached(self->flush(), "AI input flush");
    });
}

void AiInputController::change(Apply apply, bool input, bool clearsHistory)
{
    if (disposed_)
        return;
    // Before the load, single history changes cannot replace one another, since each must still be
    // applied to an unknown history. The cap of 32 bounds that queue; input edits and clearing the
    // history collapse it and are let through.
    if (!input && !clearsHistory && !loaded_) {
        int waiting = 0;
        for (const Operation& operation : buffered_)
            waiting += !operation.input && !operation.clearsHistory;
        if (waiting >= 32) {
            message_ = QStringLiteral("最近输入尚未读取，暂不能继续调整历史；当前文字仍可编辑和发送，请重试读取。");
            notify();
            return;
        }
    }
    snapshot_ = apply(snapshot_);
    ++revision_;
    Operation operation{apply, input, clearsHistory, revision_};
    // Once loaded, memory holds the full history, so this operation can stand in for every earlier
    // history operation. It takes the input from the stored side and leaves that to the input
    // operation.
    if (loaded_ && !input) {
        // One queued history operation carries the whole history held in memory.
        const QList<AiInputEntry> history = snapshot_.history();
        operation.apply = [history](const AiInputSnapshot& stored) { return AiInputSnapshot(stored.input(), history); };
    }
    // Only operations of the same kind are superseded: typing "a", "ab", "abc" leaves one input
    // operation, and a queued history operation stays beside it.
    if (input || loaded_ || clearsHistory)
        pending_.removeIf([input](const Operation& queued) { return queued.input == input; });
    pending_.append(operation);
    if (!loaded_) {
        if (input || clearsHistory)
            buffered_.removeIf([input](const Operation& queued) { return queued.input == input; });
        buffered_.append(operation);
    }
    // After a failed load nothing is scheduled, so the unreadable item is not touched until a
    // retry succeeds.
    if (!loadFailed_)
        restartTimer();
    notify();
}

void AiInputController::edit(const QString& text)
{
    if (disposed_ || text == snapshot_.input())
        return;
    // An overlong text is refused whole: the snapshot keeps the previous input. The size counts
    // UTF-16 units, so an emoji may take two.
    if (text.size() > 2000) {
        message_ = QStringLiteral("输入最多保留 2000 字，请缩短后再试。");
        notify();
        return;
    }
    change([text](const AiInputSnapshot& s) { return AiInputSnapshot(text, s.history()); }, true);
}

void AiInputController::recordSent(const QString& text)
{
    const QString trimmed = trimText(text);
    if (disposed_ || trimmed.isEmpty() || trimmed.size() > 2000)
        return;
    const AiInputEntry entry(trimmed, clock_.now());
    change(
        [entry](const AiInputSnapshot& s) {
            // Sending a text again moves it to the front with the new time: [b, a] and a sent "a"
            // give [a, b]. With ten other entries, the last one drops out.
            QList<AiInputEntry> history{entry};
            for (const AiInputEntry& old : s.history()) {
                if (old.text() != entry.text() && history.size() < 10)
                    history.append(old);
            }
            return AiInputSnapshot(s.input(), history);
        },
        false);
}

void AiInputController::clearCurrent()
{
    change([](const AiInputSnapshot& s) { return AiInputSnapshot(QString(), s.history()); }, true);
}

void AiInputController::clearHistory()
{
    change([](const AiInputSnapshot& s) { return AiInputSnapshot(s.input(), {}); }, false, true);
}

void AiInputController::deleteEntry(const AiInputEntry& entry)
{
    // Matching by text is enough because recordSent() keeps one entry per text.
    const QString text = entry.text();
    change(
        [text](const AiInputSnapshot& s) {
            QList<AiInputEntry> history = s.history();
            history.removeIf([&text](const AiInputEntry& e) { return e.text() == text; });
            return AiInputSnapshot(s.input(), history);
        },
        false);
}

QCoro::Task<> AiInputController::flush()
{
    timer_.reset();
    if (disposed_ || loadFailed_) {
        if (idle_)
            co_await AsyncEvent::wait(idle_);
        co_return;
    }
    // flush() never starts a second write beside a running one. Changes newer than the queued
    // revision set rerun_, and save() starts one follow-up for all of them.
    if (inFlight_ == 0)
        enqueueWrite();
    else if (revision_ > queuedRevision_)
        rerun_ = true;
    if (idle_) {
        const std::shared_ptr<AsyncEvent> idle = idle_;
        co_await AsyncEvent::wait(idle);
    }
}

void AiInputController::enqueueWrite()
{
    // Nothing to do when the newest revision is already with a write. pending_ is copied, not
    // emptied, so a failed write loses no operation.
    if (pending_.isEmpty() || queuedRevision_ >= revision_)
        return;
    const QList<Operation> operations = pending_;
    queuedRevision_ = revision_;
    ++inFlight_;
    if (!idle_)
        idle_ = std::make_shared<AsyncEvent>();
    startDetached(save(revision_, operations), "AI input write");
}

QCoro::Task<> AiInputController::save(qint64 revision, QList<Operation> operations)
{
    QPointer<AiInputController> self(this);
    bool written = false;
    try {
        auto updating = store_.update([operations](const AiInputSnapshot& stored) {
            AiInputSnapshot next = stored;
            for (const Operation& operation : operations)
                next = operation.apply(next);
            return next;
        });
        co_await updating;
        written = true;
    } catch (const std::exception& error) {
        qCDebug(aiInputLog) << "AI input write failed" << errorTypeName(error);
    }
    if (!self)
        co_return;
    if (written) {
        savedRevision_ = std::max(savedRevision_, revision);
        // Changes made during the write have higher revisions and stay: when revision 3 is stored
        // while 4 was typed, 4 remains queued.
        pending_.removeIf([revision](const Operation& operation) { return operation.revision <= revision; });
        if (!disposed_ && !loadFailed_ && revision_ == revision)
            message_.reset();
    } else {
        // Moving the mark back lets the same revision be queued again. With 3 saved and 5 failed
        // it returns to 3, so the next flush() passes the check in enqueueWrite().
        if (queuedRevision_ == revision)
            queuedRevision_ = savedRevision_;
        if (!disposed_ && revision >= savedRevision_)
            message_ = kSaveFailed;
    }
    --inFlight_;
    // The follow-up starts before the idle check, so callers waiting in flush() wait for it too.
    if (inFlight_ == 0 && rerun_ && !disposed_) {
        rerun_ = false;
        enqueueWrite();
    }
    if (inFlight_ == 0 && idle_) {
        // idle_ is emptied before the event is set, so a write started by a resumed caller gets an
        // event of its own.
        const std::shared_ptr<AsyncEvent> idle = std::exchange(idle_, nullptr);
        idle->set();
    }
    notify();
}

void AiInputController::dispose()
{
    if (disposed_)
        return;
    timer_.reset();
    rerun_ = false;
    // This must precede disposed_ and does not look at inFlight_: the last write may be queued
    // behind a running one, and the item's chain keeps their order. It also replaces the rerun
    // cancelled above.
    if (!loadFailed_)
        enqueueWrite();
    disposed_ = true;
}

} // namespace velorin
