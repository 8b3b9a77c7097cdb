// The settings screen's actions of ReminderController: save, ask for permission, open the
// notification settings, send the test notification.
#include "application/reminders/reminder_controller.h"
#include "application/reminders/reminder_services.h"
#include "application/reminders/reminder_texts.h"
#include "data/reminders/reminder_repository.h"
#include "platform/clock.h"
#include "platform/errors.h"

namespace velorin {

namespace {

const QString kSettingsChanged = QStringLiteral("提醒设置已变化，请重新读取后再保存。");
const QString kSaveFailed = QStringLiteral("提醒设置保存失败，原设置保持不变。");
const QString kSavedPermissionFailed = QStringLiteral("提醒设置已保存，但系统通知权限操作失败，请重新检查。");
const QString kPermissionFailed = QStringLiteral("读取或申请通知权限失败，请稍后重试。");
const QString kOpenSettingsFailed = QStringLiteral("无法打开系统通知设置，请手动打开系统设置 → 通知。");
const QString kTestFailed = QStringLiteral("测试通知登记失败，请检查系统通知设置后重试。");

// How long a test notification keeps real reminders from being added or changed.
constexpr qint64 kTestWindow = 6000;

// True when at least one group goes from off to on. Turning course off and task on counts; turning
// course off alone does not, so it brings no permission question.
bool switchedOn(const ReminderSettings& before, const ReminderSettings& after)
{
    for (ReminderGroup group : kReminderGroups) {
        if (!before.enabled(group) && after.enabled(group))
            return true;
    }
    return false;
}

} // namespace

void ReminderController::finishAction()
{
    // notify() comes after the flag is cleared, since it also wakes a suspension waiting for the
    // action to end.
    acting_ = false;
    notify();
}

QCoro::Task<bool> ReminderController::saveSettings(ReminderSettings settings)
{
    if (disposed_ || suspended_ || !loaded_ || busy())
        co_return false;
    // A differing revision means the screen edited an outdated copy, and saving it would overwrite
    // the newer values.
    if (settings.revision() != settings_.revision())
        co_return fail(kSettingsChanged);
    if (!settings.isValid())
        co_return fail(ReminderSettings::invalidText());
    // Unchanged values count as saved without a write, so the revision stays as it is.
    if (settings.sameValues(settings_))
        co_return true;

    Self self(this);
    const ReminderSettings previous = settings_;
    // The new revision is one above the stored one. Example: with revision 4 held, 5 is written
    // and 4 is passed along as the one expected; a screen still holding 4 is then refused above.
    const ReminderSettings written =
        settings.copyWith(std::nullopt, std::nullopt, std::nullopt, previous.revision() + 1);
    saving_ = true;
    ++generation_;
    message_.reset();
    notify();
    bool completed = false;
    std::exception_ptr failure;
    try {
        repository_.saveSettings(written, previous.revision());
        // Separates a failed write from a failure after it. From here on the answer is true even
        // if the permission step throws, because the settings are stored.
        completed = true;
        // Replaced only after the write returned, so a failed write leaves the previous settings
        // in force.
        settings_ = written;
        if (!suspended_ && switchedOn(previous, written)) {
            co_await initializeGateway();
            if (!self)
                co_return true;
            if (!disposed_ && !suspended_) {
                auto asking = gateway_.requestPermission();
                const ReminderPermission permission = co_await asking;
                if (!self)
                    co_return true;
                permission_ = permission;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Must precede refresh(), which leaves the pass to the running operation while saving_ is
        // set.
        saving_ = false;
        notify();
        if (!disposed_ && !suspended_)
            co_await refresh();
        co_return true;
    }
    if (!self)
        co_return completed;
    const QString text = reminder_texts::messageFor(failure, completed ? kSavedPermissionFailed : kSaveFailed);
    logFailure("Reminder settings save", failure);
    // Shown while saving_ is still set, so that a waiting suspension is not woken until the flag
    // is cleared below.
    fail(text);
    saving_ = false;
    notify();
    if (completed && !disposed_) {
        co_await refresh();
        if (!self)
            co_return completed;
    }
    // A successful pass clears message_, which would hide the failure from the user. The sentence
    // is put back unless the pass left one of its own.
    if (!message_)
        fail(text);
    co_return completed;
}

// The frame shared by the actions below. It does not require loaded_, so permission and system
// settings can be handled even when reading the reminder settings failed.
QCoro::Task<bool> ReminderController::runAction(const char* operation, QString failedText, bool keepMessage,
                                                ActionBody body)
{
    if (disposed_ || suspended_ || busy())
        co_return false;
    Self self(this);
    acting_ = true;
    ++generation_;
    if (!keepMessage)
        message_.reset();
    notify();
    bool answer = false;
    std::exception_ptr failure;
    try {
        co_await initializeGateway();
        if (!self)
            co_return false;
        // Checked again because the controller may have been disposed or suspended during
        // initialisation; the answer then stays false with no message.
        if (!disposed_ && !suspended_) {
            auto running = (this->*body)(self);
            answer = co_await running;
            if (!self)
                co_return false;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    const QString text = reminder_texts::messageFor(failure, failedText);
    if (failure) {
        logFailure(operation, failure);
        fail(text);
    }
    // Ends the action before refresh(), which would otherwise return without a pass.
    finishAction();
    if (!disposed_) {
        co_await refresh();
        if (!self)
            co_return false;
    }
    if (failure) {
        // As after a save: the pass may have cleared the sentence, and a message of its own takes
        // precedence.
        if (!message_)
            fail(text);
        co_return false;
    }
    co_return answer;
}

QCoro::Task<bool> ReminderController::requestPermission()
{
    return runAction("Notification permission request", kPermissionFailed, false, &ReminderController::askPermission);
}

QCoro::Task<bool> ReminderController::askPermission(Self self)
{
    auto asking = gateway_.requestPermission();
    const ReminderPermission permission = co_await asking;
    if (!self)
        co_return false;
    permission_ = permission;
    // A refusal is an answer of false, not a failure, so runAction() shows no sentence for it.
    co_return permission.canSchedule();
}

QCoro::Task<bool> ReminderController::openSettings()
{
    // The message stays: the user may be fixing what it says.
    return runAction("Opening the notification settings", kOpenSettingsFailed, true,
                     &ReminderController::openSystemSettings);
}

QCoro::Task<bool> ReminderController::openSystemSettings(Self self)
{
    auto opening = gateway_.openSettings();
    co_await opening;
    // Tells only that the call returned while the controller still exists, not whether the user
    // changed anything.
    co_return bool(self);
}

QCoro::Task<bool> ReminderController::testNotification()
{
    return runAction("Test notification", kTestFailed, false, &ReminderController::sendTest);
}

QCoro::Task<bool> ReminderController::sendTest(Self self)
{
    auto reading = gateway_.permission();
    ReminderPermission permission = co_await reading;
    if (!self)
        co_return false;
    permission_ = permission;
    // Tracks a dispose or suspension during the waits. An interrupted test ends with false instead
    // of an error, since nothing went wrong that the user should read about.
    bool interrupted = disposed_ || suspended_;
    // Asks only where an answer could help: an unsupported platform goes straight to the error
    // below.
    if (!interrupted && permission.supported && !permission.canSchedule()) {
        auto asking = gateway_.requestPermission();
        permission = co_await asking;
        if (!self)
            co_return false;
        permission_ = permission;
        interrupted = disposed_ || suspended_;
    }
    if (!interrupted) {
        if (!permission.supported)
            throw StateError(QStringLiteral("当前平台尚不支持本地通知。"));
        if (!permission.allowed)
            throw StateError(QStringLiteral("系统尚未允许通知，请在系统设置中允许后再测试。"));
        if (!unreadyGroups_.isEmpty())
            throw StateError(
                QStringLiteral("部分日程尚未读取完成，请恢复读取后再发送测试提醒，以免影响已有提醒。"));
        // A real reminder due within the window blocks the test. Example: at 100000 the limit is
        // 106000, so one at 105500 refuses the test and one at 106001 does not.
        const qint64 limit = clock_.now() + kTestWindow;
        // Relies on the counts of the last pass; busy() kept the action from starting while a pass
        // was running.
        for (const auto& [group, candidate] : nextByGroup_) {
            if (candidate.fireAt() <= limit)
                throw StateError(QStringLiteral("已有正式提醒即将触发，请等这条提醒送达后再发送测试提醒。"));
        }
        auto testing = gateway_.test();
        co_await testing;
        if (!self)
            co_return false;
        // Measured anew after the call, so that the window covers its full length from the moment
        // the test was accepted.
        testWindowUntil_ = clock_.now() + kTestWindow;
        // The refresh that ends the action publishes the counts again from a new reading of the
        // queue.
        clearPublishedCounts();
        co_return true;
    }
    co_return false;
}

} // namespace velorin
