#pragma once

#include "models/updates/app_update_release.h"

#include <QString>

#include <optional>

namespace velorin {

class JsonValue;

// What the update controller remembers between runs: when the last check started and when one
// last succeeded, whether the last started check succeeded, the release the user ignored or
// snoozed (and until when), and the release found by the last successful check. Times are UTC
// instants in ms since the epoch. Immutable; the with… copies change one thing.
class AppUpdatePreferences {
public:
    static constexpr int kSchemaVersion = 2;

    AppUpdatePreferences() = default;

    std::optional<qint64> lastAttemptAt() const { return lastAttemptAt_; }
    std::optional<qint64> lastCheckedAt() const { return lastCheckedAt_; }
    const std::optional<QString>& ignoredIdentity() const { return ignoredIdentity_; }
    const std::optional<QString>& snoozedIdentity() const { return snoozedIdentity_; }
    // Set if and only if snoozedIdentity is.
    std::optional<qint64> snoozedUntil() const { return snoozedUntil_; }
    bool lastAttemptSucceeded() const { return lastAttemptSucceeded_; }
    const std::optional<AppUpdateRelease>& cachedRelease() const { return cachedRelease_; }

    // Last attempt = time, and not (yet) successful.
    AppUpdatePreferences withAttempt(qint64 time) const;
    // Last checked = time, successful, and the release found.
    AppUpdatePreferences withChecked(qint64 time, const AppUpdateRelease& release) const;
    AppUpdatePreferences withSnoozed(const QString& identity, qint64 until) const;
    // An existing snooze stays as it was.
    AppUpdatePreferences withIgnored(const QString& identity) const;

    // Schema 2 with all eight keys, absent values as null.
    JsonValue toJson() const;
    // Schema 1 (six keys) and 2 (eight keys). The cached release is checked against the site
    // origin again. Throws FormatError: "Invalid update preferences", "Incomplete update snooze",
    // "Invalid update preference date", "Invalid update preference identity", "Invalid update
    // attempt result", or the release's own messages.
    static AppUpdatePreferences fromJson(const JsonValue& value, const QString& origin);

    // The stored form of a time: ISO-8601 in UTC with milliseconds and a trailing "Z".
    static QString formatTime(qint64 time);
    // That form and the other ISO-8601 date-times in UTC ("Z" required); none otherwise.
    static std::optional<qint64> parseTime(const QString& text);

    bool operator==(const AppUpdatePreferences& other) const;

private:
    std::optional<qint64> lastAttemptAt_;
    std::optional<qint64> lastCheckedAt_;
    std::optional<QString> ignoredIdentity_;
    std::optional<QString> snoozedIdentity_;
    std::optional<qint64> snoozedUntil_;
    bool lastAttemptSucceeded_ = false;
    std::optional<AppUpdateRelease> cachedRelease_;
};

} // namespace velorin
