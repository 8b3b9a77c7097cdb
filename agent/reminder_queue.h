#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velorin::agent {

// One notification of the queue. A pending one waits for its instant; a delivered one was
// handed to the notification server. serverId is the number the server that runs now shows it
// under; 0 when it was recorded without being shown, or when that server has gone since (then it
// is delivered and no longer on screen as far as the agent knows).
struct QueuedNotification {
    qint32 id = 0;
    qint64 fireAt = 0;
    QString title;
    QString body;
    QString payload;
    qint64 deliveredAt = 0;
    quint32 serverId = 0;
    // Tells a replaced entry from its successor while a delivery is under way; never stored.
    quint64 serial = 0;
};

// What the user decided about notifications, kept by the agent.
enum class Consent { undecided, granted, denied };

QString name(Consent consent);
std::optional<Consent> consentFromName(const QString& name);

// A queue file that cannot be taken as a queue; reason is a short English phrase for the log.
class QueueFileError : public std::runtime_error {
public:
    explicit QueueFileError(const char* reason) : std::runtime_error(reason) {}
};

// The per-user queue of scheduled and delivered notifications with the user's settings. Pending
// entries are kept in fire order (ties by id), delivered ones in delivery order. A value type:
// a change is made on a copy, stored, and only then taken over.
class ReminderQueue {
public:
    static constexpr int kDefaultCapacity = 64;
    // The newest delivered entries kept, as a desktop's notification list keeps recent ones.
    static constexpr int kDeliveredLimit = 100;

    explicit ReminderQueue(int capacity = kDefaultCapacity);

    int capacity() const { return capacity_; }
    const QList<QueuedNotification>& pending() const { return pending_; }
    const QList<QueuedNotification>& delivered() const { return delivered_; }
    Consent consent() const { return consent_; }
    bool banners() const { return banners_; }
    bool sound() const { return sound_; }

    // Replaces a pending entry of the same id; when the queue is over capacity the latest
    // entries go (which may be this one). Returns the ids that did not fit.
    QList<qint32> schedule(QueuedNotification notification);
    // Removes the id from both lists; returns the server id of a delivered entry it removed (0
    // for none).
    quint32 cancel(qint32 id);
    // Empties both lists; returns the server ids of the delivered entries.
    QList<quint32> cancelAll();
    void setConsent(Consent consent) { consent_ = consent; }
    void setPresentation(bool banners, bool sound);

    // Pending entries whose instant has come, in fire order.
    QList<QueuedNotification> due(qint64 now) const;
    std::optional<qint64> nextFireAt() const;
    const QueuedNotification* findPending(qint32 id, quint64 serial) const;
    // The server id a delivered entry of the id is shown under (0 for none).
    quint32 shownAs(qint32 id) const;
    // Moves the pending entry to the delivered list, replacing a delivered entry of its id.
    void markDelivered(qint32 id, quint64 serial, quint32 serverId, qint64 at);
    // Removes a pending entry that will not be shown.
    void drop(qint32 id, quint64 serial);
    // The server closed a notification: it is no longer delivered.
    bool forgetShown(quint32 serverId);
    // The server's numbers mean nothing any more (another server, or none, owns its name).
    void forgetServerIds();

    // The stored form: {"version":1,"consent":…,"banners":…,"sound":…,"pending":[…],"delivered":[…]}.
    // A delivered entry's "server_id" is always written as 0: a server's numbers are valid for
    // that server only, and the next start may meet another one.
    QByteArray toUtf8() const;
    // Strict: exact members and types, ids 1..2^31-1 without duplicates within a list, instants
    // within 1970..9999, known consent. More pending entries than capacity keeps the soonest.
    // The "server_id" of delivered entries (any integer, as earlier agents wrote them) is read
    // and ignored.
    static ReminderQueue fromUtf8(const QByteArray& bytes, int capacity);

private:
    void enforceCapacity(QList<qint32>* dropped);

    int capacity_;
    QList<QueuedNotification> pending_;
    QList<QueuedNotification> delivered_;
    Consent consent_ = Consent::undecided;
    bool banners_ = true;
    bool sound_ = true;
    quint64 nextSerial_ = 1;
};

} // namespace velorin::agent
