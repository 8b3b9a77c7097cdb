#include "data/sync/sqlite_cloud_sync_repository.h"

#include "data/data_space_store.h"
#include "domain/sync/cloud_sync_plan.h"
#include "models/sync/cloud_sync_tables.h"
#include "platform/errors.h"
#include "platform/sqlite.h"
#include "platform/text.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace velorin {

namespace {

const QString kMissingStateText = QStringLiteral("本机同步状态缺失，请保留数据并检查备份。");
const QString kOtherOwnerText = QStringLiteral("本机同步状态归属不符，请保留资料并检查数据空间。");
const QString kGenerationMovedText = QStringLiteral("本机资料已变化，请重新核对后同步。");
const QString kCaptureMovedText = QStringLiteral("同步预览已变化或仍有未确认批次，请重新核对。");
const QString kNotEnabledText = QStringLiteral("请先确认开启云同步。");
const QString kPendingText = QStringLiteral("还有待确认的同步批次，请先重试该批次。");
const QString kPendingFinishText = QStringLiteral("还有待确认的同步批次，不能覆盖本机资料。");
const QString kInvalidBatchText = QStringLiteral("同步批次标识或服务端版本无效。");
const QString kPendingDiffersText = QStringLiteral("待发资料与当前本机内容不一致，请重新核对。");
const QString kUnchangedDiffersText = QStringLiteral("本机与云端资料已变化，请重新核对后同步。");
const QString kVersionBackText = QStringLiteral("服务端版本倒退，已保留本机资料。");
const QString kPendingChangedText = QStringLiteral("待确认同步批次已变化，请重新读取。");
const QString kAckVersionText = QStringLiteral("服务端批次版本不匹配，已保留本机资料和待发记录。");
const QString kInvalidResolutionText = QStringLiteral("同步版本或恢复记录编号无效，请重新预览。");
const QString kInvalidRecoveryText = QStringLiteral("恢复记录编号无效。");
const QString kNoRecordText = QStringLiteral("没有找到当前账号的同步恢复历史。");
const QString kPagingText = QStringLiteral("恢复历史分页无效。");
const QString kBaselineFormatText = QStringLiteral("本机同步基线格式无效。");
const QString kFieldsText = QStringLiteral("同步资料包含未知、缺失或无效字段。");

const QString kLocalOnlyColumn = QStringLiteral("import_batch_id");

// The server version whose dataset the local data now matches, at the generation that matches it.
void confirmBaseline(const SqlExecutor& tx, qint64 serverVersion, const QString& baseJson, qint64 generation)
{
    tx.execute(QStringLiteral("UPDATE cloud_sync_state SET enabled = 1, base_version = ?, base_json = ?, "
                              "acknowledged_generation = ? WHERE id = 1"),
               {serverVersion, baseJson, generation});
}

// One stored dataset text (canonical JSON, or "{}") as a JSON value; anything but an object is
// refused, every member must be a list of objects.
JsonValue decodeDataset(const QString& text)
{
    JsonValue value;
    try {
        value = JsonValue::parse(text);
    } catch (const FormatError&) {
        throw FormatError(kBaselineFormatText);
    }
    if (!value.isObject())
        throw FormatError(kBaselineFormatText);
    for (const auto& [table, rows] : value.toObject()) {
        if (!rows.isArray())
            throw FormatError(kBaselineFormatText);
        for (const JsonValue& row : rows.toArray()) {
            if (!row.isObject())
                throw FormatError(kBaselineFormatText);
        }
    }
    return value;
}

const QString kColumnsText = QStringLiteral("同步记录字段不完整或包含本机专属字段。");

// A stored cell as a synchronised value; a real number or a blob is refused as normalisation
// refuses it in that column.
SyncValue syncValueOf(const CloudTableSpec& spec, int column, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return SyncValue();
    case QMetaType::LongLong:
        return SyncValue(value.toLongLong());
    case QMetaType::QString:
        return SyncValue(value.toString());
    default:
        throw FormatError(spec.integer[std::size_t(column)] ? QStringLiteral("同步数值格式不正确。")
                                                            : QStringLiteral("同步文字格式不正确。"));
    }
}

