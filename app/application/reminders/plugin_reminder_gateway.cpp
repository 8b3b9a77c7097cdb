/*
 * Delivers reminders through a separate agent process reached over D-Bus, starting that process
 * when it is not running. Calls that need the agent first pass through ready() or initialize(),
 * which share one start attempt held in initialization_. Their requests then go through guarded(),
 * which forgets that start when the agent proves missing, so that the next call starts it again.
 * The gateway can be destroyed while a coroutine waits, so its methods copy alive_ before awaiting
 * and check the copy before touching members again.
 */
#include "application/reminders/plugin_reminder_gateway.h"

#include "application/reminders/reminder_prompts.h"
#include "platform/async_event.h"
#include "platform/clock.h"
#include "platform/detached_process.h"
#include "platform/detached.h"
#include "platform/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

#include <algorithm>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcGateway, "velorin.reminders")

const QString kTestTitle = QStringLiteral("Velorin 测试提醒");
const QString kTestBody = QStringLiteral("这是测试通知；它不会创建课程、个人安排或任务。");
const QString kTestPayload = QStringLiteral("{\"velorin_reminder_test\":1}");

// Consent has more than two states but becomes one flag here: undecided and refused both read as
// not allowed.
NotificationPreferences preferencesOf(const ReminderAgentState& state)
{
    return NotificationPreferences{state.consent == QLatin1String(reminder_agent::kConsentGranted), state.banners,
                                   state.sound};
}

// A gateway destroyed while a call waited: the caller is going away too.
void requireAlive(const std::shared_ptr<bool>& alive)
{
    if (!*alive)
        throw StateError(QStringLiteral("初始化系统通知失败，请重试。"));
}

} // namespace

ReminderUnsupportedError::ReminderUnsupportedError() : std::runtime_error("local notifications are not supported") {}

QString ReminderUnsupportedError::text()
{
    return QStringLiteral("当前平台尚不支持本地提醒。");
}

// Support is settled once, from the bus connection at construction; a connection that changes
// later does not alter supported_.
PluginReminderGateway::PluginReminderGateway(QDBusConnection connection, QString agentProgram, const Clock& clock,
                                             TimerSource& timers, std::shared_ptr<ReminderPrompts> prompts)
    : client_(connection), agentProgram_(std::move(agentProgram)), clock_(clock), timers_(timers),
      prompts_(std::move(prompts)), supported_(connection.isConnected()), alive_(std::make_shared<bool>(true))
{
}

PluginReminderGateway::~PluginReminderGateway()
{
    *alive_ = false;
    // An agent that never came up is not left behind; a working one outlives the planner.
    if (spawned_ && spawned_->process && !spawned_->ownedName)
        spawned_->process->terminate();
}

QString PluginReminderGateway::defaultAgentProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(reminder_agent::kProgram));
}

// The first caller does the start and the others wait on its event. A successful event stays in
// initialization_, so later calls pass straight through until noteFailure() drops it.
QCoro::Task<> PluginReminderGateway::initialize()
{
    if (!supported_)
        co_return;
    // The local copy keeps the event alive for this waiter even if the member is reset or replaced
    // meanwhile.
    if (std::shared_ptr<AsyncEvent> running = initialization_) {
        co_await AsyncEvent::wait(running);
        co_return;
    }
    auto initialization = std::make_shared<AsyncEvent>();
    initialization_ = initialization;
    std::shared_ptr<bool> alive = alive_;
    try {
        auto starting = startAgent();
        co_await starting;
        if (!*alive)
            throw StateError(QStringLiteral("初始化系统通知失败，请重试。"));
        // The agent answers before it counts as ready.
        auto asking = client_.state();
        co_await asking;
        initialization->set();
    } catch (...) {
        qCDebug(lcGateway, "Starting the reminder agent failed (%s).", errorTypeName(std::current_exception()));
        const auto failure = std::make_exception_ptr(StateError(QStringLiteral("初始化系统通知失败，请重试。")));
        // Cleared before the waiters are told, so one that retries at once begins a new attempt
        // instead of meeting the failed event. The comparison protects a newer attempt that may
        // have taken its place.
        if (*alive && initialization_ == initialization)
            initialization_.reset();
        initialization->fail(failure);
        std::rethrow_exception(failure);
    }
}

bool PluginReminderGateway::mayStartAgent() const
{
    // Never a second one while the last one started still runs without its name.
    if (spawned_ && spawned_->process && spawned_->process->running())
        return false;
    if (!lastFailedStart_)
        return true;
    // The wait doubles with each failure in a row: the first gives kRestartBackoff, the third four
    // times that, up to kMaxRestartBackoff. The shift stops at 15 to keep the product from growing
    // without bound. failedStarts_ is at least 1 here, since it is raised whenever
    // lastFailedStart_ is set.
    const qint64 backoff = std::min(kRestartBackoff << std::min(failedStarts_ - 1, 15), kMaxRestartBackoff);
    const qint64 now = clock_.now();
    // A clock set back does not hold the start off for ever.
    return now < *lastFailedStart_ || now - *lastFailedStart_ >= backoff;
}

