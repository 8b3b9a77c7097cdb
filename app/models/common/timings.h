#pragma once

#include <array>
#include <chrono>

// How often the planner does things by itself, in one place; every timer and gate reads its
// interval here.
namespace velorin::timings {

// The home page, the task statistics page, the review actions page and the personal schedules
// page rebuild this often while shown, so that what depends on the time (a due time passing, a
// window opening, midnight) shows without any input.
inline constexpr std::chrono::milliseconds kPageRefresh = std::chrono::seconds(30);

// A space switch, a cloud operation or the end of the run waits at most this long for the open
// space's saves, backups and syncs to finish, then gives up.
inline constexpr std::chrono::milliseconds kSpaceIdleLimit = std::chrono::seconds(30);

// The open space's reminders are brought up to date this often (and on every return to the
// foreground).
inline constexpr std::chrono::milliseconds kReminderRefresh = std::chrono::seconds(60);

// Automatic sync of an account space, in the foreground: a local change waits for this much
// quiet, but no longer than the maximum wait after the first change of a burst.
inline constexpr std::chrono::milliseconds kAutoSyncDebounce = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds kAutoSyncMaxWait = std::chrono::seconds(30);
// A check for remote changes this often.
inline constexpr std::chrono::milliseconds kAutoSyncPeriod = std::chrono::seconds(60);
// Another run this long after one that left local changes or was deferred.
inline constexpr std::chrono::milliseconds kAutoSyncFollowUp = std::chrono::seconds(5);
// The wait before retrying after the first, second, third failure in a row; the last one for
// every further failure.
inline constexpr std::array<std::chrono::milliseconds, 4> kAutoSyncRetries{
    std::chrono::seconds(30), std::chrono::seconds(60), std::chrono::seconds(120), std::chrono::seconds(300)};

// The update host asks for an automatic update check this often in the foreground; the check
// runs only when the last attempt is old enough: the start-up check after a successful attempt,
// any later check after a successful one, and any check after a failed one.
inline constexpr std::chrono::milliseconds kUpdateCheckPeriod = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kUpdateStartupGap = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kUpdateSuccessGap = std::chrono::hours(6);
inline constexpr std::chrono::milliseconds kUpdateFailureGap = std::chrono::minutes(5);

} // namespace velorin::timings