// The same rows in the same order: the canonical texts of the two datasets are equal.
bool sameRows(const SyncTables& a, const SyncTables& b)
{
    for (int table = 0; table < kCloudSyncTableCount; ++table) {
        if (a.rows(table) != b.rows(table))
            return false;
    }
    return true;
}

// DELETE of one row of a synchronised table by its key columns, built from the contract's names.
QString deleteSql(const CloudTableSpec& spec)
{
    QStringList conditions;
    for (const QString& column : spec.keyColumns)
        conditions.append(column + QStringLiteral(" = ?"));
    return QStringLiteral("DELETE FROM ") + spec.table + QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

// INSERT of one synchronised table's contract columns, in contract order, plus the local link of
// a personal rule. Built from the contract's own names only.
QString insertSql(const CloudTableSpec& spec)
{
    QStringList columns = spec.columns;
    if (spec.index == sync_table::schedule_rules)
        columns.append(kLocalOnlyColumn);
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    return QStringLiteral("INSERT INTO ") + spec.table + QStringLiteral(" (") + columns.join(QLatin1Char(','))
           + QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
}

} // namespace

struct SqliteCloudSyncRepository::State {
    std::optional<QString> ownerId;
    bool enabled = false;
    qint64 generation = 0;
    qint64 acknowledgedGeneration = 0;
    qint64 baseVersion = 0;
    QString baseJson;
    std::optional<QString> pendingRequestId;
    qint64 pendingExpectedVersion = 0;
    qint64 pendingGeneration = 0;
    QString pendingJson;

    bool untouched() const
    {
        return !ownerId && !enabled && baseVersion == 0 && baseJson == QLatin1String("{}") && !pendingRequestId;
    }
};

SqliteCloudSyncRepository::SqliteCloudSyncRepository(Database& database, QString ownerId)
    : database_(database), ownerId_(std::move(ownerId))
{
    if (trimText(ownerId_).isEmpty())
        throw ArgumentError("ownerId must not be blank");
}

// ---- shared steps ----

SqliteCloudSyncRepository::State SqliteCloudSyncRepository::state(const SqlExecutor& tx)
{
    const QList<RowMap> rows = tx.query(QStringLiteral(
        "SELECT id, owner_id, enabled, generation, acknowledged_generation, base_version, base_json, "
        "pending_request_id, pending_expected_version, pending_generation, pending_json FROM cloud_sync_state"));
    if (rows.size() != 1 || rows.first().value(QStringLiteral("id")).toLongLong() != 1)
        throw StateError(kMissingStateText);
    const RowMap& row = rows.first();
    State result;
    const QVariant owner = row.value(QStringLiteral("owner_id"));
    if (owner.isValid())
        result.ownerId = owner.toString();
    result.enabled = row.value(QStringLiteral("enabled")).toLongLong() == 1;
    result.generation = row.value(QStringLiteral("generation")).toLongLong();
    result.acknowledgedGeneration = row.value(QStringLiteral("acknowledged_generation")).toLongLong();
    result.baseVersion = row.value(QStringLiteral("base_version")).toLongLong();
    result.baseJson = row.value(QStringLiteral("base_json")).toString();
    const QVariant request = row.value(QStringLiteral("pending_request_id"));
    if (request.isValid()) {
        result.pendingRequestId = request.toString();
        result.pendingExpectedVersion = row.value(QStringLiteral("pending_expected_version")).toLongLong();
        result.pendingGeneration = row.value(QStringLiteral("pending_generation")).toLongLong();
        result.pendingJson = row.value(QStringLiteral("pending_json")).toString();
    }
    if (result.untouched()) {
        tx.execute(QStringLiteral("UPDATE cloud_sync_state SET owner_id = ? WHERE id = 1"), {ownerId_});
        result.ownerId = ownerId_;
        return result;
    }
    if (result.ownerId != ownerId_)
        throw StateError(kOtherOwnerText);
    return result;
}