QCoro::Task<> PluginReminderGateway::startAgent()
{
    std::shared_ptr<bool> alive = alive_;
    // An agent that is already running, for instance one left by an earlier planner, is used as it
    // is.
    auto asking = client_.running();
    if (co_await asking)
        co_return;
    requireAlive(alive);
    if (!mayStartAgent()) {
        qCDebug(lcGateway, "The reminder agent is not started again yet.");
        throw StateError(QStringLiteral("初始化系统通知失败，请重试。"));
    }
    auto spawned = std::make_shared<SpawnedAgent>();
    // Stored before the launch so that mayStartAgent() and the destructor can find the process
    // even when the launch fails.
    spawned_ = spawned;
    try {
        auto launching = client_.launch(agentProgram_, timers_, kStartLimit, spawned);
        co_await launching;
    } catch (...) {
        // Only a launch that was really tried counts as a failed start; a refusal by
        // mayStartAgent() above does not lengthen the wait.
        if (*alive) {
            lastFailedStart_ = clock_.now();
            ++failedStarts_;
        }
        throw;
    }
    requireAlive(alive);
    lastFailedStart_.reset();
    failedStarts_ = 0;
}

QCoro::Task<> PluginReminderGateway::ready()
{
    if (!supported_)
        throw ReminderUnsupportedError();
    auto initializing = initialize();
    co_await initializing;
}

void PluginReminderGateway::noteFailure(std::exception_ptr failure)
{
    // Rethrowing is the way to look at the type inside an exception_ptr. Everything is swallowed
    // here because guarded() passes the original failure on itself.
    try {
        std::rethrow_exception(failure);
    } catch (const ReminderAgentError& error) {
        if (error.agentMissing())
            initialization_.reset();
    } catch (...) {
    }
}

// Awaits one client call and rethrows its failure unchanged, after noteFailure() has seen it. The
// void case is separate because there is no value to return.
template <typename T> QCoro::Task<T> PluginReminderGateway::guarded(QCoro::Task<T> call)
{
    std::shared_ptr<bool> alive = alive_;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await call;
            co_return;
        } else {
            co_return co_await call;
        }
    } catch (...) {
        if (*alive)
            noteFailure(std::current_exception());
        throw;
    }
}

QCoro::Task<ReminderAgentState> PluginReminderGateway::agentState()
{
    std::shared_ptr<bool> alive = alive_;
    co_await ready();
    requireAlive(alive);
    co_return co_await guarded(client_.state());
}

QCoro::Task<ReminderPermission> PluginReminderGateway::permission()
{
    if (!supported_)
        co_return ReminderPermission::unsupported();
    std::shared_ptr<bool> alive = alive_;
    co_await initialize();
    requireAlive(alive);
    ReminderAgentState state;
    // The agent's error becomes a message for the user only after guarded() has noted it, so a
    // missing agent is still started again next time.
    try {
        state = co_await guarded(client_.state());
    } catch (const ReminderAgentError&) {
        throw StateError(QStringLiteral("无法读取系统通知权限，请重试。"));
    }
    ReminderPermission permission;
    // Without a notification server nothing could be shown: as good as no notifications.
    permission.supported = state.serverAvailable;
    permission.allowed = state.consent == QLatin1String(reminder_agent::kConsentGranted);
    permission.alertEnabled = state.banners;
    permission.soundEnabled = state.sound;
    co_return permission;
}

QCoro::Task<ReminderPermission> PluginReminderGateway::requestPermission()
{
    std::shared_ptr<bool> alive = alive_;
    const ReminderAgentState state = co_await agentState();
    requireAlive(alive);
    // Asked once, like a system prompt: a refusal stands until changed in the settings.
    if (state.consent == QLatin1String(reminder_agent::kConsentUndecided) && prompts_) {
        // This copy keeps the prompts alive while the question is open, even if the gateway is
        // destroyed meanwhile.
        std::shared_ptr<ReminderPrompts> prompts = prompts_;
        const bool granted = co_await prompts->askConsent();
        requireAlive(alive);
        co_await guarded(client_.setConsent(granted));
        requireAlive(alive);
    }
    // Read back from the agent rather than built from the answer, so the result is what the agent
    // has stored.
    co_return co_await permission();
}

