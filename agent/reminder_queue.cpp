/*
 * Keeps a user's reminders as two lists, one waiting and one already handed over, and turns them
 * with the settings into JSON and back. A scheduled entry is inserted at its sorted place in the
 * pending list, is handed out once its time has come, and then either moves to the delivered list
 * or is dropped. Looking up the soonest entry, collecting due ones and trimming to capacity all
 * rely on that sorting, so whatever fills the pending list must keep it. Each pending entry also
 * carries a serial, so a delivery begun for one entry cannot complete against a later one with the
 * same id. Reading is all or nothing: the first violation throws QueueFileError and no queue
 * results.
 */
#include "reminder_queue.h"

#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/reminder_agent_protocol.h"

#include <QSet>

#include <algorithm>

namespace velorin::agent {

namespace {

// Ids break ties so that the order is total: of two entries at instant 100, id 7 comes before id
// 9. Insertion and the sort after loading must both use this same order.
bool fireOrder(const QueuedNotification& a, const QueuedNotification& b)
{
    return a.fireAt != b.fireAt ? a.fireAt < b.fireAt : a.id < b.id;
}

// Equal sizes plus every wanted key present means there are no extra members either; this holds
// because the key lists name no key twice.
bool sameKeys(const JsonObject& object, const QStringList& keys)
{
    if (object.size() != keys.size())
        return false;
    for (const QString& key : keys) {
        if (!object.contains(key))
            return false;
    }
    return true;
}

// Both bounds are inclusive. A value that is not an integer is always "wrong shape", while the
// caller's reason is used only for an integer outside the range.
qint64 integerIn(const JsonObject& object, const char* key, qint64 low, qint64 high, const char* reason)
{
    const JsonValue value = object.value(QString::fromLatin1(key));
    if (!value.isInteger())
        throw QueueFileError("wrong shape");
    if (value.toInteger() < low || value.toInteger() > high)
        throw QueueFileError(reason);
    return value.toInteger();
}

QString textOf(const JsonObject& object, const char* key)
{
    const JsonValue value = object.value(QString::fromLatin1(key));
    if (!value.isString())
        throw QueueFileError("wrong shape");
    if (value.toString().size() > reminder_agent::kMaxTextLength)
        throw QueueFileError("text too long");
    return value.toString();
}

bool flagOf(const JsonObject& object, const char* key)
{
    const JsonValue value = object.value(QString::fromLatin1(key));
    if (!value.isBool())
        throw QueueFileError("wrong shape");
    return value.toBool();
}

// Hands back a reference into the object rather than a copy, so the parsed document must stay
// alive while the list is read.
const JsonArray& listOf(const JsonObject& object, const char* key)
{
    const JsonValue* value = object.find(QString::fromLatin1(key));
    if (!value || !value->isArray())
        throw QueueFileError("wrong shape");
    return value->toArray();
}

// Duplicates are looked for within one list only. The same id may stand in both, since scheduling
// an id again leaves its delivered entry in place.
QList<QueuedNotification> readEntries(const JsonArray& array, bool delivered)
{
    static const QStringList pendingKeys = {QStringLiteral("id"), QStringLiteral("fire_at"), QStringLiteral("title"),
                                            QStringLiteral("body"), QStringLiteral("payload")};
    static const QStringList deliveredKeys =
        pendingKeys + QStringList{QStringLiteral("delivered_at"), QStringLiteral("server_id")};
    QList<QueuedNotification> entries;
    QSet<qint32> ids;
    for (const JsonValue& item : array) {
        if (!item.isObject() || !sameKeys(item.toObject(), delivered ? deliveredKeys : pendingKeys))
            throw QueueFileError("wrong shape");
        const JsonObject& object = item.toObject();
        QueuedNotification entry;
        // The range is checked on 64 bits before narrowing, so 2147483648 is refused instead of
        // wrapping to a negative id.
        entry.id = qint32(integerIn(object, "id", 1, std::numeric_limits<qint32>::max(), "id out of range"));
        entry.fireAt = integerIn(object, "fire_at", 0, reminder_agent::kLastFireAt, "fire time out of range");
        entry.title = textOf(object, "title");
        entry.body = textOf(object, "body");
        entry.payload = textOf(object, "payload");
        if (delivered) {
            entry.deliveredAt =
                integerIn(object, "delivered_at", 0, reminder_agent::kLastFireAt, "delivery time out of range");
            // Earlier agents stored the number a server gave; it may now be another program's.
            if (!object.value(QStringLiteral("server_id")).isInteger())
                throw QueueFileError("wrong shape");
        }
        if (ids.contains(entry.id))
            throw QueueFileError("duplicate id");
        ids.insert(entry.id);
        entries.append(entry);
    }
    return entries;
}

JsonValue entryJson(const QueuedNotification& entry, bool delivered)
{
    JsonObject object{{QStringLiteral("id"), entry.id},
                      {QStringLiteral("fire_at"), entry.fireAt},
                      {QStringLiteral("title"), entry.title},
                      {QStringLiteral("body"), entry.body},
                      {QStringLiteral("payload"), entry.payload}};
    if (delivered) {
        object.insert(QStringLiteral("delivered_at"), entry.deliveredAt);
        // The member has to be written even though its value carries nothing: the reader demands
        // the exact key set and would refuse the whole file without it.
        object.insert(QStringLiteral("server_id"), 0);
    }
    return JsonValue(std::move(object));
}

} // namespace

QString name(Consent consent)
{
    switch (consent) {
    case Consent::undecided:
        return QString::fromLatin1(reminder_agent::kConsentUndecided);
    case Consent::granted:
        return QString::fromLatin1(reminder_agent::kConsentGranted);
    case Consent::denied:
        return QString::fromLatin1(reminder_agent::kConsentDenied);
    }
    return QString();
}

// Searches through name() instead of keeping a second table, so the two directions cannot
// disagree. A new Consent value must be added to this list too, or a file stored with it would be
// refused.
std::optional<Consent> consentFromName(const QString& name)
{
    for (Consent consent : {Consent::undecided, Consent::granted, Consent::denied}) {
        if (velorin::agent::name(consent) == name)
            return consent;
    }
    return std::nullopt;
}

// A capacity of zero or less becomes 1, so an entry scheduled into an empty queue is always kept.
ReminderQueue::ReminderQueue(int capacity) : capacity_(std::max(1, capacity)) {}

// Cuts from the back, which is the latest entry only while the list is sorted. Ids are reported
// latest first; a null list means the caller does not want them.
void ReminderQueue::enforceCapacity(QList<qint32>* dropped)
{
    while (pending_.size() > capacity_) {
        if (dropped)
            dropped->append(pending_.last().id);
        pending_.removeLast();
    }
}

QList<qint32> ReminderQueue::schedule(QueuedNotification notification)
{
    // The old entry goes before the capacity check, so replacing an id in a full queue pushes
    // nothing out.
    pending_.removeIf([&](const QueuedNotification& entry) { return entry.id == notification.id; });
    // A fresh serial makes findPending() miss for anyone still holding the replaced entry's
    // serial.
    notification.serial = nextSerial_++;
    notification.deliveredAt = 0;
    notification.serverId = 0;
    pending_.insert(std::upper_bound(pending_.begin(), pending_.end(), notification, fireOrder), notification);
    QList<qint32> dropped;
    // With capacity 2 and entries at 10 and 20, a new id at 15 pushes out the one at 20, while a
    // new id at 30 is itself dropped and its id returned.
    enforceCapacity(&dropped);
    return dropped;
}

quint32 ReminderQueue::cancel(qint32 id)
{
    pending_.removeIf([id](const QueuedNotification& entry) { return entry.id == id; });
    quint32 shown = 0;
    for (const QueuedNotification& entry : delivered_) {
        if (entry.id == id)
            shown = entry.serverId;
    }
    delivered_.removeIf([id](const QueuedNotification& entry) { return entry.id == id; });
    return shown;
}

QList<quint32> ReminderQueue::cancelAll()
{
    QList<quint32> shown;
    for (const QueuedNotification& entry : delivered_) {
        if (entry.serverId != 0)
            shown.append(entry.serverId);
    }
    pending_.clear();
    delivered_.clear();
    return shown;
}

void ReminderQueue::setPresentation(bool banners, bool sound)
{
    banners_ = banners;
    sound_ = sound;
}

// An entry due exactly now is included. The result holds copies, so the queue may change while the
// caller works through them.
QList<QueuedNotification> ReminderQueue::due(qint64 now) const
{
    QList<QueuedNotification> list;
    for (const QueuedNotification& entry : pending_) {
        if (entry.fireAt > now)
            break;
        list.append(entry);
    }
    return list;
}

std::optional<qint64> ReminderQueue::nextFireAt() const
{
    if (pending_.isEmpty())
        return std::nullopt;
    return pending_.first().fireAt;
}

// The pointer leads into the pending list and must not be used after that list changes.
const QueuedNotification* ReminderQueue::findPending(qint32 id, quint64 serial) const
{
    for (const QueuedNotification& entry : pending_) {
        if (entry.id == id && entry.serial == serial)
            return &entry;
    }
    return nullptr;
}

quint32 ReminderQueue::shownAs(qint32 id) const
{
    for (const QueuedNotification& entry : delivered_) {
        if (entry.id == id)
            return entry.serverId;
    }
    return 0;
}

void ReminderQueue::markDelivered(qint32 id, quint64 serial, quint32 serverId, qint64 at)
{
    // An entry cancelled or rescheduled in the meantime is not found, and then neither list
    // changes.
    const QueuedNotification* found = findPending(id, serial);
    if (!found)
        return;
    // Copied first, because drop() removes the element that found points to.
    QueuedNotification entry = *found;
    drop(id, serial);
    // Removing the older record and appending the new one keeps one entry per id and the newest at
    // the end, so the trimming below takes the oldest.
    delivered_.removeIf([id](const QueuedNotification& other) { return other.id == id; });
    entry.deliveredAt = at;
    entry.serverId = serverId;
    delivered_.append(entry);
    while (delivered_.size() > kDeliveredLimit)
        delivered_.removeFirst();
}

void ReminderQueue::drop(qint32 id, quint64 serial)
{
    pending_.removeIf([&](const QueuedNotification& entry) { return entry.id == id && entry.serial == serial; });
}

bool ReminderQueue::forgetShown(quint32 serverId)
{
    // Zero marks entries not known to be on screen, and many can share it; without this check one
    // call would erase them all.
    if (serverId == 0)
        return false;
    return delivered_.removeIf([serverId](const QueuedNotification& entry) { return entry.serverId == serverId; }) > 0;
}

void ReminderQueue::forgetServerIds()
{
    for (QueuedNotification& entry : delivered_)
        entry.serverId = 0;
}

QByteArray ReminderQueue::toUtf8() const
{
    JsonArray pending;
    for (const QueuedNotification& entry : pending_)
        pending.push_back(entryJson(entry, false));
    JsonArray delivered;
    for (const QueuedNotification& entry : delivered_)
        delivered.push_back(entryJson(entry, true));
    return JsonValue(JsonObject{{QStringLiteral("version"), 1},
                                {QStringLiteral("consent"), name(consent_)},
                                {QStringLiteral("banners"), banners_},
                                {QStringLiteral("sound"), sound_},
                                {QStringLiteral("pending"), JsonValue(std::move(pending))},
                                {QStringLiteral("delivered"), JsonValue(std::move(delivered))}})
        .toUtf8();
}

ReminderQueue ReminderQueue::fromUtf8(const QByteArray& bytes, int capacity)
{
    JsonValue root;
    try {
        root = JsonValue::parseUtf8(bytes);
    } catch (const FormatError&) {
        throw QueueFileError("not JSON");
    }
    static const QStringList keys = {QStringLiteral("version"), QStringLiteral("consent"), QStringLiteral("banners"),
                                     QStringLiteral("sound"),   QStringLiteral("pending"), QStringLiteral("delivered")};
    if (!root.isObject() || !sameKeys(root.toObject(), keys))
        throw QueueFileError("wrong shape");
    const JsonObject& object = root.toObject();
    if (integerIn(object, "version", 1, 1, "unknown version") != 1)
        throw QueueFileError("unknown version");
    const JsonValue consent = object.value(QStringLiteral("consent"));
    if (!consent.isString() || !consentFromName(consent.toString()))
        throw QueueFileError("unknown consent");

    ReminderQueue queue(capacity);
    queue.consent_ = *consentFromName(consent.toString());
    queue.banners_ = flagOf(object, "banners");
    queue.sound_ = flagOf(object, "sound");
    queue.pending_ = readEntries(listOf(object, "pending"), false);
    queue.delivered_ = readEntries(listOf(object, "delivered"), true);
    // The file's order is not trusted. Sorting must precede the capacity cut, which would
    // otherwise remove whichever entries happened to stand last.
    std::stable_sort(queue.pending_.begin(), queue.pending_.end(), fireOrder);
    for (QueuedNotification& entry : queue.pending_)
        entry.serial = queue.nextSerial_++;
    queue.enforceCapacity(nullptr);
    while (queue.delivered_.size() > kDeliveredLimit)
        queue.delivered_.removeFirst();
    return queue;
}

} // namespace velorin::agent
