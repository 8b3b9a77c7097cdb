#pragma once

#include <QString>

#include <optional>

namespace velorin {

// One notification the system queue holds, as read back. Key, fingerprint and fire time are
// set together, and only when the payload is one of our reminders'.
class PendingReminder {
public:
    explicit PendingReminder(qint64 id, std::optional<QString> key = std::nullopt,
                             std::optional<QString> fingerprint = std::nullopt,
                             std::optional<qint64> fireAt = std::nullopt);

    // Reads a payload strictly: JSON object with "velorin_reminder" 1, a "key" that has a
    // reminder group, a non-empty "fingerprint" text and an integer "fire_at" within the
    // date-time range. Anything else (no payload, the test notification's) gives the id only;
    // never throws.
    static PendingReminder read(qint64 id, const std::optional<QString>& payload);

    qint64 id() const { return id_; }
    const std::optional<QString>& key() const { return key_; }
    const std::optional<QString>& fingerprint() const { return fingerprint_; }
    const std::optional<qint64>& fireAt() const { return fireAt_; }

    bool operator==(const PendingReminder& other) const = default;

private:
    qint64 id_;
    std::optional<QString> key_;
    std::optional<QString> fingerprint_;
    std::optional<qint64> fireAt_;
};

} // namespace velorin