// The candidate is taken by value because it is used again after several waits, when a caller's
// object could be gone.
QCoro::Task<> PluginReminderGateway::schedule(qint64 id, ReminderCandidate candidate)
{
    std::shared_ptr<bool> alive = alive_;
    co_await ready();
    requireAlive(alive);
    if (id < 1 || id > kLastReminderId)
        throw FormatError(QStringLiteral("系统提醒编号无效。"));
    // A reminder due exactly now is refused as well as one already past.
    if (candidate.fireAt() <= clock_.now())
        throw StateError(QStringLiteral("提醒时间已经过去，请重新核对。"));
    // C++ allows no co_await inside a catch handler, so the handler only sets this flag and the
    // second attempt runs after it. By then guarded() has cleared initialization_, which makes
    // ready() below start the agent anew. A failure of the second attempt goes to the caller.
    bool startAgain = false;
    try {
        co_await guarded(
            client_.schedule(qint32(id), candidate.title(), candidate.body(), candidate.fireAt(), candidate.payload()));
    } catch (const ReminderAgentError& error) {
        // The agent went away since it was started (it ends when it has nothing to do, or
        // ended with its session): started again for this reminder, once.
        if (!*alive || !error.agentMissing())
            throw;
        startAgain = true;
    }
    if (!startAgain)
        co_return;
    co_await ready();
    requireAlive(alive);
    co_await guarded(
        client_.schedule(qint32(id), candidate.title(), candidate.body(), candidate.fireAt(), candidate.payload()));
}

QCoro::Task<> PluginReminderGateway::cancel(qint64 id)
{
    std::shared_ptr<bool> alive = alive_;
    co_await ready();
    requireAlive(alive);
    // No id outside the 32-bit range is ever queued.
    if (id < 1 || id > std::numeric_limits<qint32>::max())
        co_return;
    // The limit above is that of qint32, not the narrower rule of schedule(), and guarantees that
    // this conversion keeps the value.
    co_await guarded(client_.cancel(qint32(id)));
}

QCoro::Task<QList<PendingReminder>> PluginReminderGateway::pending()
{
    std::shared_ptr<bool> alive = alive_;
    co_await ready();
    requireAlive(alive);
    const QList<ReminderAgentEntry> entries = co_await guarded(client_.pending());
    QList<PendingReminder> list;
    list.reserve(entries.size());
    for (const ReminderAgentEntry& entry : entries)
        list.append(PendingReminder::read(entry.id, entry.payload));
    co_return list;
}

QCoro::Task<> PluginReminderGateway::clearForSpaceSwitch()
{
    std::shared_ptr<bool> alive = alive_;
    co_await ready();
    requireAlive(alive);
    // Success of this call alone is not taken as proof: both lists are read back, and one entry
    // left in either makes the switch fail.
    co_await guarded(client_.cancelAll());
    requireAlive(alive);
    const QList<ReminderAgentEntry> pending = co_await guarded(client_.pending());
    requireAlive(alive);
    const QList<ReminderAgentEntry> delivered = co_await guarded(client_.delivered());
    if (!pending.isEmpty() || !delivered.isEmpty())
        throw StateError(QStringLiteral("旧数据空间的通知尚未清理完成，请重试后再切换。"));
}

QCoro::Task<> PluginReminderGateway::test()
{
    std::shared_ptr<bool> alive = alive_;
    const ReminderPermission current = co_await permission();
    requireAlive(alive);
    if (!current.allowed)
        throw StateError(QStringLiteral("请先允许 Velorin 发送系统通知。"));
    // Removes a test still queued from an earlier run, which could otherwise satisfy the lookup at
    // the end.
    co_await cancel(kTestNotificationId);
    requireAlive(alive);
    // Goes to the client directly, past the id check and the second attempt of schedule().
    co_await guarded(
        client_.schedule(qint32(kTestNotificationId), kTestTitle, kTestBody, clock_.now() + kTestDelay, kTestPayload));
    requireAlive(alive);
    // The test passes only if the agent itself lists the entry as queued.
    const QList<PendingReminder> queued = co_await pending();
    for (const PendingReminder& entry : queued) {
        if (entry.id() == kTestNotificationId)
            co_return;
    }
    throw StateError(QStringLiteral("未能在系统中核实测试提醒，请重试。"));
}

QCoro::Task<> PluginReminderGateway::openSettings()
{
    std::shared_ptr<bool> alive = alive_;
    const ReminderAgentState state = co_await agentState();
    requireAlive(alive);
    if (!prompts_)
        throw StateError(QStringLiteral("无法打开系统通知设置，请在系统设置中进入“通知”。"));
    std::shared_ptr<ReminderPrompts> prompts = prompts_;
    const std::optional<NotificationPreferences> edited = co_await prompts->editPreferences(preferencesOf(state));
    requireAlive(alive);
    // With no result or no change nothing is written. An undecided consent shown as not allowed
    // therefore stays undecided when the values come back the same, and requestPermission() can
    // still ask.
    if (!edited || *edited == preferencesOf(state))
        co_return;
    co_await guarded(client_.setConsent(edited->allowed));
    requireAlive(alive);
    co_await guarded(client_.setPresentation(edited->banners, edited->sound));
}

} // namespace velorin
