/*
 * Turns the server's JSON answers to a pull and a push into typed values and refuses a malformed
 * one with a FormatError. Both readers check the members they know first, then walk the object to
 * reject extra ones. A pull answer goes on through table normalisation with the expected owner and
 * ends in the constructor, which checks the version range.
 */
#include "models/sync/cloud_snapshot.h"

#include "models/sync/cloud_sync_protocol.h"
#include "platform/errors.h"

namespace velorin {

namespace {

const QString kProtocolText = QStringLiteral("云端同步协议不匹配，请检查服务端初始化脚本。");

bool inVersionRange(qint64 version) { return version >= 0 && version <= kSyncIntegerLimit; }

} // namespace

CloudSnapshot::CloudSnapshot(qint64 serverVersion, SyncTables tables)
    : serverVersion_(serverVersion), tables_(normalizeSyncTables(tables))
{
    // Runs after the initialiser list, so the tables have been normalised by the time a bad
    // version is refused.
    if (!inVersionRange(serverVersion))
        throw FormatError(QStringLiteral("云端版本无效。"));
}

CloudSnapshot CloudSnapshot::fromJson(const JsonValue& json, const std::optional<QString>& expectedOwnerId)
{
    if (!json.isObject())
        throw FormatError(kProtocolText);
    const JsonObject& object = json.toObject();
    const JsonValue protocol = object.value(QStringLiteral("protocol_version"));
    const JsonValue version = object.value(QStringLiteral("server_version"));
    if (!protocol.isInteger() || protocol.toInteger() != kSyncProtocolVersion || !version.isInteger())
        throw FormatError(kProtocolText);
    for (const auto& [key, value] : object) {
        if (key != QLatin1String("protocol_version") && key != QLatin1String("server_version")
            && key != QLatin1String("tables"))
            throw FormatError(kProtocolText);
    }
    SyncTables tables = normalizeSyncTables(object.value(QStringLiteral("tables")), expectedOwnerId);
    // The range is left to the constructor: a "server_version" of -1 passes the integer check
    // above and fails there, with the version message instead of the protocol one.
    return CloudSnapshot(version.toInteger(), std::move(tables));
}

CloudPushAck CloudPushAck::fromJson(const JsonValue& json)
{
    const QString invalid = QStringLiteral("云端确认格式无效。");
    if (!json.isObject())
        throw FormatError(invalid);
    const JsonObject& object = json.toObject();
    const JsonValue version = object.value(QStringLiteral("server_version"));
    const JsonValue batch = object.value(QStringLiteral("batch_id"));
    // Looked up by pointer so that an absent member can be told from a present one: "replayed"
    // must be there, while "protocol_version" may be missing but, with version 1 expected, is
    // refused when it is 2.
    const JsonValue* replayed = object.find(QStringLiteral("replayed"));
    const JsonValue* protocol = object.find(QStringLiteral("protocol_version"));
    if (!version.isInteger() || !inVersionRange(version.toInteger()) || !batch.isString() || batch.toString().isEmpty()
        || !replayed || !replayed->isBool()
        || (protocol && !(protocol->isInteger() && protocol->toInteger() == kSyncProtocolVersion)))
        throw FormatError(invalid);
    for (const auto& [key, value] : object) {
        if (key != QLatin1String("server_version") && key != QLatin1String("batch_id")
            && key != QLatin1String("replayed") && key != QLatin1String("protocol_version"))
            throw FormatError(invalid);
    }
    return CloudPushAck{version.toInteger(), batch.toString()};
}

} // namespace velorin
