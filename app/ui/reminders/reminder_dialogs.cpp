/*
 * Asks the user about notifications in dialogs and returns the answers from coroutines.
 */
#include "ui/reminders/reminder_dialogs.h"

#include "ui/reminders/notification_settings_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/open_dialog.h"

#include <QApplication>
#include <QPointer>

#include <memory>

namespace velorin {

namespace {

QWidget* owner()
{
    // There is no active window while another program has the focus. The first visible top-level
    // window that is not a dialog is used then, and with none the dialog gets no parent.
    if (QWidget* active = QApplication::activeWindow())
        return active;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->isVisible() && !qobject_cast<QDialog*>(window))
            return window;
    }
    return nullptr;
}

} // namespace

QCoro::Task<bool> ReminderDialogs::askConsent()
{
    ConfirmDialog::Request request;
    request.title = QStringLiteral("允许 Velorin 发送通知？");
    request.text = QStringLiteral("开启提醒后，Velorin 会在课程、个人安排和任务开始前按你设定的提前时间发送系统通知，"
                                  "应用关闭时也会送达。之后可在“打开系统通知设置”中更改。");
    request.noText = QStringLiteral("不允许");
    request.yesText = QStringLiteral("允许");
    request.yesKey = QStringLiteral("notification-consent-allow");
    request.noKey = QStringLiteral("notification-consent-deny");
    const bool allowed = co_await ConfirmDialog::ask(owner(), request);
    co_return allowed;
}

QCoro::Task<std::optional<NotificationPreferences>> ReminderDialogs::editPreferences(NotificationPreferences current)
{
    auto* dialog = new NotificationSettingsDialog(current, owner());
    // Shared between this coroutine and the connected lambda, so the choice can be read after the
    // await without touching the dialog again.
    auto chosen = std::make_shared<std::optional<NotificationPreferences>>();
    QObject::connect(dialog, &NotificationSettingsDialog::chosen,
                     [chosen](NotificationPreferences preferences) { *chosen = preferences; });
    const int result = co_await openDialog(dialog);
    // Cancelling yields nullopt, which callers must tell apart from preferences with every switch
    // off.
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace velorin
