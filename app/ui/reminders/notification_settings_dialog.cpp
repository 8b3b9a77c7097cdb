/*
 * Shows three notification switches in an editor form and passes the combined choice on through a
 * signal. The constructor ticks the boxes from the preferences it is given, submit() accepts
 * without further checks, and succeeded() reads the boxes back and emits chosen(). A caller has to
 * connect to chosen() before the user saves, because the dialog stores the result nowhere else.
 */
#include "ui/reminders/notification_settings_dialog.h"

#include "ui/look/theme.h"

#include <QCheckBox>
#include <QLabel>

namespace velorin {

namespace {

QCheckBox* option(const QString& text, const QString& key, bool checked, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(key);
    box->setAccessibleName(text);
    box->setChecked(checked);
    return box;
}

} // namespace

NotificationSettingsDialog::NotificationSettingsDialog(NotificationPreferences current, QWidget* parent)
    : EditorDialog(QStringLiteral("通知设置"), parent)
{
    setObjectName(QStringLiteral("notification-settings-dialog"));
    setSubmitTexts(QStringLiteral("保存"));
    allowed_ = option(QStringLiteral("允许 Velorin 发送通知"), QStringLiteral("notification-allowed"), current.allowed,
                      bodyWidget());
    banners_ =
        option(QStringLiteral("显示横幅"), QStringLiteral("notification-banners"), current.banners, bodyWidget());
    sound_ = option(QStringLiteral("播放提示音"), QStringLiteral("notification-sound"), current.sound, bodyWidget());
    auto* note =
        new QLabel(QStringLiteral("提醒由本机的 Velorin 提醒服务按时发送，应用关闭时也会送达。"), bodyWidget());
    note->setWordWrap(true);
    theme::setTextRole(note, theme::TextRole::Hint);
    for (QCheckBox* box : {allowed_, banners_, sound_})
        body()->addWidget(box, 0, Qt::AlignLeft);
    body()->addWidget(note);
}

NotificationPreferences NotificationSettingsDialog::preferences() const
{
    // Filled by position, so the order must stay that of the fields in NotificationPreferences.
    // All three are bools, and a swap would still compile.
    return NotificationPreferences{allowed_->isChecked(), banners_->isChecked(), sound_->isChecked()};
}

// Nothing is written here: the gateway hands the choice to the agent.
QCoro::Task<bool> NotificationSettingsDialog::submit()
{
    co_return true;
}

void NotificationSettingsDialog::succeeded()
{
    Q_EMIT chosen(preferences());
}

} // namespace velorin