// Rows are built straight from the statement, column by column in contract order, with the
// checks and sentences of normalisation; the week lists and every table are then sorted and
// checked for repeated keys, and the owner of every owned row is checked.
SyncTables SqliteCloudSyncRepository::readTables(const SqlExecutor& tx) const
{
    MutableSyncTables tables;
    for (const CloudTableSpec& spec : cloudSyncTables()) {
        Statement statement = tx.prepare(QStringLiteral("SELECT * FROM ") + spec.table + QStringLiteral(" ORDER BY rowid"));
        // Where each result column goes in the contract; -1 for the local import link.
        std::vector<int> positions;
        bool fits = true;
        for (int i = 0; i < statement.columnCount(); ++i) {
            const QString column = statement.columnName(i);
            if (spec.index == sync_table::schedule_rules && column == kLocalOnlyColumn) {
                positions.push_back(-1);
                continue;
            }
            const int position = spec.columnIndex(column);
            fits = fits && position >= 0;
            positions.push_back(position);
        }
        fits = fits && std::count_if(positions.begin(), positions.end(), [](int p) { return p >= 0; })
                           == qsizetype(spec.columns.size());
        SyncTableRows& rows = tables.rows(spec.index);
        while (statement.step()) {
            if (!fits)
                throw FormatError(kColumnsText);
            std::vector<SyncValue> cells(std::size_t(spec.columns.size()));
            for (int i = 0; i < int(positions.size()); ++i) {
                const int position = positions[std::size_t(i)];
                if (position >= 0)
                    cells[std::size_t(position)] = syncValueOf(spec, position, statement.column(i));
            }
            rows.push_back(makeSyncRow(spec.index, std::move(cells)));
        }
    }
    return normalizeSyncTables(SyncTables::fromRows(std::move(tables)), ownerId_);
}

// The dataset must be this owner's (normalisation checks every owned row), in exactly the 17
// tables, and its rows must fit the live tables column for column (the row columns are the
// contract's after normalisation).
SyncTables SqliteCloudSyncRepository::validate(const SqlExecutor& tx, const SyncTables& tables) const
{
    const SyncTables normalized = normalizeSyncTables(tables, ownerId_);
    // The schema does not change while the space is open: the live columns are read once.
    if (!liveColumnsFit_) {
        std::array<bool, kCloudSyncTableCount> fit{};
        for (const CloudTableSpec& spec : cloudSyncTables()) {
            QSet<QString> live;
            for (const RowMap& column :
                 tx.query(QStringLiteral("PRAGMA table_info(\"") + spec.table + QStringLiteral("\")")))
                live.insert(column.value(QStringLiteral("name")).toString());
            if (spec.index == sync_table::schedule_rules)
                live.remove(kLocalOnlyColumn);
            fit[std::size_t(spec.index)] = live == QSet<QString>(spec.columns.begin(), spec.columns.end());
        }
        liveColumnsFit_ = fit;
    }
    for (const CloudTableSpec& spec : cloudSyncTables()) {
        if (!(*liveColumnsFit_)[std::size_t(spec.index)] && !normalized.rows(spec.index).empty())
            throw FormatError(kFieldsText);
    }
    return normalized;
}

void SqliteCloudSyncRepository::expectGeneration(const State& row, qint64 generation) const
{
    if (row.generation != generation)
        throw StateError(kGenerationMovedText);
}

void SqliteCloudSyncRepository::expectNewBaseline(const SqlExecutor& tx, qint64 generation, qint64 serverVersion,
                                                  const QString& pendingText)
{
    DataSpaceStore::validateOwner(tx, ownerId_);
    const State row = state(tx);
    expectGeneration(row, generation);
    if (row.pendingRequestId)
        throw StateError(pendingText);
    if (serverVersion < row.baseVersion)
        throw StateError(kVersionBackText);
}

std::optional<LocalSyncPending> SqliteCloudSyncRepository::pending(const State& row) const
{
    if (!row.pendingRequestId)
        return std::nullopt;
    const JsonValue decoded = decodeDataset(row.pendingJson);
    const SyncTables tables =
        decoded.toObject().isEmpty() ? SyncTables() : normalizeSyncTables(decoded, ownerId_);
    return LocalSyncPending{*row.pendingRequestId, row.pendingExpectedVersion, row.pendingGeneration, tables};
}

