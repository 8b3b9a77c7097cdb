#pragma once

#include <QCoroTask>

#include <optional>

namespace velorin {

// The notification preferences the reminder agent keeps for the user.
struct NotificationPreferences {
    bool allowed = false;
    bool banners = true;
    bool sound = true;

    bool operator==(const NotificationPreferences& other) const = default;
};

// The planner's own questions about notifications, which stand in for a system prompt and a
// system settings page; the screens provide them.
class ReminderPrompts {
public:
    virtual ~ReminderPrompts() = default;

    // Asked once, the first time notifications are needed: true when the user allows them.
    virtual QCoro::Task<bool> askConsent() = 0;
    // The small settings dialog: the new preferences, or none when the user cancels.
    virtual QCoro::Task<std::optional<NotificationPreferences>> editPreferences(NotificationPreferences current) = 0;
};

} // namespace velorin
