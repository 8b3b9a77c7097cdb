#pragma once

#include "models/reminders/reminder_group.h"

#include <QString>

namespace velorin {

// One notification that should be in the system queue now.
class ReminderCandidate {
public:
    ReminderCandidate(QString key, QString title, QString body, QString fingerprint, ReminderGroup group,
                      qint64 fireAt);

    const QString& key() const { return key_; }
    const QString& title() const { return title_; }
    // May hold one line break.
    const QString& body() const { return body_; }
    // Lower-case hex SHA-256 over key, title, body, fire time and event time.
    const QString& fingerprint() const { return fingerprint_; }
    ReminderGroup group() const { return group_; }
    // A whole second, ms since the Unix epoch.
    qint64 fireAt() const { return fireAt_; }

    // {"velorin_reminder":1,"key":…,"fingerprint":…,"fire_at":…}: what marks a system
    // notification as one of our reminders when it is read back.
    QString payload() const;

    bool operator==(const ReminderCandidate& other) const = default;

private:
    QString key_;
    QString title_;
    QString body_;
    QString fingerprint_;
    ReminderGroup group_;
    qint64 fireAt_;
};

} // namespace velorin