QString SqliteCloudSyncRepository::expectCapture(const SqlExecutor& tx, const LocalSyncCapture& capture)
{
    DataSpaceStore::validateOwner(tx, ownerId_);
    const State row = state(tx);
    expectGeneration(row, capture.generation);
    if (row.pendingRequestId || capture.pending || row.baseVersion != capture.baseVersion)
        throw StateError(kCaptureMovedText);
    // The stored baseline is canonical text: the same text is the same dataset.
    if (row.baseJson != encodeSyncTables(capture.baseline)) {
        const JsonValue base = decodeDataset(row.baseJson);
        const SyncTables baseline = base.toObject().isEmpty() ? SyncTables() : normalizeSyncTables(base, ownerId_);
        if (!sameSyncTables(baseline, capture.baseline))
            throw StateError(kCaptureMovedText);
    }
    if (!sameRows(readTables(tx), capture.local))
        throw StateError(kCaptureMovedText);
    return row.baseJson;
}

qint64 SqliteCloudSyncRepository::currentGeneration(const SqlExecutor& tx) const
{
    return tx.scalar(QStringLiteral("SELECT generation FROM cloud_sync_state WHERE id = 1")).toLongLong();
}

CloudResolutionRecord SqliteCloudSyncRepository::readRecord(const SqlExecutor& tx, const QString& recordId) const
{
    const QList<RowMap> rows = tx.query(
        QStringLiteral("SELECT * FROM cloud_sync_resolutions WHERE id = ? AND owner_id = ?"), {recordId, ownerId_});
    if (rows.size() != 1)
        throw StateError(kNoRecordText);
    return CloudResolutionRecord::fromMap(rows.first());
}

// Replaces the synchronised data and keeps the links of the device-only tables: a personal rule
// keeps its import batch, attachments and semester imports follow a page or semester that took
// the cloud's id.
void SqliteCloudSyncRepository::applyGraph(const SqlExecutor& tx, const SyncTables& tables,
                                           const CloudAliasMap& aliases, const SyncTables& current,
                                           BaselineAfterApply after) const
{
    QHash<QString, QVariant> importBatches;
    for (const RowMap& rule : tx.query(QStringLiteral("SELECT id, import_batch_id FROM schedule_rules")))
        importBatches.insert(rule.value(QStringLiteral("id")).toString(), rule.value(QStringLiteral("import_batch_id")));
    for (const auto& [table, entries] : aliases.tables()) {
        for (const auto& [localId, remoteId] : entries) {
            if (table == QLatin1String("schedule_rules") && !importBatches.contains(remoteId))
                importBatches.insert(remoteId, importBatches.value(localId));
        }
    }
    // Every replaced row raises the generation in the state row, which also holds the baseline:
    // with the baseline in it each of those small updates would rewrite the whole stored dataset.
    // It is set aside for the replacement, inside the same transaction, and put back after it
    // unless the caller writes a new one anyway.
    QVariant baseline;
    if (after == BaselineAfterApply::restore)
        baseline = tx.scalar(QStringLiteral("SELECT base_json FROM cloud_sync_state WHERE id = 1"));
    tx.execute(QStringLiteral("UPDATE cloud_sync_state SET base_json = '{}' WHERE id = 1"));
    tx.exec(QStringLiteral("PRAGMA defer_foreign_keys=ON"));
    for (const auto& [table, entries] : aliases.tables()) {
        for (const auto& [localId, remoteId] : entries) {
            if (table == QLatin1String("course_pages"))
                tx.execute(QStringLiteral("UPDATE local_attachments SET course_page_id = ? WHERE course_page_id = ?"),
                           {remoteId, localId});
            else if (table == QLatin1String("semesters"))
                tx.execute(QStringLiteral("UPDATE import_batches SET semester_id = ? WHERE semester_id = ?"),
                           {remoteId, localId});
        }
    }
    // A row that stays exactly as it is stays in place; every other current row goes, children
    // before parents, and every other row of the dataset comes, parents before children.
    const auto& specs = cloudSyncTables();
    std::array<QHash<QString, const SyncRow*>, kCloudSyncTableCount> targetRows;
    std::array<QHash<QString, const SyncRow*>, kCloudSyncTableCount> currentRows;
    for (const CloudTableSpec& spec : specs) {
        for (const SyncRow& row : tables.rows(spec.index))
            targetRows[std::size_t(spec.index)].insert(row.key(), &row);
        for (const SyncRow& row : current.rows(spec.index))
            currentRows[std::size_t(spec.index)].insert(row.key(), &row);
    }
    auto kept = [](const QHash<QString, const SyncRow*>& other, const SyncRow& row) {
        const SyncRow* same = other.value(row.key());
        return same && *same == row;
    };
    for (auto spec = specs.rbegin(); spec != specs.rend(); ++spec) {
        const QString sql = deleteSql(*spec);
        for (const SyncRow& row : current.rows(spec->index)) {
            if (kept(targetRows[std::size_t(spec->index)], row))
                continue;
            QVariantList key;
            for (int column : spec->keyIndexes)
                key.append(row.at(column).toVariant());
            tx.executeCached(sql, key);
        }
    }
    for (const CloudTableSpec& spec : specs) {
        const QString sql = insertSql(spec);
        for (const SyncRow& row : tables.rows(spec.index)) {
            if (kept(currentRows[std::size_t(spec.index)], row))
                continue;
            QVariantList values;
            values.reserve(row.columnCount() + 1);
            for (int i = 0; i < row.columnCount(); ++i)
                values.append(row.at(i).toVariant());
            if (spec.index == sync_table::schedule_rules)
                values.append(importBatches.value(row.identity()));
            tx.executeCached(sql, values);
        }
    }
    if (after == BaselineAfterApply::restore)
        tx.execute(QStringLiteral("UPDATE cloud_sync_state SET base_json = ? WHERE id = 1"), {baseline});
    DataSpaceStore::validateOwner(tx, ownerId_);
}

