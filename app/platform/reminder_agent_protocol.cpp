/*
 * Converts the agent's state and its notification records to and from their D-Bus forms. The state
 * travels as a map of named values, the records as structures whose members are known by position
 * alone. Each pair of conversions therefore has to change together, in its keys or in its member
 * order.
 */
#include "platform/reminder_agent_protocol.h"

#include <QDBusArgument>
#include <QDBusMetaType>

namespace velorin {

QVariantMap ReminderAgentState::toMap() const
{
    return QVariantMap{{QStringLiteral("consent"), consent},
                       {QStringLiteral("banners"), banners},
                       {QStringLiteral("sound"), sound},
                       {QStringLiteral("server"), serverAvailable},
                       {QStringLiteral("capacity"), capacity}};
}

ReminderAgentState ReminderAgentState::fromMap(const QVariantMap& map)
{
    ReminderAgentState state;
    // The type must match exactly, with no conversion: an int 1 under "banners" is ignored and the
    // default true stays.
    const auto read = [&map](const char* key, QMetaType::Type type) -> QVariant {
        const QVariant value = map.value(QString::fromLatin1(key));
        return value.typeId() == type ? value : QVariant();
    };
    if (const QVariant consent = read("consent", QMetaType::QString); consent.isValid())
        state.consent = consent.toString();
    if (const QVariant banners = read("banners", QMetaType::Bool); banners.isValid())
        state.banners = banners.toBool();
    if (const QVariant sound = read("sound", QMetaType::Bool); sound.isValid())
        state.sound = sound.toBool();
    if (const QVariant server = read("server", QMetaType::Bool); server.isValid())
        state.serverAvailable = server.toBool();
    if (const QVariant capacity = read("capacity", QMetaType::Int); capacity.isValid())
        state.capacity = capacity.toInt();
    return state;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ReminderAgentEntry& entry)
{
    argument.beginStructure();
    // This order gives the signature "(ixsss)", which the client compares before decoding;
    // operator>> reads in the same order.
    argument << entry.id << entry.fireAt << entry.title << entry.body << entry.payload;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ReminderAgentEntry& entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.fireAt >> entry.title >> entry.body >> entry.payload;
    argument.endStructure();
    return argument;
}

void registerReminderAgentTypes()
{
    // The list is registered beside the record because the records travel as an array.
    qDBusRegisterMetaType<ReminderAgentEntry>();
    qDBusRegisterMetaType<QList<ReminderAgentEntry>>();
}

} // namespace velorin
