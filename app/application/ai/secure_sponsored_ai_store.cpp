/*
 * Stores the unreconciled request and the service mode as two secure-store items, ".pending" and
 * ".mode", that share one queue on their common base key. Each operation is a lambda handed to
 * SecureItemQueue, holding copies of the store pointer and item name instead of this, so it does
 * not depend on the object that queued it. Writing and clearing the request first read the stored
 * record inside the same queued operation and compare ids. The provider key has a separate item,
 * and its methods call the store directly.
 */
#include "application/ai/secure_sponsored_ai_store.h"

#include "application/ai/secure_item_queue.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/secure_store.h"

namespace velorin {

namespace {

// Does not queue itself: its callers already run inside the key's chain, and queuing again from
// there would wait for the very operation that is waiting for it.
QCoro::Task<std::optional<SponsoredAiPending>> readItem(SecureStore* store, const DeviceZone* zone, QString item)
{
    auto reading = store->read(item);
    const std::optional<QString> text = co_await reading;
    if (!text)
        co_return std::nullopt;
    co_return SponsoredAiPending::fromJson(*text, *zone);
}

} // namespace

// Hashing gives an item name of fixed length, 64 hex digits after the prefix, whatever characters
// the scope contains.
SecureSponsoredAiStore::SecureSponsoredAiStore(SecureStore& store, const DeviceZone& zone, const QString& scope)
    : store_(&store), zone_(&zone),
      key_(QStringLiteral("velorin.ai.sponsored.v1.") + sha256Hex(scope.toUtf8()))
{
}

QCoro::Task<std::optional<SponsoredAiPending>> SecureSponsoredAiStore::readPending()
{
    SecureStore* store = store_;
    const DeviceZone* zone = zone_;
    const QString item = key_ + QStringLiteral(".pending");
    auto task = SecureItemQueue::run<std::optional<SponsoredAiPending>>(
        key_, [store, zone, item]() { return readItem(store, zone, item); });
    co_return co_await task;
}

QCoro::Task<> SecureSponsoredAiStore::writePending(SponsoredAiPending pending)
{
    SecureStore* store = store_;
    const DeviceZone* zone = zone_;
    const QString item = key_ + QStringLiteral(".pending");
    // The check and the write form one queued operation, so no other queued operation can store a
    // record between them.
    auto task = SecureItemQueue::runVoid(key_, [store, zone, item, pending]() -> QCoro::Task<> {
        auto reading = readItem(store, zone, item);
        const std::optional<SponsoredAiPending> stored = co_await reading;
        // The same id may be written again, which lets a record be put back after an abandoned
        // handover. A different id throws before the write, leaving the earlier record intact.
        if (stored && stored->id != pending.id)
            throw StateError(QStringLiteral("An earlier request must be reconciled first."));
        auto writing = store->write(item, pending.toJson());
        co_await writing;
    });
    co_await task;
}

QCoro::Task<> SecureSponsoredAiStore::clearPending(QString id)
{
    SecureStore* store = store_;
    const DeviceZone* zone = zone_;
    const QString item = key_ + QStringLiteral(".pending");
    auto task = SecureItemQueue::runVoid(key_, [store, zone, item, id]() -> QCoro::Task<> {
        auto reading = readItem(store, zone, item);
        const std::optional<SponsoredAiPending> stored = co_await reading;
        // A record with another id belongs to a different request and stays. A missing record
        // counts as cleared, so clearing twice succeeds.
        if (!stored || stored->id != id)
            co_return;
        auto removing = store->remove(item);
        co_await removing;
    });
    co_await task;
}

QCoro::Task<std::optional<AiServiceMode>> SecureSponsoredAiStore::readMode()
{
    SecureStore* store = store_;
    const QString item = key_ + QStringLiteral(".mode");
    auto task = SecureItemQueue::run<std::optional<AiServiceMode>>(
        key_, [store, item]() -> QCoro::Task<std::optional<AiServiceMode>> {
            auto reading = store->read(item);
            const std::optional<QString> text = co_await reading;
            if (!text)
                co_return std::nullopt;
            if (*text == QLatin1String("sponsored"))
                co_return AiServiceMode::sponsored;
            if (*text == QLatin1String("ownKey"))
                co_return AiServiceMode::ownKey;
            // Unknown text fails instead of passing for "nothing stored", so the caller can tell
            // the two apart.
            throw FormatError(QStringLiteral("无法读取系统安全存储，请重新打开 AI 页面或在「AI 设置」中检查配置。"));
        });
    co_return co_await task;
}

QCoro::Task<> SecureSponsoredAiStore::writeMode(AiServiceMode mode)
{
    SecureStore* store = store_;
    const QString item = key_ + QStringLiteral(".mode");
    const QString text = mode == AiServiceMode::ownKey ? QStringLiteral("ownKey") : QStringLiteral("sponsored");
    // Queued under the base key, not the item name, so it also waits for operations on the pending
    // record.
    auto task = SecureItemQueue::run<bool>(key_, [store, item, text]() -> QCoro::Task<bool> {
        auto writing = store->write(item, text);
        co_await writing;
        co_return true;
    });
    co_await task;
}

SecureAiKeyStore::SecureAiKeyStore(SecureStore& store, const QString& scope)
    : store_(&store), key_(QStringLiteral("velorin.ai.deepseek.v1.") + sha256Hex(scope.toUtf8()))
{
}

QCoro::Task<std::optional<QString>> SecureAiKeyStore::read()
{
    auto reading = store_->read(key_);
    co_return co_await reading;
}

QCoro::Task<> SecureAiKeyStore::write(QString key)
{
    auto writing = store_->write(key_, std::move(key));
    co_await writing;
}

QCoro::Task<> SecureAiKeyStore::remove()
{
    auto removing = store_->remove(key_);
    co_await removing;
}

} // namespace velorin
