/*
 * Converts rows of the sync history to typed records and back, refusing malformed ones with
 * FormatError. Reading takes the summary columns first, then the alias and decision JSON, then the
 * four datasets, each either found in the cache or parsed and normalised for the row's owner. The
 * record constructor normalises the datasets and checks the decisions itself, so a record built
 * directly from Contents meets the same rules as one read from a row.
 */
#include "models/sync/cloud_resolution_record.h"

#include "models/common/row_fields.h"
#include "models/sync/stored_sync_dataset.h"
#include "platform/errors.h"

#include <QLoggingCategory>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcSyncRecord, "velorin.sync")

const QString kFormatInvalid = QStringLiteral("同步恢复历史格式无效。");
const QString kAliasesInvalid = QStringLiteral("同步恢复历史身份映射无效。");
const QString kDecisionsInvalid = QStringLiteral("同步恢复历史选择信息无效。");

// Marked noreturn so that functions such as kindFromName can end in this call without returning a
// value.
[[noreturn]] void refuse(const QString& text) { throw FormatError(text); }

CloudResolutionKind kindFromName(const QString& name)
{
    if (name == u"merge")
        return CloudResolutionKind::merge;
    if (name == u"recovery")
        return CloudResolutionKind::recovery;
    refuse(kFormatInvalid);
}

// Replaces the parser's message with the history's own; exceptions other than FormatError pass
// through unchanged.
JsonValue decode(const QString& text)
{
    try {
        return JsonValue::parse(text);
    } catch (const FormatError&) {
        refuse(kFormatInvalid);
    }
}

// A dataset column of a history row, deflated (from version 19 on) or as text. One that does not
// inflate or decode says where in the log (the record's id, never its data).
SyncTables snapshot(const RowMap& row, const char* key, const CloudResolutionSummary& summary,
                    SyncDatasetCache* cache)
{
    const QVariant stored = row.value(QString::fromLatin1(key));
    // The type of the stored value alone tells the two forms apart, and the cache is used only for
    // the deflated one.
    const bool deflated = stored.typeId() == QMetaType::QByteArray;
    if (deflated && cache) {
        // The owner id is part of the lookup because the cached tables were normalised for that
        // owner; equal bytes under another owner are a different entry.
        if (std::optional<SyncTables> known = cache->find(stored.toByteArray(), summary.ownerId()))
            return *known;
    }
    // A column of another type is refused as before.
    const QString text = deflated ? QString() : fields::text(row, key);
    // Always ends by throwing, so the code after a call to it does not run; the dereference of
    // inflated below relies on that.
    const auto refused = [&](const char* why) {
        qCWarning(lcSyncRecord).noquote() << "Stored dataset" << why << "- cloud_sync_resolutions" << summary.id()
                                          << key;
        refuse(kFormatInvalid);
    };
    std::optional<QByteArray> inflated;
    if (deflated) {
        inflated = storedSyncDatasetText(stored);
        if (!inflated)
            refused("does not inflate");
    }
    JsonValue value;
    try {
        value = deflated ? JsonValue::parseUtf8(*inflated) : JsonValue::parse(text);
    } catch (const FormatError&) {
        refused("does not decode");
    }
    // Stands outside the try block, so a FormatError raised while normalising keeps its own
    // message and is not logged as a decoding failure.
    SyncTables tables = normalizeSyncTables(value, summary.ownerId());
    // Inserted only after parsing and normalising have succeeded, so a refused dataset does not
    // enter the cache from here.
    if (deflated && cache)
        cache->insert(stored.toByteArray(), summary.ownerId(), tables);
    return tables;
}