// The history row of the record, with the canonical texts of its four datasets already written
// (baseline, local, remote, result): the same texts go into the state row, and each is made once.
void SqliteCloudSyncRepository::insertResolution(const SqlExecutor& tx, const CloudResolutionRecord& record,
                                                 const std::array<QString, 4>& texts) const
{
    tx.execute(QStringLiteral(
                   "INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, base_version, "
                   "remote_version, local_generation, baseline_json, local_json, remote_json, result_json, "
                   "aliases_json, decisions_json, source_resolution_id, source_side, acknowledged_version) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {record.id(), record.ownerId(), cloudResolutionKindName(record.kind()),
                cloudResolutionStatusName(record.status()), record.createdAt(), record.baseVersion(),
                record.remoteVersion(), record.localGeneration(), texts[0], texts[1], texts[2], texts[3],
                record.aliases().toJson().toText(), record.decisions().toText(),
                record.sourceResolutionId() ? QVariant(*record.sourceResolutionId()) : QVariant(),
                record.source() ? QVariant(cloudConflictSideName(*record.source())) : QVariant(),
                record.acknowledgedVersion() ? QVariant(*record.acknowledgedVersion()) : QVariant()});
}

// ---- operations ----

LocalSyncMetadata SqliteCloudSyncRepository::metadata()
{
    const QList<RowMap> rows = database_.query(QStringLiteral(
        "SELECT id, owner_id, enabled, generation, acknowledged_generation, base_version, "
        "pending_request_id IS NOT NULL AS has_pending, base_json = '{}' AS empty_base FROM cloud_sync_state"));
    if (rows.size() != 1 || rows.first().value(QStringLiteral("id")).toLongLong() != 1)
        throw StateError(kMissingStateText);
    const RowMap& row = rows.first();
    LocalSyncMetadata metadata;
    metadata.changeGeneration = row.value(QStringLiteral("generation")).toLongLong();
    metadata.acknowledgedGeneration = row.value(QStringLiteral("acknowledged_generation")).toLongLong();
    metadata.baseVersion = row.value(QStringLiteral("base_version")).toLongLong();
    metadata.enabled = row.value(QStringLiteral("enabled")).toLongLong() == 1;
    metadata.hasPending = row.value(QStringLiteral("has_pending")).toLongLong() == 1;
    const QVariant owner = row.value(QStringLiteral("owner_id"));
    const bool untouched = !owner.isValid() && !metadata.enabled && metadata.baseVersion == 0 && !metadata.hasPending
                           && row.value(QStringLiteral("empty_base")).toLongLong() == 1;
    if (!untouched && owner.toString() != ownerId_)
        throw StateError(kOtherOwnerText);
    return metadata;
}

