#pragma once

namespace velorin {

// What the system allows for notifications, as last read.
struct ReminderPermission {
    // Local notifications are usable here at all.
    bool supported = false;
    // The user allowed notifications for the program.
    bool allowed = false;
    // Banners are shown.
    bool alertEnabled = false;
    bool soundEnabled = false;
    // The platform needs a separate exact-timing permission (never on this desktop).
    bool exactAlarmRequired = false;
    bool exactAlarmAllowed = true;
    // Banner and sound states are reported for the program as a whole.
    bool appWideDetails = true;

    // Supported and allowed, and exact timing either not needed or allowed.
    bool canSchedule() const { return supported && allowed && (!exactAlarmRequired || exactAlarmAllowed); }

    // What an unsupported platform reports: everything off except the two defaults that are on.
    static ReminderPermission unsupported() { return ReminderPermission{}; }

    bool operator==(const ReminderPermission& other) const = default;
};

} // namespace velorin