// Expects an object of tables, each an object from local id to remote id: an entry "a": "b" under
// a known table becomes add(table, "a", "b"). One bad entry refuses the whole map. The caller has
// to make sure that value is an object.
CloudAliasMap aliasesFromJson(const JsonValue& value)
{
    CloudAliasMap aliases;
    for (const auto& [table, entries] : value.toObject()) {
        if (cloudSyncTableIndex(table) < 0 || !entries.isObject())
            refuse(kAliasesInvalid);
        for (const auto& [localId, remoteId] : entries.toObject()) {
            if (localId.isEmpty() || !remoteId.isString() || remoteId.toString().isEmpty())
                refuse(kAliasesInvalid);
            aliases.add(table, localId, remoteId.toString());
        }
    }
    return aliases;
}

} // namespace

QString cloudResolutionKindName(CloudResolutionKind kind)
{
    // Any kind other than merge is written as recovery, so a third kind would need its own branch
    // here and in kindFromName.
    return kind == CloudResolutionKind::merge ? QStringLiteral("merge") : QStringLiteral("recovery");
}

QString cloudResolutionStatusName(CloudResolutionStatus status)
{
    switch (status) {
    case CloudResolutionStatus::pending:
        return QStringLiteral("pending");
    case CloudResolutionStatus::confirmed:
        return QStringLiteral("confirmed");
    case CloudResolutionStatus::rejected:
        return QStringLiteral("rejected");
    case CloudResolutionStatus::localOnly:
        return QStringLiteral("local_only");
    }
    return {};
}

CloudResolutionSummary::CloudResolutionSummary(Fields fields) : f_(std::move(fields))
{
    // CloudResolutionRecord is built through this constructor too, so its normalising step can
    // count on a non-empty owner id.
    if (f_.id.isEmpty() || f_.ownerId.isEmpty())
        refuse(kFormatInvalid);
}

CloudResolutionSummary CloudResolutionSummary::fromMap(const RowMap& row)
{
    Fields f;
    f.id = fields::text(row, "id");
    f.ownerId = fields::text(row, "owner_id");
    f.kind = kindFromName(fields::text(row, "kind"));
    f.status = sync_internal::resolutionStatus(fields::text(row, "status"));
    f.createdAt = fields::instant(row, "created_at");
    f.baseVersion = fields::integer(row, "base_version");
    f.remoteVersion = fields::integer(row, "remote_version");
    f.localGeneration = fields::integer(row, "local_generation");
    f.sourceResolutionId = fields::optionalText(row, "source_resolution_id");
    // An absent side leaves source empty, but a side that is present with an unknown name is
    // refused rather than treated as absent.
    if (const auto side = fields::optionalText(row, "source_side")) {
        f.source = cloudConflictSideFromName(*side);
        if (!f.source)
            refuse(kFormatInvalid);
    }
    f.acknowledgedVersion = fields::optionalInteger(row, "acknowledged_version");
    return CloudResolutionSummary(std::move(f));
}

CloudResolutionRecord::CloudResolutionRecord(Fields fields, Contents contents)
    : CloudResolutionSummary(std::move(fields)), c_(std::move(contents))
{
    // The base class is already constructed at this point, so ownerId() is usable. Datasets that
    // come from fromMap went through the same normalising in snapshot.
    c_.baseline = normalizeSyncTables(c_.baseline, ownerId());
    c_.local = normalizeSyncTables(c_.local, ownerId());
    c_.remote = normalizeSyncTables(c_.remote, ownerId());
    c_.result = normalizeSyncTables(c_.result, ownerId());
    c_.decisions = sync_internal::freezeJsonMap(c_.decisions);
}

CloudResolutionRecord CloudResolutionRecord::fromMap(const RowMap& row, SyncDatasetCache* cache)
{
    // Read first because snapshot needs the owner id for normalising and the record id for its
    // warning.
    CloudResolutionSummary summary = CloudResolutionSummary::fromMap(row);
    const JsonValue aliases = decode(fields::text(row, "aliases_json"));
    const JsonValue decisions = decode(fields::text(row, "decisions_json"));
    // Text such as [] parses without error but is no object, so it is stopped here before
    // aliasesFromJson calls toObject.
    if (!aliases.isObject() || !decisions.isObject())
        refuse(kFormatInvalid);
    Contents contents;
    contents.aliases = aliasesFromJson(aliases);
    // The four calls share one cache, so a column with the same bytes as an earlier one in this
    // row can be taken from it as well.
    contents.baseline = snapshot(row, "baseline_json", summary, cache);
    contents.local = snapshot(row, "local_json", summary, cache);
    contents.remote = snapshot(row, "remote_json", summary, cache);
    contents.result = snapshot(row, "result_json", summary, cache);
    contents.decisions = decisions;
    return CloudResolutionRecord(summary.fields(), std::move(contents));
}