LocalSyncCapture SqliteCloudSyncRepository::capture()
{
    return database_.transaction([&](Transaction& tx) {
        DataSpaceStore::validateOwner(tx, ownerId_);
        const State row = state(tx);
        LocalSyncCapture capture;
        capture.generation = row.generation;
        capture.baseVersion = row.baseVersion;
        capture.enabled = row.enabled;
        capture.local = readTables(tx);
        const JsonValue base = decodeDataset(row.baseJson);
        capture.baseline = validate(tx, base.toObject().isEmpty() ? SyncTables() : normalizeSyncTables(base, ownerId_));
        capture.pending = pending(row);
        if (capture.pending)
            validate(tx, capture.pending->tables);
        return capture;
    });
}

void SqliteCloudSyncRepository::setEnabled(const CommitCheck& check)
{
    database_.transaction([&](Transaction& tx) {
        DataSpaceStore::validateOwner(tx, ownerId_);
        state(tx);
        tx.execute(QStringLiteral("UPDATE cloud_sync_state SET enabled = 1 WHERE id = 1"));
        check();
    });
}

LocalSyncPending SqliteCloudSyncRepository::preparePending(const CommitCheck& check, qint64 generation,
                                                           qint64 expectedVersion, const QString& requestId,
                                                           const SyncTables& tables, bool firstUpload)
{
    const SyncTables normalized = normalizeSyncTables(tables, ownerId_);
    return database_.transaction([&](Transaction& tx) {
        DataSpaceStore::validateOwner(tx, ownerId_);
        const State row = state(tx);
        expectGeneration(row, generation);
        if (!row.enabled && !firstUpload)
            throw StateError(kNotEnabledText);
        if (row.pendingRequestId)
            throw StateError(kPendingText);
        if (trimText(requestId).isEmpty() || expectedVersion < 0)
            throw FormatError(kInvalidBatchText);
        validate(tx, normalized);
        if (!sameRows(normalized, readTables(tx)))
            throw StateError(kPendingDiffersText);
        tx.execute(QStringLiteral("UPDATE cloud_sync_state SET pending_request_id = ?, pending_expected_version = ?, "
                                  "pending_generation = ?, pending_json = ? WHERE id = 1"),
                   {requestId, expectedVersion, generation, encodeSyncTables(normalized)});
        check();
        return LocalSyncPending{requestId, expectedVersion, generation, normalized};
    });
}

void SqliteCloudSyncRepository::acknowledgePending(const CommitCheck& check, const QString& requestId,
                                                   qint64 serverVersion)
{
    database_.transaction([&](Transaction& tx) {
        DataSpaceStore::validateOwner(tx, ownerId_);
        const State row = state(tx);
        const std::optional<LocalSyncPending> stored = pending(row);
        if (!stored || stored->requestId != requestId)
            throw StateError(kPendingChangedText);
        if (serverVersion != stored->expectedVersion + 1)
            throw StateError(kAckVersionText);
        tx.execute(QStringLiteral("UPDATE cloud_sync_state SET enabled = 1, base_version = ?, base_json = ?, "
                                  "acknowledged_generation = ?, pending_request_id = NULL, "
                                  "pending_expected_version = NULL, pending_generation = NULL, pending_json = NULL "
                                  "WHERE id = 1"),
                   {serverVersion, encodeSyncTables(stored->tables), stored->generation});
        tx.execute(QStringLiteral("UPDATE cloud_sync_resolutions SET status = 'confirmed', acknowledged_version = ? "
                                  "WHERE id = ? AND owner_id = ? AND status = 'pending'"),
                   {serverVersion, requestId, ownerId_});
        check();
    });
}

