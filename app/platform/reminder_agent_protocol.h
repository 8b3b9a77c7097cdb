#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

class QDBusArgument;

// What the planner and the reminder agent say to each other over the session bus: the names of
// the agent's service and interface, its error names and the records it hands out.
namespace velorin::reminder_agent {

inline constexpr char kService[] = "org.velorin.ReminderAgent";
inline constexpr char kPath[] = "/org/velorin/ReminderAgent";
inline constexpr char kInterface[] = "org.velorin.ReminderAgent1";
inline constexpr char kProgram[] = "velorin-reminder-agent";

inline constexpr char kInvalidArgumentsError[] = "org.velorin.ReminderAgent1.Error.InvalidArguments";
inline constexpr char kStorageError[] = "org.velorin.ReminderAgent1.Error.StorageFailed";

// Consent as the agent keeps it: never asked, allowed, refused.
inline constexpr char kConsentUndecided[] = "undecided";
inline constexpr char kConsentGranted[] = "granted";
inline constexpr char kConsentDenied[] = "denied";

// The last instant a notification may be scheduled for: 9999-12-31 23:59:59.999 UTC.
inline constexpr qint64 kLastFireAt = 253402300799999LL;
// Longest title, body or payload the agent keeps, in UTF-16 code units.
inline constexpr qsizetype kMaxTextLength = 65536;

} // namespace velorin::reminder_agent

namespace velorin {

// One queued or delivered notification as the agent lists it (D-Bus signature "(ixsss)").
struct ReminderAgentEntry {
    qint32 id = 0;
    // ms since the Unix epoch (UTC) the notification was scheduled for.
    qint64 fireAt = 0;
    QString title;
    QString body;
    QString payload;

    bool operator==(const ReminderAgentEntry& other) const = default;
};

// The agent's settings and what it knows of the notification server (GetState, "a{sv}").
struct ReminderAgentState {
    QString consent = QString::fromLatin1(reminder_agent::kConsentUndecided);
    bool banners = true;
    bool sound = true;
    // A notification server runs or can be started on this session bus.
    bool serverAvailable = false;
    int capacity = 0;

    QVariantMap toMap() const;
    // Missing or mistyped members keep their defaults.
    static ReminderAgentState fromMap(const QVariantMap& map);
};

QDBusArgument& operator<<(QDBusArgument& argument, const ReminderAgentEntry& entry);
const QDBusArgument& operator>>(const QDBusArgument& argument, ReminderAgentEntry& entry);

// Registers the records with Qt's D-Bus type system; safe to call more than once.
void registerReminderAgentTypes();

} // namespace velorin

Q_DECLARE_METATYPE(velorin::ReminderAgentEntry)
