/*
 * Imitates a system notification queue with a sorted list and a clock the caller supplies.
 * Scheduled, test and foreign entries all enter through store(), which keeps ids unique, fire
 * order and capacity. Time alone moves nothing: a test advances the clock and then calls fireDue()
 * to turn due entries into delivered ones. Calls are counted on entry, so failed attempts count as
 * well.
 */
#include "support/fake_notification_gateway.h"

#include "platform/async_event.h"
#include "platform/clock.h"
#include "platform/errors.h"

#include <algorithm>

namespace velorin::test {

FakeNotificationGateway::FakeNotificationGateway(const Clock& clock) : clock_(clock) {}

FakeNotificationGateway::~FakeNotificationGateway() = default;

QCoro::Task<> FakeNotificationGateway::initialize()
{
    ++initializations;
    if (initializeFailure)
        throw StateError(*initializeFailure);
    co_return;
}

QCoro::Task<ReminderPermission> FakeNotificationGateway::permission()
{
    ++permissionReads;
    co_return current;
}

QCoro::Task<ReminderPermission> FakeNotificationGateway::requestPermission()
{
    ++permissionRequests;
    current.allowed = grantOnRequest;
    co_return current;
}

void FakeNotificationGateway::store(Entry entry)
{
    // Dropping the old entry first makes a repeated id a replacement, even when its fire time
    // changes.
    queue.removeIf([&](const Entry& held) { return held.id == entry.id; });
    const auto at = std::upper_bound(queue.begin(), queue.end(), entry, [](const Entry& a, const Entry& b) {
        return a.fireAt != b.fireAt ? a.fireAt < b.fireAt : a.id < b.id;
    });
    queue.insert(at, entry);
    // The latest entry goes first, which may be the one just inserted: with capacity 2 and times
    // 100 and 200, storing 150 drops 200, but storing 300 drops 300 itself.
    while (queue.size() > capacity)
        queue.removeLast();
}

QCoro::Task<> FakeNotificationGateway::schedule(qint64 id, ReminderCandidate candidate)
{
    ++schedules;
    if (id < 1 || id > kLastReminderId)
        throw FormatError(QStringLiteral("系统提醒编号无效。"));
    // A fire time equal to now is already too late, matching fireDue(), which treats it as due.
    if (candidate.fireAt() <= clock_.now())
        throw StateError(QStringLiteral("提醒时间已经过去，请重新核对。"));
    if (onSchedule)
        onSchedule(id);
    QString payload = candidate.payload();
    if (rewritePayload)
        payload = rewritePayload(id, payload);
    store(Entry{id, candidate.fireAt(), candidate.title(), candidate.body(), payload});
    co_return;
}

QCoro::Task<> FakeNotificationGateway::cancel(qint64 id)
{
    ++cancels;
    // A stuck id still counts as a cancel and reports no error; its entry simply stays.
    if (!stuck.contains(id)) {
        queue.removeIf([id](const Entry& held) { return held.id == id; });
        delivered.removeIf([id](const Entry& held) { return held.id == id; });
    }
    co_return;
}

QCoro::Task<QList<PendingReminder>> FakeNotificationGateway::pending()
{
    ++reads;
    // The local pointer keeps the event alive if the test resets pendingGate during the wait. The
    // queue is read only afterwards, so changes made meanwhile show up in the answer.
    if (std::shared_ptr<AsyncEvent> gate = pendingGate)
        co_await AsyncEvent::wait(gate);
    QList<PendingReminder> list;
    for (const Entry& entry : queue)
        list.append(PendingReminder::read(entry.id, entry.payload));
    co_return list;
}

QCoro::Task<> FakeNotificationGateway::clearForSpaceSwitch()
{
    ++clears;
    queue.removeIf([this](const Entry& held) { return !stuck.contains(held.id); });
    delivered.removeIf([this](const Entry& held) { return !stuck.contains(held.id); });
    // Only stuck entries can remain here, queued or delivered.
    if (!queue.isEmpty() || !delivered.isEmpty())
        throw StateError(QStringLiteral("旧数据空间的通知尚未清理完成，请重试后再切换。"));
    co_return;
}

QCoro::Task<> FakeNotificationGateway::test()
{
    if (!current.allowed)
        throw StateError(QStringLiteral("请先允许 Velorin 发送系统通知。"));
    store(Entry{kTestNotificationId, clock_.now() + 5000, QStringLiteral("Velorin 测试提醒"), QString(),
                QStringLiteral("{\"velorin_reminder_test\":1}")});
    co_return;
}

QCoro::Task<> FakeNotificationGateway::openSettings()
{
    ++settingsOpened;
    co_return;
}

void FakeNotificationGateway::fireDue()
{
    const qint64 now = clock_.now();
    // Sorted order lets this stop at the first entry not yet due.
    while (!queue.isEmpty() && queue.first().fireAt <= now)
        delivered.append(queue.takeFirst());
}

void FakeNotificationGateway::addForeign(qint64 id, QString payload)
{
    store(Entry{id, clock_.now() + 3'600'000, QStringLiteral("other"), QString(), std::move(payload)});
}

const FakeNotificationGateway::Entry* FakeNotificationGateway::find(qint64 id) const
{
    // Searches waiting entries only; the pointer refers into queue, so don't keep it across a
    // change.
    for (const Entry& entry : queue) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

QList<qint64> FakeNotificationGateway::ids() const
{
    QList<qint64> list;
    for (const Entry& entry : queue)
        list.append(entry.id);
    return list;
}

} // namespace velorin::test