void SqliteCloudSyncRepository::discardRejectedPending(const CommitCheck& check, const QString& requestId)
{
    database_.transaction([&](Transaction& tx) {
        DataSpaceStore::validateOwner(tx, ownerId_);
        const State row = state(tx);
        if (row.pendingRequestId != requestId)
            throw StateError(kPendingChangedText);
        tx.execute(QStringLiteral("UPDATE cloud_sync_state SET pending_request_id = NULL, pending_expected_version = NULL, "
                                  "pending_generation = NULL, pending_json = NULL WHERE id = 1"));
        tx.execute(QStringLiteral("UPDATE cloud_sync_resolutions SET status = 'rejected' "
                                  "WHERE id = ? AND owner_id = ? AND status = 'pending'"),
                   {requestId, ownerId_});
        check();
    });
}

void SqliteCloudSyncRepository::acknowledgeUnchanged(const CommitCheck& check, qint64 generation,
                                                     qint64 serverVersion, const SyncTables& tables)
{
    const SyncTables normalized = normalizeSyncTables(tables, ownerId_);
    database_.transaction([&](Transaction& tx) {
        expectNewBaseline(tx, generation, serverVersion, kPendingText);
        validate(tx, normalized);
        if (!sameRows(normalized, readTables(tx)))
            throw StateError(kUnchangedDiffersText);
        confirmBaseline(tx, serverVersion, encodeSyncTables(normalized), generation);
        check();
    });
}

void SqliteCloudSyncRepository::finish(const CommitCheck& check, qint64 generation, qint64 serverVersion,
                                       const SyncTables& tables)
{
    const SyncTables normalized = normalizeSyncTables(tables, ownerId_);
    database_.transaction([&](Transaction& tx) {
        expectNewBaseline(tx, generation, serverVersion, kPendingFinishText);
        validate(tx, normalized);
        const SyncTables current = readTables(tx);
        if (!sameRows(normalized, current))
            applyGraph(tx, normalized, CloudAliasMap(), current, BaselineAfterApply::rewritten);
        const qint64 applied = currentGeneration(tx);
        confirmBaseline(tx, serverVersion, encodeSyncTables(normalized), applied);
        check();
    });
}

std::optional<LocalSyncPending> SqliteCloudSyncRepository::prepareResolution(
    qint64 createdAt, const CommitCheck& check, const CloudMergeChoices& choices, const LocalSyncCapture& capture,
    const CloudSnapshot& cloud, const QString& requestId)
{
    const CloudMergeChoices chosen = choices;
    return database_.transaction([&](Transaction& tx) -> std::optional<LocalSyncPending> {
        const QString baselineText = expectCapture(tx, capture);
        if (cloud.serverVersion() < capture.baseVersion || trimText(requestId).isEmpty())
            throw StateError(kInvalidResolutionText);
        const SyncTables remote = validate(tx, cloud.tables());
        const CloudMergePlan plan = planCloudMerge(capture.baseline, capture.local, remote);
        const CloudMergeResult result = plan.resolve(chosen, createdAt);
        const SyncTables merged = validate(tx, result.tables);
        const bool nothingToPush = sameSyncTables(merged, remote);

        CloudResolutionSummary::Fields fields;
        fields.id = requestId;
        fields.ownerId = ownerId_;
        fields.kind = CloudResolutionKind::merge;
        fields.status = nothingToPush ? CloudResolutionStatus::confirmed : CloudResolutionStatus::pending;
        fields.createdAt = createdAt;
        fields.baseVersion = capture.baseVersion;
        fields.remoteVersion = cloud.serverVersion();
        fields.localGeneration = capture.generation;
        if (nothingToPush)
            fields.acknowledgedVersion = cloud.serverVersion();
        const QString remoteText = encodeSyncTables(remote);
        const QString mergedText = encodeSyncTables(merged);
        insertResolution(tx,
                         CloudResolutionRecord(fields, {capture.baseline, capture.local, remote, merged, result.aliases,
                                                        result.decisions}),
                         {baselineText, encodeSyncTables(capture.local), remoteText, mergedText});

        applyGraph(tx, merged, result.aliases, capture.local, BaselineAfterApply::rewritten);
        const qint64 generation = currentGeneration(tx);
        std::optional<LocalSyncPending> pushed;
        if (nothingToPush) {
            confirmBaseline(tx, cloud.serverVersion(), remoteText, generation);
        } else {
            // A first synchronisation counts as confirmed once its push is acknowledged.
            tx.execute(QStringLiteral("UPDATE cloud_sync_state SET base_version = ?, base_json = ?, "
                                      "pending_request_id = ?, pending_expected_version = ?, pending_generation = ?, "
                                      "pending_json = ? WHERE id = 1"),
                       {cloud.serverVersion(), remoteText, requestId, cloud.serverVersion(), generation, mergedText});
            pushed = LocalSyncPending{requestId, cloud.serverVersion(), generation, merged};
        }
        check();
        return pushed;
    });
}

