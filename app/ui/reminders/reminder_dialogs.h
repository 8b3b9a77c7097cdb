#pragma once

#include "application/reminders/reminder_prompts.h"

namespace velorin {

// The questions about notifications as the screens ask them: consent once through a yes/no
// question, the settings through NotificationSettingsDialog, both over the active window.
class ReminderDialogs final : public ReminderPrompts {
public:
    QCoro::Task<bool> askConsent() override;
    QCoro::Task<std::optional<NotificationPreferences>> editPreferences(NotificationPreferences current) override;
};

} // namespace velorin
