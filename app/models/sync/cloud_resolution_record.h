#pragma once

#include "models/sync/cloud_sync_types.h"
#include "models/sync/sync_tables.h"
#include "platform/json_value.h"
#include "platform/row_map.h"

#include <QString>

#include <optional>

namespace velorin {

class SyncDatasetCache;

enum class CloudResolutionKind { merge, recovery };
enum class CloudResolutionStatus { pending, confirmed, rejected, localOnly };

QString cloudResolutionKindName(CloudResolutionKind kind);
// Stored form: "pending", "confirmed", "rejected", "local_only".
QString cloudResolutionStatusName(CloudResolutionStatus status);

// One history row without its datasets (the list form).
class CloudResolutionSummary {
public:
    struct Fields {
        QString id;
        QString ownerId;
        CloudResolutionKind kind = CloudResolutionKind::merge;
        CloudResolutionStatus status = CloudResolutionStatus::pending;
        qint64 createdAt = 0;
        qint64 baseVersion = 0;
        qint64 remoteVersion = 0;
        qint64 localGeneration = 0;
        std::optional<QString> sourceResolutionId;
        std::optional<CloudConflictSide> source;
        std::optional<qint64> acknowledgedVersion;
    };

    // An empty id or owner: FormatError.
    explicit CloudResolutionSummary(Fields fields);

    // Reads the summary columns of a history row; a wrong type or an unknown name: FormatError.
    static CloudResolutionSummary fromMap(const RowMap& row);

    const QString& id() const { return f_.id; }
    const QString& ownerId() const { return f_.ownerId; }
    CloudResolutionKind kind() const { return f_.kind; }
    CloudResolutionStatus status() const { return f_.status; }
    qint64 createdAt() const { return f_.createdAt; }
    qint64 baseVersion() const { return f_.baseVersion; }
    qint64 remoteVersion() const { return f_.remoteVersion; }
    qint64 localGeneration() const { return f_.localGeneration; }
    const std::optional<QString>& sourceResolutionId() const { return f_.sourceResolutionId; }
    const std::optional<CloudConflictSide>& source() const { return f_.source; }
    const std::optional<qint64>& acknowledgedVersion() const { return f_.acknowledgedVersion; }
    const Fields& fields() const { return f_; }

private:
    Fields f_;
};

// One history row in full: the four datasets, the alias map and the decisions.
class CloudResolutionRecord : public CloudResolutionSummary {
public:
    struct Contents {
        SyncTables baseline;
        SyncTables local;
        SyncTables remote;
        SyncTables result;
        CloudAliasMap aliases;
        JsonValue decisions;
    };

    // Normalises the datasets with the owner as the expected owner and freezes the decisions;
    // raises their FormatErrors.
    CloudResolutionRecord(Fields fields, Contents contents);

    // With a cache, a stored dataset decoded for an earlier row is not decoded again.
    static CloudResolutionRecord fromMap(const RowMap& row, SyncDatasetCache* cache = nullptr);
    RowMap toMap() const;

    const SyncTables& baseline() const { return c_.baseline; }
    const SyncTables& local() const { return c_.local; }
    const SyncTables& remote() const { return c_.remote; }
    const SyncTables& result() const { return c_.result; }
    const CloudAliasMap& aliases() const { return c_.aliases; }
    const JsonValue& decisions() const { return c_.decisions; }

private:
    Contents c_;
};

namespace sync_internal {

// "local_only" or a member's name; anything else: FormatError.
CloudResolutionStatus resolutionStatus(QStringView text);
// JSON values are immutable already: checks the form and hands the value back.
JsonValue freezeJson(const JsonValue& value);
// An object, else FormatError.
JsonValue freezeJsonMap(const JsonValue& value);

} // namespace sync_internal

} // namespace velorin