void SqliteCloudSyncRepository::prepareRecovery(qint64 createdAt, const CommitCheck& check,
                                                const CloudMergeChoices& choices, const LocalSyncCapture& capture,
                                                const QString& recordId, CloudConflictSide side,
                                                const QString& sourceRecordId)
{
    const CloudMergeChoices chosen = choices;
    database_.transaction([&](Transaction& tx) {
        expectCapture(tx, capture);
        if (trimText(recordId).isEmpty())
            throw StateError(kInvalidRecoveryText);
        const CloudResolutionRecord source = readRecord(tx, sourceRecordId);
        const SyncTables& restored = side == CloudConflictSide::local ? source.local() : source.remote();
        const CloudMergePlan plan = planCloudMerge(source.result(), restored, capture.local);
        const CloudMergeResult result = plan.resolve(chosen, createdAt);
        const SyncTables merged = validate(tx, result.tables);

        CloudResolutionSummary::Fields fields;
        fields.id = recordId;
        fields.ownerId = ownerId_;
        fields.kind = CloudResolutionKind::recovery;
        fields.status = CloudResolutionStatus::localOnly;
        fields.createdAt = createdAt;
        fields.baseVersion = capture.baseVersion;
        fields.remoteVersion = capture.baseVersion;
        fields.localGeneration = capture.generation;
        fields.sourceResolutionId = sourceRecordId;
        fields.source = side;
        insertResolution(tx,
                         CloudResolutionRecord(fields, {source.result(), restored, capture.local, merged, result.aliases,
                                                        result.decisions}),
                         {encodeSyncTables(source.result()), encodeSyncTables(restored), encodeSyncTables(capture.local),
                          encodeSyncTables(merged)});
        applyGraph(tx, merged, result.aliases, capture.local, BaselineAfterApply::restore);
        check();
    });
}

QList<CloudResolutionSummary> SqliteCloudSyncRepository::listResolutions(int pageSize, int offset)
{
    if (pageSize < 1 || pageSize > 100 || offset < 0)
        throw ArgumentError(kPagingText.toStdString());
    return database_.transaction([&](Transaction& tx) {
        DataSpaceStore::validateOwner(tx, ownerId_);
        state(tx);
        QList<CloudResolutionSummary> summaries;
        for (const RowMap& row : tx.query(QStringLiteral(
                 "SELECT id, owner_id, kind, status, created_at, base_version, remote_version, local_generation, "
                 "source_resolution_id, source_side, acknowledged_version FROM cloud_sync_resolutions "
                 "WHERE owner_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?"),
                                          {ownerId_, pageSize, offset}))
            summaries.append(CloudResolutionSummary::fromMap(row));
        return summaries;
    });
}

CloudResolutionRecord SqliteCloudSyncRepository::readResolution(const QString& recordId)
{
    return database_.transaction([&](Transaction& tx) {
        DataSpaceStore::validateOwner(tx, ownerId_);
        state(tx);
        return readRecord(tx, recordId);
    });
}

} // namespace velorin