RowMap CloudResolutionRecord::toMap() const
{
    RowMap row;
    row.insert(QStringLiteral("id"), id());
    row.insert(QStringLiteral("owner_id"), ownerId());
    row.insert(QStringLiteral("kind"), cloudResolutionKindName(kind()));
    row.insert(QStringLiteral("status"), cloudResolutionStatusName(status()));
    row.insert(QStringLiteral("created_at"), createdAt());
    row.insert(QStringLiteral("base_version"), baseVersion());
    row.insert(QStringLiteral("remote_version"), remoteVersion());
    row.insert(QStringLiteral("local_generation"), localGeneration());
    row.insert(QStringLiteral("baseline_json"), encodeSyncTables(c_.baseline));
    row.insert(QStringLiteral("local_json"), encodeSyncTables(c_.local));
    row.insert(QStringLiteral("remote_json"), encodeSyncTables(c_.remote));
    row.insert(QStringLiteral("result_json"), encodeSyncTables(c_.result));
    // Aliases and decisions are written as JSON text, the form that decode reads in fromMap.
    row.insert(QStringLiteral("aliases_json"), c_.aliases.toJson().toText());
    row.insert(QStringLiteral("decisions_json"), c_.decisions.toText());
    row.insert(QStringLiteral("source_resolution_id"), fields::nullable(sourceResolutionId()));
    // An absent side becomes an empty QVariant, not an empty name, which matches the optional read
    // in fromMap.
    row.insert(QStringLiteral("source_side"),
               source() ? QVariant(cloudConflictSideName(*source())) : QVariant());
    row.insert(QStringLiteral("acknowledged_version"), fields::nullable(acknowledgedVersion()));
    return row;
}

namespace sync_internal {

CloudResolutionStatus resolutionStatus(QStringView text)
{
    // Both spellings are read, but cloudResolutionStatusName writes only "local_only", so a row
    // holding "localOnly" changes its text when it is read and written back.
    if (text == u"local_only" || text == u"localOnly")
        return CloudResolutionStatus::localOnly;
    if (text == u"pending")
        return CloudResolutionStatus::pending;
    if (text == u"confirmed")
        return CloudResolutionStatus::confirmed;
    if (text == u"rejected")
        return CloudResolutionStatus::rejected;
    refuse(kFormatInvalid);
}

// Walks the value depth first, only to reach an element whose type is not listed. The results of
// the inner calls are dropped, and the value returned is the one passed in.
JsonValue freezeJson(const JsonValue& value)
{
    switch (value.type()) {
    case JsonValue::Type::Object:
        for (const auto& member : value.toObject())
            freezeJson(member.second);
        return value;
    case JsonValue::Type::Array:
        for (const JsonValue& element : value.toArray())
            freezeJson(element);
        return value;
    case JsonValue::Type::Null:
    case JsonValue::Type::Bool:
    case JsonValue::Type::Integer:
    case JsonValue::Type::Double:
    case JsonValue::Type::String:
        return value;
    }
    refuse(kDecisionsInvalid);
}

JsonValue freezeJsonMap(const JsonValue& value)
{
    // Applies to records built directly. fromMap refuses decisions that are not an object earlier,
    // with the general format message instead of this one.
    if (!value.isObject())
        refuse(kDecisionsInvalid);
    return freezeJson(value);
}

} // namespace sync_internal

} // namespace velorin
