#pragma once

#include "application/reminders/reminder_prompts.h"
#include "ui/widgets/editor_dialog.h"

class QCheckBox;

namespace velorin {

// The program's notification settings, kept by the reminder agent: whether Velorin may send
// notifications, whether they pop up as banners and whether they play a sound. It stands in for
// the system's notification settings page.
//
// Keys: "notification-allowed", "notification-banners", "notification-sound", and the editor's.
class NotificationSettingsDialog : public EditorDialog {
    Q_OBJECT
public:
    NotificationSettingsDialog(NotificationPreferences current, QWidget* parent = nullptr);

    NotificationPreferences preferences() const;

Q_SIGNALS:
    // The user saved these preferences.
    void chosen(velorin::NotificationPreferences preferences);

protected:
    QCoro::Task<bool> submit() override;
    void succeeded() override;

private:
    QCheckBox* allowed_;
    QCheckBox* banners_;
    QCheckBox* sound_;
};

} // namespace velorin
