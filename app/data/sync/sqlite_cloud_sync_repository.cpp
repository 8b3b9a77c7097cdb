#include "data/sync/sqlite_cloud_sync_repository.h"

#include "data/data_space_store.h"
#include "data/space_workers.h"
#include "models/sync/cloud_sync_tables.h"
#include "models/sync/stored_sync_dataset.h"
#include "platform/errors.h"
#include "platform/sqlite.h"
#include "platform/text.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <array>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcSyncStore, "velorin.sync")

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
const QString kColumnsText = QStringLiteral("同步记录字段不完整或包含本机专属字段。");

const QString kLocalOnlyColumn = QString::fromLatin1(kCloudSyncLocalColumn);

// Free pages a trimming write leaves in the file: about what the next history record takes.
constexpr qint64 kFreeBytesKept = 2 * 1024 * 1024;

// A refused dataset says in the log which one it was and where it failed (the table and the
// column or rule, never user data); the error goes on with the same sentence and its place, so a
// failing test names it too.
template <typename Read>
auto saysWhy(const char* dataset, Read&& read) -> decltype(read())
{
    try {
        return read();
    } catch (const SyncFormatError& error) {
        QString detail = QLatin1String(dataset) + QLatin1String(": ") + error.detail();
        // What an older build stored lacks a column this one has.
        if (error.text() == kColumnsText && QLatin1String(dataset).startsWith(QLatin1String("stored")))
            detail += QLatin1String(" (a migration that changes a synchronised table carries the stored datasets "
                                    "over: app/data/migrations/migrations.cpp)");
        qCWarning(lcSyncStore).noquote() << "Sync dataset refused:" << detail;
        throw SyncFormatError(error.text(), detail);
    } catch (const FormatError& error) {
        qCWarning(lcSyncStore) << "Sync dataset refused:" << dataset << error.typeName();
        throw;
    }
}

// ---- the state row ----

// The state row as the checks need it; the two stored datasets only when asked for, as UTF-8.
struct StateRow {
    std::optional<QString> ownerId;
    bool enabled = false;
    qint64 generation = 0;
    qint64 acknowledgedGeneration = 0;
    qint64 baseVersion = 0;
    // Known for a row without owner only (the text is read just for the untouched test).
    bool emptyBase = false;
    std::optional<QString> pendingRequestId;
    qint64 pendingExpectedVersion = 0;
    qint64 pendingGeneration = 0;
    // As stored: deflated, or the text an older version wrote.
    QVariant baseStored;
    QVariant pendingStored;
    // The row was untouched: it counts as the owner's, whom the first write records.
    bool unclaimed = false;

    bool untouched() const { return !ownerId && !enabled && baseVersion == 0 && emptyBase && !pendingRequestId; }
};

enum class Texts { without, with };

// Unless there is exactly the row with id 1: "missing". An untouched row counts as the owner's
// (the caller claims it); a row of another owner is refused.
StateRow readState(const SqlExecutor& tx, const QString& owner, Texts texts)
{
    // The generation has a row of its own; the datasets come last in the state row, so that the
    // light read never reaches them.
    static const QString light = QStringLiteral(
        "SELECT s.id, s.owner_id, s.enabled, g.generation, s.acknowledged_generation, s.base_version, "
        "CASE WHEN s.owner_id IS NULL THEN s.base_json = '{}' ELSE 0 END AS empty_base, s.pending_request_id, "
        "s.pending_expected_version, s.pending_generation "
        "FROM cloud_sync_state s LEFT JOIN cloud_sync_generation g ON g.id = 1");
    static const QString full = QStringLiteral(
        "SELECT s.id, s.owner_id, s.enabled, g.generation, s.acknowledged_generation, s.base_version, "
        "CASE WHEN s.owner_id IS NULL THEN s.base_json = '{}' ELSE 0 END AS empty_base, s.pending_request_id, "
        "s.pending_expected_version, s.pending_generation, s.base_json, s.pending_json "
        "FROM cloud_sync_state s LEFT JOIN cloud_sync_generation g ON g.id = 1");
    const QList<RowMap> rows = tx.query(texts == Texts::with ? full : light);
    if (rows.size() != 1 || rows.first().value(QStringLiteral("id")).toLongLong() != 1
        || !rows.first().value(QStringLiteral("generation")).isValid())
        throw StateError(kMissingStateText);
    const RowMap& row = rows.first();
    StateRow state;
    const QVariant rowOwner = row.value(QStringLiteral("owner_id"));
    if (rowOwner.isValid())
        state.ownerId = rowOwner.toString();
    state.enabled = row.value(QStringLiteral("enabled")).toLongLong() == 1;
    state.generation = row.value(QStringLiteral("generation")).toLongLong();
    state.acknowledgedGeneration = row.value(QStringLiteral("acknowledged_generation")).toLongLong();
    state.baseVersion = row.value(QStringLiteral("base_version")).toLongLong();
    state.emptyBase = row.value(QStringLiteral("empty_base")).toLongLong() == 1;
    const QVariant request = row.value(QStringLiteral("pending_request_id"));
    if (request.isValid()) {
        state.pendingRequestId = request.toString();
        state.pendingExpectedVersion = row.value(QStringLiteral("pending_expected_version")).toLongLong();
        state.pendingGeneration = row.value(QStringLiteral("pending_generation")).toLongLong();
    }
    if (texts == Texts::with) {
        state.baseStored = row.value(QStringLiteral("base_json"));
        state.pendingStored = row.value(QStringLiteral("pending_json"));
    }
    if (state.untouched()) {
        state.ownerId = owner;
        state.unclaimed = true;
        return state;
    }
    if (state.ownerId != owner)
        throw StateError(kOtherOwnerText);
    return state;
}

// The state row inside a write: an untouched row is claimed by the owner first.
StateRow writeState(const SqlExecutor& tx, const QString& owner)
{
    const StateRow row = readState(tx, owner, Texts::without);
    if (row.unclaimed)
        tx.execute(QStringLiteral("UPDATE cloud_sync_state SET owner_id = ? WHERE id = 1 AND owner_id IS NULL"), {owner});
    return row;
}

// The server version whose dataset the local data now matches, at the generation that matches it.
void confirmBaseline(const SqlExecutor& tx, qint64 serverVersion, const QByteArray& baseStored, qint64 generation)
{
    tx.execute(QStringLiteral("UPDATE cloud_sync_state SET enabled = 1, base_version = ?, base_json = ?, "
                              "acknowledged_generation = ? WHERE id = 1"),
               {serverVersion, QVariant(baseStored), generation});
}

qint64 currentGeneration(const SqlExecutor& tx)
{
    return tx.scalar(QStringLiteral("SELECT generation FROM cloud_sync_generation WHERE id = 1")).toLongLong();
}

// ---- what a write expects of the state row ----

// What a write does; the acknowledgements, the discard, the enabling and the claim are worked
// out inside the write itself.
enum class Operation { pending, unchanged, finish, resolution, recovery, acknowledgement, discard, enabling, claim };

// The state row a write was worked out against, as the caller or the write's own read found it.
struct Expectation {
    Operation operation = Operation::claim;
    qint64 generation = 0;
    qint64 baseVersion = 0;
    // The version that becomes the baseline (unchanged, finish), or the acknowledged one.
    qint64 serverVersion = 0;
    // The batch acknowledged or discarded.
    QString requestId;
    bool firstUpload = false;
};

// One function per condition. A condition that compares the stored state with what the caller
// read throws StaleSyncStateError: the data moved, and the write writes nothing.
void expectGeneration(const StateRow& row, qint64 generation)
{
    if (row.generation != generation)
        throw StaleSyncStateError(kGenerationMovedText);
}

void expectNoBatch(const StateRow& row, const QString& text)
{
    if (row.pendingRequestId)
        throw StaleSyncStateError(text);
}

void expectBatch(const StateRow& row, const QString& requestId)
{
    if (row.pendingRequestId != requestId)
        throw StaleSyncStateError(kPendingChangedText);
}

void expectBaseVersion(const StateRow& row, qint64 baseVersion)
{
    if (row.baseVersion != baseVersion)
        throw StaleSyncStateError(kCaptureMovedText);
}

void expectNotOlder(const StateRow& row, qint64 serverVersion)
{
    if (serverVersion < row.baseVersion)
        throw StateError(kVersionBackText);
}

void expectEnabled(const StateRow& row, bool firstUpload)
{
    if (!row.enabled && !firstUpload)
        throw StateError(kNotEnabledText);
}

void expectAcknowledgedVersion(const StateRow& row, qint64 serverVersion)
{
    if (serverVersion != row.pendingExpectedVersion + 1)
        throw StateError(kAckVersionText);
}

// The stored baseline is still the text the write was worked out from; compared inside SQLite.
void expectBaseline(const SqlExecutor& tx, const QVariant& stored)
{
    const QVariant same =
        tx.scalar(QStringLiteral("SELECT base_json = ? FROM cloud_sync_state WHERE id = 1"), {stored});
    if (same.toLongLong() != 1)
        throw StaleSyncStateError(kCaptureMovedText);
}

// Everything a write of its kind expects of the state row, in the order the sentences take
// precedence: on the read the write is worked out from, and again inside its lock.
void expectState(const StateRow& row, const Expectation& e)
{
    switch (e.operation) {
    case Operation::pending:
        expectGeneration(row, e.generation);
        expectEnabled(row, e.firstUpload);
        expectNoBatch(row, kPendingText);
        break;
    case Operation::unchanged:
    case Operation::finish:
        expectGeneration(row, e.generation);
        expectNoBatch(row, e.operation == Operation::finish ? kPendingFinishText : kPendingText);
        expectNotOlder(row, e.serverVersion);
        break;
    case Operation::resolution:
    case Operation::recovery:
        expectGeneration(row, e.generation);
        expectNoBatch(row, kCaptureMovedText);
        expectBaseVersion(row, e.baseVersion);
        break;
    case Operation::acknowledgement:
        expectBatch(row, e.requestId);
        expectAcknowledgedVersion(row, e.serverVersion);
        break;
    case Operation::discard:
        expectBatch(row, e.requestId);
        break;
    case Operation::enabling:
    case Operation::claim:
        break;
    }
}

// The owner of every row and of the state row, inside a write: an untouched row is claimed.
StateRow lockedState(const SqlExecutor& tx, const QString& owner)
{
    DataSpaceStore::validateOwner(tx, owner);
    return writeState(tx, owner);
}


// ---- stored datasets ----

// One stored dataset text (canonical JSON, or "{}") as a JSON value; anything but an object is
// refused, every member must be a list of objects.
JsonValue decodeDataset(const QByteArray& text)
{
    JsonValue value;
    try {
        value = JsonValue::parseUtf8(text);
    } catch (const FormatError&) {
        throw SyncFormatError(kBaselineFormatText, QStringLiteral("not JSON"));
    }
    if (!value.isObject())
        throw SyncFormatError(kBaselineFormatText, QStringLiteral("not an object"));
    for (const auto& [table, rows] : value.toObject()) {
        if (!rows.isArray())
            throw SyncFormatError(kBaselineFormatText, syncDetailName(table) + QLatin1String(": not a list"));
        for (const JsonValue& row : rows.toArray()) {
            if (!row.isObject())
                throw SyncFormatError(kBaselineFormatText,
                                      syncDetailName(table) + QLatin1String(": a row that is not an object"));
        }
    }
    return value;
}

SyncTables storedDataset(const QByteArray& text, const QString& owner)
{
    const JsonValue value = decodeDataset(text);
    return value.toObject().isEmpty() ? SyncTables() : normalizeSyncTables(value, owner);
}

// The stored form of a dataset (deflated canonical text).
QByteArray stored(const SyncTables& tables) { return storedSyncDataset(encodeSyncTablesUtf8(tables)); }

// The canonical text of a dataset of the state row as stored; one that does not inflate is a
// damaged baseline, named in the log by its table, row and column.
QByteArray storedText(const QVariant& value, const char* column)
{
    std::optional<QByteArray> text = storedSyncDatasetText(value);
    if (!text)
        throw SyncFormatError(kBaselineFormatText, QLatin1String("cloud_sync_state 1 ") + QLatin1String(column)
                                                       + QLatin1String(": does not inflate"));
    return std::move(*text);
}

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
        throw SyncFormatError(spec.integer[std::size_t(column)] ? QStringLiteral("同步数值格式不正确。")
                                                                : QStringLiteral("同步文字格式不正确。"),
                              spec.table + u'.' + spec.columns.at(column)
                                  + QLatin1String(": a stored real number or blob"));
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

// Why a table of the database does not fit the contract: the first column outside it (the local
// import link aside), else the first contract column the table lacks.
QString liveColumnsDetail(const CloudTableSpec& spec, const QStringList& live)
{
    for (const QString& column : live) {
        if (spec.columnIndex(column) < 0 && !(spec.index == sync_table::schedule_rules && column == kLocalOnlyColumn))
            return spec.table + u'.' + syncDetailName(column)
                   + QLatin1String(": a column of the database that the contract lacks "
                                   "(app/models/sync/cloud_sync_tables.cpp)");
    }
    for (const QString& column : spec.columns) {
        if (!live.contains(column))
            return spec.table + u'.' + column + QLatin1String(": in the contract, but not a column of the database");
    }
    return spec.table + QLatin1String(": the database's columns are not the contract's");
}

QStringList liveColumns(const SqlExecutor& tx, const CloudTableSpec& spec)
{
    QStringList live;
    for (const RowMap& column : tx.query(QStringLiteral("PRAGMA table_info(\"") + spec.table + QStringLiteral("\")")))
        live.append(column.value(QStringLiteral("name")).toString());
    return live;
}

// ---- one read of the space ----

// What a worker reads of the space in its one read transaction.
class SpaceRead {
public:
    SpaceRead(const SqlExecutor& tx, const QString& owner, const std::atomic<bool>& stop)
        : tx_(tx), owner_(owner), stop_(stop)
    {
        step();
    }

    const SqlExecutor& tx() const { return tx_; }
    const QString& owner() const { return owner_; }

    // Between steps: the store is closing, nothing of the work is wanted any more.
    void step() const
    {
        if (stop_)
            throw StateError(SpaceWorkers::closedText());
    }

    StateRow state(Texts texts) const { return readState(tx_, owner_, texts); }
    void validateOwner() const { DataSpaceStore::validateOwner(tx_, owner_); }

    // Rows are built straight from the statement, column by column in contract order, with the
    // checks and sentences of normalisation; every table is then sorted and checked for repeated
    // keys, and the owner of every owned row is checked.
    SyncTables tables() const
    {
        MutableSyncTables tables;
        for (const CloudTableSpec& spec : cloudSyncTables()) {
            Statement statement =
                tx_.prepare(QStringLiteral("SELECT * FROM ") + spec.table + QStringLiteral(" ORDER BY rowid"));
            // Where each result column goes in the contract; -1 for the local import link.
            std::vector<int> positions;
            QStringList names;
            bool fits = true;
            for (int i = 0; i < statement.columnCount(); ++i) {
                const QString column = statement.columnName(i);
                names.append(column);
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
                    throw SyncFormatError(kColumnsText, liveColumnsDetail(spec, names));
                std::vector<SyncValue> cells(std::size_t(spec.columns.size()));
                for (int i = 0; i < int(positions.size()); ++i) {
                    const int position = positions[std::size_t(i)];
                    if (position >= 0)
                        cells[std::size_t(position)] = syncValueOf(spec, position, statement.column(i));
                }
                rows.push_back(makeSyncRow(spec.index, std::move(cells)));
            }
        }
        return normalizeSyncTables(SyncTables::fromRows(std::move(tables)), owner_);
    }

    // The dataset must be this owner's (normalisation checks every owned row), in exactly the 17
    // tables, and its rows must fit the live tables column for column (the row columns are the
    // contract's after normalisation).
    SyncTables validate(const SyncTables& tables) const
    {
        return saysWhy("dataset to apply", [&] { return fitLive(tables); });
    }

    SyncTables stored(const QByteArray& text) const { return fitLive(storedDataset(text, owner_)); }

private:
    SyncTables fitLive(const SyncTables& tables) const
    {
        const SyncTables normalized = normalizeSyncTables(tables, owner_);
        if (!liveColumnsFit_) {
            std::array<bool, kCloudSyncTableCount> fit{};
            for (const CloudTableSpec& spec : cloudSyncTables()) {
                const QStringList columns = liveColumns(tx_, spec);
                QSet<QString> live(columns.begin(), columns.end());
                if (spec.index == sync_table::schedule_rules)
                    live.remove(kLocalOnlyColumn);
                fit[std::size_t(spec.index)] = live == QSet<QString>(spec.columns.begin(), spec.columns.end());
            }
            liveColumnsFit_ = fit;
        }
        for (const CloudTableSpec& spec : cloudSyncTables()) {
            if (!(*liveColumnsFit_)[std::size_t(spec.index)] && !normalized.rows(spec.index).empty())
                throw SyncFormatError(kFieldsText, liveColumnsDetail(spec, liveColumns(tx_, spec)));
        }
        return normalized;
    }

public:
    // Each personal rule's link to the local import batch that created it.
    QHash<QString, QVariant> importLinks() const
    {
        QHash<QString, QVariant> links;
        for (const RowMap& rule : tx_.query(QStringLiteral("SELECT id, import_batch_id FROM schedule_rules")))
            links.insert(rule.value(QStringLiteral("id")).toString(), rule.value(QStringLiteral("import_batch_id")));
        return links;
    }

    CloudResolutionRecord record(const QString& recordId) const
    {
        const QList<RowMap> rows = tx_.query(
            QStringLiteral("SELECT * FROM cloud_sync_resolutions WHERE id = ? AND owner_id = ?"), {recordId, owner_});
        if (rows.size() != 1)
            throw StateError(kNoRecordText);
        return saysWhy("stored history record", [&] { return CloudResolutionRecord::fromMap(rows.first()); });
    }

private:
    const SqlExecutor& tx_;
    const QString& owner_;
    const std::atomic<bool>& stop_;
    mutable std::optional<std::array<bool, kCloudSyncTableCount>> liveColumnsFit_;
};

// What a merge or recovery of the capture expects of the state row.
Expectation expectationOf(Operation operation, const LocalSyncCapture& capture)
{
    Expectation expected;
    expected.operation = operation;
    expected.generation = capture.generation;
    expected.baseVersion = capture.baseVersion;
    return expected;
}

// The state, baseline and tables are exactly the capture's; the stored baseline text, which the
// write compares again inside its lock.
QVariant expectCapture(const SpaceRead& read, const Expectation& expected, const LocalSyncCapture& capture,
                       const QVariant* knownStored, const SyncTables* knownTables)
{
    read.validateOwner();
    const StateRow row = read.state(Texts::with);
    expectState(row, expected);
    if (capture.pending)
        throw StaleSyncStateError(kCaptureMovedText);
    // The capture's baseline was decoded from the text still stored; otherwise, the stored text is
    // canonical: the same text is the same dataset.
    const bool known = knownStored && *knownStored == row.baseStored && capture.baseline.sharesDataWith(*knownTables);
    if (!known) {
        const QByteArray text = saysWhy("stored baseline", [&] { return storedText(row.baseStored, "base_json"); });
        if (text != encodeSyncTablesUtf8(capture.baseline)
            && !sameSyncTables(saysWhy("stored baseline", [&] { return storedDataset(text, read.owner()); }),
                               capture.baseline))
            throw StaleSyncStateError(kCaptureMovedText);
    }
    // Within one state of the generation the tables cannot differ; they are compared all the same,
    // as the capture was read in another transaction.
    if (!sameRows(read.tables(), capture.local))
        throw StaleSyncStateError(kCaptureMovedText);
    return row.baseStored;
}

// ---- replacing the synchronised data ----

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

// What replacing the 17 tables with a dataset changes: a row that stays exactly as it is stays in
// place; every other current row goes, children before parents, and every other row of the
// dataset comes, parents before children, a personal rule with its local import link. Worked out
// against the tables the worker read; the write's generation check makes them the current ones.
struct GraphChange {
    // Table index and key values, in reverse contract order.
    std::vector<std::pair<int, QVariantList>> deletes;
    // Table index and column values, in contract order.
    std::vector<std::pair<int, QVariantList>> inserts;
    CloudAliasMap aliases;

    GraphChange(const SyncTables& target, const SyncTables& current, CloudAliasMap aliasMap,
                QHash<QString, QVariant> importLinks)
        : aliases(std::move(aliasMap))
    {
        // A rule that now carries the cloud's id keeps the import link of its local id.
        for (const auto& [table, entries] : aliases.tables()) {
            for (const auto& [localId, remoteId] : entries) {
                if (table == QLatin1String("schedule_rules") && !importLinks.contains(remoteId))
                    importLinks.insert(remoteId, importLinks.value(localId));
            }
        }
        const auto& specs = cloudSyncTables();
        std::array<QHash<QString, const SyncRow*>, kCloudSyncTableCount> targetRows;
        std::array<QHash<QString, const SyncRow*>, kCloudSyncTableCount> currentRows;
        for (const CloudTableSpec& spec : specs) {
            for (const SyncRow& row : target.rows(spec.index))
                targetRows[std::size_t(spec.index)].insert(row.key(), &row);
            for (const SyncRow& row : current.rows(spec.index))
                currentRows[std::size_t(spec.index)].insert(row.key(), &row);
        }
        auto kept = [](const QHash<QString, const SyncRow*>& other, const SyncRow& row) {
            const SyncRow* same = other.value(row.key());
            return same && *same == row;
        };
        for (auto spec = specs.rbegin(); spec != specs.rend(); ++spec) {
            for (const SyncRow& row : current.rows(spec->index)) {
                if (kept(targetRows[std::size_t(spec->index)], row))
                    continue;
                QVariantList key;
                for (int column : spec->keyIndexes)
                    key.append(row.at(column).toVariant());
                deletes.emplace_back(spec->index, std::move(key));
            }
        }
        for (const CloudTableSpec& spec : specs) {
            for (const SyncRow& row : target.rows(spec.index)) {
                if (kept(currentRows[std::size_t(spec.index)], row))
                    continue;
                QVariantList values;
                values.reserve(row.columnCount() + 1);
                for (int i = 0; i < row.columnCount(); ++i)
                    values.append(row.at(i).toVariant());
                if (spec.index == sync_table::schedule_rules)
                    values.append(importLinks.value(row.identity()));
                inserts.emplace_back(spec.index, std::move(values));
            }
        }
    }

    bool empty() const { return deletes.empty() && inserts.empty() && aliases.isEmpty(); }
};

struct PreparedSyncWrite::Data {
    // The operation and the state row it was worked out against.
    Expectation expected;
    // Resolutions and recoveries: the stored baseline as read (a recovery puts it back).
    QVariant storedBaseline;

    // A batch to store (pending), or the batch a merge pushes (resolution).
    QString requestId;
    qint64 expectedVersion = 0;
    SyncTables batchTables;
    QByteArray batchStored;

    // The server version and dataset that become the baseline.
    qint64 serverVersion = 0;
    QByteArray baselineStored;
    SyncTables baselineTables;
    bool nothingToPush = false;

    // The history row's values in column order.
    std::optional<QVariantList> history;
    std::optional<GraphChange> graph;
};

namespace {

// The datasets and the replacement of a whole space are freed off the window's thread.
PreparedSyncWrite prepared(PreparedSyncWrite::Data data)
{
    return PreparedSyncWrite(releasedOffUiThread(std::make_unique<PreparedSyncWrite::Data>(std::move(data))));
}

// A write of the state row alone, worked out inside the write.
PreparedSyncWrite stateWrite(Operation operation, const QString& requestId = QString(), qint64 serverVersion = 0)
{
    PreparedSyncWrite::Data data;
    data.expected.operation = operation;
    data.expected.requestId = requestId;
    data.expected.serverVersion = serverVersion;
    return prepared(std::move(data));
}

QVariantList historyValues(const CloudResolutionRecord& record, const std::array<QVariant, 4>& datasets)
{
    return {record.id(),
            record.ownerId(),
            cloudResolutionKindName(record.kind()),
            cloudResolutionStatusName(record.status()),
            record.createdAt(),
            record.baseVersion(),
            record.remoteVersion(),
            record.localGeneration(),
            datasets[0],
            datasets[1],
            datasets[2],
            datasets[3],
            record.aliases().toJson().toText(),
            record.decisions().toText(),
            record.sourceResolutionId() ? QVariant(*record.sourceResolutionId()) : QVariant(),
            record.source() ? QVariant(cloudConflictSideName(*record.source())) : QVariant(),
            record.acknowledgedVersion() ? QVariant(*record.acknowledgedVersion()) : QVariant()};
}

// The file's free pages beyond about one history record go back to the file system (a space
// whose file was not yet rewritten for it keeps them, SQLite ignores the pragma there).
void giveBackFreePages(const SqlExecutor& tx)
{
    const qint64 pageSize = tx.scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
    const qint64 free = tx.scalar(QStringLiteral("PRAGMA freelist_count")).toLongLong();
    const qint64 slack = pageSize > 0 ? kFreeBytesKept / pageSize : 0;
    if (free > slack)
        tx.exec(QStringLiteral("PRAGMA incremental_vacuum(") + QString::number(free - slack) + u')');
}

// Adds a history row and lets the oldest go. Kept are the newest records (one page of the history
// list), the one just written whatever its time, every record still pending (its batch may yet be
// acknowledged) and every record a kept recovery names, directly or through another recovery.
// What is kept must also fit a backup: while the kept records' datasets pass kKeptHistoryBytes,
// the oldest record that is neither the new one, nor pending, nor named by a kept recovery goes
// too. The rows go in the write that adds the new one, and the file gives their pages back, but
// for about one record's worth that the next record takes again. An older space with more rows is
// trimmed at its next such write.
void insertHistory(const SqlExecutor& tx, const QVariantList& values, const QString& owner)
{
    tx.execute(QStringLiteral(
                   "INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, base_version, "
                   "remote_version, local_generation, baseline_json, local_json, remote_json, result_json, "
                   "aliases_json, decisions_json, source_resolution_id, source_side, acknowledged_version) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               values);
    const QString added = values.first().toString();
    tx.execute(QStringLiteral(
                   "WITH RECURSIVE kept(id) AS ("
                   "SELECT id FROM (SELECT id FROM cloud_sync_resolutions WHERE owner_id = ?1 "
                   "ORDER BY created_at DESC, rowid DESC LIMIT ?2) "
                   "UNION SELECT ?3 "
                   "UNION SELECT id FROM cloud_sync_resolutions WHERE owner_id = ?1 AND status = 'pending' "
                   "UNION SELECT r.source_resolution_id FROM cloud_sync_resolutions r JOIN kept ON r.id = kept.id "
                   "WHERE r.source_resolution_id IS NOT NULL) "
                   "DELETE FROM cloud_sync_resolutions WHERE owner_id = ?1 AND id NOT IN (SELECT id FROM kept)"),
               {owner, SqliteCloudSyncRepository::kKeptHistory, added});

    // length() of a blob is its size, read without its pages.
    struct Kept {
        QString id;
        bool pending = false;
        QString source;
        qint64 bytes = 0;
    };
    std::vector<Kept> kept;
    qint64 total = 0;
    for (const RowMap& row : tx.query(QStringLiteral(
             "SELECT id, status, source_resolution_id, length(baseline_json) + length(local_json) + "
             "length(remote_json) + length(result_json) + length(aliases_json) + length(decisions_json) AS bytes "
             "FROM cloud_sync_resolutions WHERE owner_id = ? ORDER BY created_at, rowid"),
                                     {owner})) {
        Kept record{row.value(QStringLiteral("id")).toString(),
                    row.value(QStringLiteral("status")).toString() == QLatin1String("pending"),
                    row.value(QStringLiteral("source_resolution_id")).toString(),
                    row.value(QStringLiteral("bytes")).toLongLong()};
        total += record.bytes;
        kept.push_back(std::move(record));
    }
    while (total > SqliteCloudSyncRepository::kKeptHistoryBytes) {
        QSet<QString> named;
        for (const Kept& record : kept) {
            if (!record.source.isEmpty())
                named.insert(record.source);
        }
        const auto oldest = std::find_if(kept.begin(), kept.end(), [&](const Kept& record) {
            return record.id != added && !record.pending && !named.contains(record.id);
        });
        if (oldest == kept.end())
            break;
        tx.execute(QStringLiteral("DELETE FROM cloud_sync_resolutions WHERE id = ? AND owner_id = ?"),
                   {oldest->id, owner});
        total -= oldest->bytes;
        kept.erase(oldest);
    }
    giveBackFreePages(tx);
}

// Replaces the synchronised data and keeps the links of the device-only tables: attachments and
// semester imports follow a page or semester that took the cloud's id. Every replaced row raises
// the generation in its own small row (cloud_sync_generation), never the row of the baseline.
void applyGraph(const SqlExecutor& tx, const GraphChange& change, const QString& owner)
{
    const auto& specs = cloudSyncTables();
    tx.exec(QStringLiteral("PRAGMA defer_foreign_keys=ON"));
    for (const auto& [table, entries] : change.aliases.tables()) {
        for (const auto& [localId, remoteId] : entries) {
            if (table == QLatin1String("course_pages"))
                tx.execute(QStringLiteral("UPDATE local_attachments SET course_page_id = ? WHERE course_page_id = ?"),
                           {remoteId, localId});
            else if (table == QLatin1String("semesters"))
                tx.execute(QStringLiteral("UPDATE import_batches SET semester_id = ? WHERE semester_id = ?"),
                           {remoteId, localId});
        }
    }
    std::array<QString, kCloudSyncTableCount> deletes;
    std::array<QString, kCloudSyncTableCount> inserts;
    for (const CloudTableSpec& spec : specs) {
        deletes[std::size_t(spec.index)] = deleteSql(spec);
        inserts[std::size_t(spec.index)] = insertSql(spec);
    }
    for (const auto& [table, key] : change.deletes)
        tx.executeCached(deletes[std::size_t(table)], key);
    for (const auto& [table, values] : change.inserts)
        tx.executeCached(inserts[std::size_t(table)], values);
    DataSpaceStore::validateOwner(tx, owner);
}


// A prepared write inside its transaction: the owner and the state row as the write expects them,
// then every change; the pending batch it stored, if any.
std::optional<LocalSyncPending> carryOut(const SqlExecutor& tx, const PreparedSyncWrite::Data& d, const QString& owner)
{
    const Expectation& expected = d.expected;
    const StateRow row = lockedState(tx, owner);
    expectState(row, expected);
    if (expected.operation == Operation::resolution || expected.operation == Operation::recovery)
        expectBaseline(tx, d.storedBaseline);

    if (d.history)
        insertHistory(tx, *d.history, owner);
    if (d.graph && !d.graph->empty())
        applyGraph(tx, *d.graph, owner);

    std::optional<LocalSyncPending> stored;
    switch (expected.operation) {
    case Operation::pending:
        tx.execute(QStringLiteral("UPDATE cloud_sync_state SET pending_request_id = ?, pending_expected_version = ?, "
                                  "pending_generation = ?, pending_json = ? WHERE id = 1"),
                   {d.requestId, d.expectedVersion, expected.generation, QVariant(d.batchStored)});
        stored = LocalSyncPending{d.requestId, d.expectedVersion, expected.generation, d.batchTables};
        break;
    case Operation::unchanged:
        confirmBaseline(tx, d.serverVersion, d.baselineStored, expected.generation);
        break;
    case Operation::finish:
        // The generation moved with every replaced row.
        confirmBaseline(tx, d.serverVersion, d.baselineStored, currentGeneration(tx));
        break;
    case Operation::resolution: {
        const qint64 generation = currentGeneration(tx);
        if (d.nothingToPush) {
            confirmBaseline(tx, d.serverVersion, d.baselineStored, generation);
        } else {
            // The cloud dataset is the baseline the pending push changes; a first synchronisation
            // counts as confirmed once that push is acknowledged.
            tx.execute(QStringLiteral("UPDATE cloud_sync_state SET base_version = ?, base_json = ?, "
                                      "pending_request_id = ?, pending_expected_version = ?, "
                                      "pending_generation = ?, pending_json = ? WHERE id = 1"),
                       {d.serverVersion, QVariant(d.baselineStored), d.requestId, d.expectedVersion,
                        generation, QVariant(d.batchStored)});
            stored = LocalSyncPending{d.requestId, d.expectedVersion, generation, d.batchTables};
        }
        break;
    }
    case Operation::recovery:
        // The generation triggers mark the restored content as local changes.
        break;
    case Operation::acknowledgement:
        // The pending text is the batch's canonical text, which becomes the baseline as it is.
        tx.execute(QStringLiteral("UPDATE cloud_sync_state SET enabled = 1, base_version = ?, "
                                  "base_json = pending_json, acknowledged_generation = pending_generation, "
                                  "pending_request_id = NULL, pending_expected_version = NULL, "
                                  "pending_generation = NULL, pending_json = NULL WHERE id = 1"),
                   {expected.serverVersion});
        tx.execute(QStringLiteral("UPDATE cloud_sync_resolutions SET status = 'confirmed', acknowledged_version = ? "
                                  "WHERE id = ? AND owner_id = ? AND status = 'pending'"),
                   {expected.serverVersion, expected.requestId, owner});
        break;
    case Operation::discard:
        tx.execute(QStringLiteral("UPDATE cloud_sync_state SET pending_request_id = NULL, "
                                  "pending_expected_version = NULL, pending_generation = NULL, pending_json = NULL "
                                  "WHERE id = 1"));
        tx.execute(QStringLiteral("UPDATE cloud_sync_resolutions SET status = 'rejected' "
                                  "WHERE id = ? AND owner_id = ? AND status = 'pending'"),
                   {expected.requestId, owner});
        break;
    case Operation::enabling:
        tx.execute(QStringLiteral("UPDATE cloud_sync_state SET enabled = 1 WHERE id = 1"));
        break;
    case Operation::claim:
        break;
    }
    return stored;
}

} // namespace

SqliteCloudSyncRepository::SqliteCloudSyncRepository(Database& database, QString ownerId)
    : database_(database), ownerId_(std::move(ownerId)), workers_(database)
{
    if (trimText(ownerId_).isEmpty())
        throw ArgumentError("ownerId must not be blank");
}

SqliteCloudSyncRepository::~SqliteCloudSyncRepository()
{
    *alive_ = false;
    workers_.stop();
}

QCoro::Task<> SqliteCloudSyncRepository::close()
{
    auto closing = workers_.close();
    co_await closing;
}

// ---- operations ----

LocalSyncMetadata SqliteCloudSyncRepository::metadata()
{
    const StateRow row = readState(database_, ownerId_, Texts::without);
    LocalSyncMetadata metadata;
    metadata.changeGeneration = row.generation;
    metadata.acknowledgedGeneration = row.acknowledgedGeneration;
    metadata.baseVersion = row.baseVersion;
    metadata.enabled = row.enabled;
    metadata.hasPending = row.pendingRequestId.has_value();
    return metadata;
}

QCoro::Task<LocalSyncCapture> SqliteCloudSyncRepository::capture()
{
    struct Read {
        LocalSyncCapture capture;
        bool untouched = false;
        std::shared_ptr<const KnownBaseline> baseline;
    };
    const QString owner = ownerId_;
    auto reading = workers_.read<Read>([owner, known = baseline_](const SqlExecutor& tx,
                                                                   const std::atomic<bool>& stop) {
        const SpaceRead space(tx, owner, stop);
        space.validateOwner();
        const StateRow row = space.state(Texts::with);
        Read result;
        result.untouched = row.unclaimed;
        LocalSyncCapture& capture = result.capture;
        capture.generation = row.generation;
        capture.baseVersion = row.baseVersion;
        capture.enabled = row.enabled;
        capture.local = saysWhy("the space's tables", [&] { return space.tables(); });
        space.step();
        if (known && known->stored == row.baseStored) {
            result.baseline = known;
        } else {
            result.baseline = std::make_shared<const KnownBaseline>(KnownBaseline{
                row.baseStored, saysWhy("stored baseline", [&] {
                    return space.stored(storedText(row.baseStored, "base_json"));
                })});
        }
        capture.baseline = result.baseline->tables;
        if (row.pendingRequestId)
            capture.pending = LocalSyncPending{
                *row.pendingRequestId, row.pendingExpectedVersion, row.pendingGeneration,
                saysWhy("stored pending batch", [&] {
                    return space.stored(storedText(row.pendingStored, "pending_json"));
                })};
        capture.localChanged = !sameSyncTables(capture.local, capture.baseline);
        return result;
    });
    Read result = co_await reading;
    baseline_ = result.baseline;
    // The untouched state row is claimed by the first operation; a read cannot.
    if (result.untouched) {
        auto claiming = carry(stateWrite(Operation::claim));
        co_await claiming;
    }
    co_return std::move(result.capture);
}

QCoro::Task<> SqliteCloudSyncRepository::setEnabled(CommitCheck check)
{
    auto writing = commit(stateWrite(Operation::enabling), std::move(check));
    co_await writing;
}

namespace {

// The rest of a step's plan, from the normalised tables, the space and the write's data so far.
using StepPlan = std::function<PreparedSyncWrite(const SpaceRead& space, const SyncTables& normalized,
                                                 PreparedSyncWrite::Data& data)>;

// The opening every plan of a sync step shares, on a worker in one read: the tables normalised for
// the owner, the owner of every row checked and the state row as the step expects it, in the order
// their sentences take precedence; then the step's own rest.
QCoro::Task<PreparedSyncWrite> planStep(SpaceWorkers& workers, const QString& owner, const Expectation& expected,
                                        SyncTables tables, StepPlan rest)
{
    return workers.read<PreparedSyncWrite>([=](const SqlExecutor& tx, const std::atomic<bool>& stop) {
        const SyncTables normalized = normalizeSyncTables(tables, owner);
        const SpaceRead space(tx, owner, stop);
        space.validateOwner();
        PreparedSyncWrite::Data data;
        data.expected = expected;
        expectState(space.state(Texts::without), data.expected);
        return rest(space, normalized, data);
    });
}

} // namespace

QCoro::Task<PreparedSyncWrite> SqliteCloudSyncRepository::planPending(qint64 generation, qint64 expectedVersion,
                                                                      QString requestId, SyncTables tables,
                                                                      bool firstUpload)
{
    const Expectation expected{.operation = Operation::pending, .generation = generation, .firstUpload = firstUpload};
    return planStep(workers_, ownerId_, expected, std::move(tables),
                    [=](const SpaceRead& space, const SyncTables& normalized, PreparedSyncWrite::Data& data) {
                        if (trimText(requestId).isEmpty() || expectedVersion < 0)
                            throw FormatError(kInvalidBatchText);
                        space.validate(normalized);
                        if (!sameRows(normalized, space.tables()))
                            throw StateError(kPendingDiffersText);
                        data.requestId = requestId;
                        data.expectedVersion = expectedVersion;
                        data.batchTables = normalized;
                        data.batchStored = stored(normalized);
                        return prepared(std::move(data));
                    });
}

QCoro::Task<LocalSyncPending> SqliteCloudSyncRepository::preparePending(CommitCheck check, qint64 generation,
                                                                        qint64 expectedVersion, QString requestId,
                                                                        SyncTables tables, bool firstUpload)
{
    auto planning = planPending(generation, expectedVersion, std::move(requestId), std::move(tables), firstUpload);
    const PreparedSyncWrite write = co_await planning;
    auto committing = commit(write, std::move(check));
    co_return *co_await committing;
}

QCoro::Task<> SqliteCloudSyncRepository::acknowledgePending(CommitCheck check, QString requestId, qint64 serverVersion)
{
    auto writing = commit(stateWrite(Operation::acknowledgement, requestId, serverVersion), std::move(check));
    co_await writing;
}

QCoro::Task<> SqliteCloudSyncRepository::discardRejectedPending(CommitCheck check, QString requestId)
{
    auto writing = commit(stateWrite(Operation::discard, requestId), std::move(check));
    co_await writing;
}

QCoro::Task<PreparedSyncWrite> SqliteCloudSyncRepository::planUnchanged(qint64 generation, qint64 serverVersion,
                                                                        SyncTables tables)
{
    const Expectation expected{
        .operation = Operation::unchanged, .generation = generation, .serverVersion = serverVersion};
    return planStep(workers_, ownerId_, expected, std::move(tables),
                    [=](const SpaceRead& space, const SyncTables& normalized, PreparedSyncWrite::Data& data) {
                        space.validate(normalized);
                        if (!sameRows(normalized, space.tables()))
                            throw StateError(kUnchangedDiffersText);
                        data.serverVersion = serverVersion;
                        data.baselineStored = stored(normalized);
                        data.baselineTables = normalized;
                        return prepared(std::move(data));
                    });
}

QCoro::Task<> SqliteCloudSyncRepository::acknowledgeUnchanged(CommitCheck check, qint64 generation,
                                                              qint64 serverVersion, SyncTables tables)
{
    auto planning = planUnchanged(generation, serverVersion, std::move(tables));
    const PreparedSyncWrite write = co_await planning;
    auto committing = commit(write, std::move(check));
    co_await committing;
}

QCoro::Task<PreparedSyncWrite> SqliteCloudSyncRepository::planFinish(qint64 generation, qint64 serverVersion,
                                                                     SyncTables tables)
{
    const Expectation expected{
        .operation = Operation::finish, .generation = generation, .serverVersion = serverVersion};
    return planStep(workers_, ownerId_, expected, std::move(tables),
                    [=](const SpaceRead& space, const SyncTables& normalized, PreparedSyncWrite::Data& data) {
                        space.validate(normalized);
                        const SyncTables current = space.tables();
                        data.serverVersion = serverVersion;
                        if (!sameRows(normalized, current))
                            data.graph.emplace(normalized, current, CloudAliasMap(), space.importLinks());
                        space.step();
                        data.baselineStored = stored(normalized);
                        data.baselineTables = normalized;
                        return prepared(std::move(data));
                    });
}

QCoro::Task<> SqliteCloudSyncRepository::finish(CommitCheck check, qint64 generation, qint64 serverVersion,
                                                SyncTables tables)
{
    auto planning = planFinish(generation, serverVersion, std::move(tables));
    const PreparedSyncWrite write = co_await planning;
    auto committing = commit(write, std::move(check));
    co_await committing;
}

QCoro::Task<PreparedSyncWrite> SqliteCloudSyncRepository::planResolution(qint64 createdAt, CloudMergeChoices choices,
                                                                         LocalSyncCapture capture, CloudSnapshot cloud,
                                                                         QString requestId)
{
    const QString owner = ownerId_;
    return workers_.read<PreparedSyncWrite>([=, known = baseline_](const SqlExecutor& tx,
                                                                    const std::atomic<bool>& stop) {
        const SpaceRead space(tx, owner, stop);
        PreparedSyncWrite::Data data;
        data.expected = expectationOf(Operation::resolution, capture);
        const QVariant storedBaseline = expectCapture(space, data.expected, capture, known ? &known->stored : nullptr,
                                                        known ? &known->tables : nullptr);
        if (cloud.serverVersion() < capture.baseVersion || trimText(requestId).isEmpty())
            throw StateError(kInvalidResolutionText);
        const SyncTables remote = space.validate(cloud.tables());
        space.step();
        const CloudMergePlan plan = planCloudMerge(capture.baseline, capture.local, remote);
        space.step();
        const CloudMergeResult result = plan.resolve(choices, createdAt);
        space.step();
        const SyncTables merged = space.validate(result.tables);
        data.storedBaseline = storedBaseline;
        data.nothingToPush = sameSyncTables(merged, remote);
        data.requestId = requestId;
        data.expectedVersion = cloud.serverVersion();
        data.serverVersion = cloud.serverVersion();
        data.batchTables = merged;

        CloudResolutionSummary::Fields fields;
        fields.id = requestId;
        fields.ownerId = owner;
        fields.kind = CloudResolutionKind::merge;
        fields.status = data.nothingToPush ? CloudResolutionStatus::confirmed : CloudResolutionStatus::pending;
        fields.createdAt = createdAt;
        fields.baseVersion = capture.baseVersion;
        fields.remoteVersion = cloud.serverVersion();
        fields.localGeneration = capture.generation;
        if (data.nothingToPush)
            fields.acknowledgedVersion = cloud.serverVersion();
        const CloudResolutionRecord record(fields, {capture.baseline, capture.local, remote, merged, result.aliases,
                                                    result.decisions});
        // The baseline as stored, and the new baseline and batch as they are stored too: each
        // dataset is deflated once.
        data.baselineStored = stored(remote);
        data.baselineTables = remote;
        data.batchStored = stored(merged);
        data.history = historyValues(record, {data.storedBaseline, QVariant(stored(capture.local)),
                                              QVariant(data.baselineStored), QVariant(data.batchStored)});
        space.step();
        data.graph.emplace(merged, capture.local, result.aliases, space.importLinks());
        return prepared(std::move(data));
    });
}

QCoro::Task<std::optional<LocalSyncPending>> SqliteCloudSyncRepository::prepareResolution(
    qint64 createdAt, CommitCheck check, CloudMergeChoices choices, LocalSyncCapture capture, CloudSnapshot cloud,
    QString requestId)
{
    auto planning = planResolution(createdAt, std::move(choices), std::move(capture), std::move(cloud),
                                   std::move(requestId));
    const PreparedSyncWrite write = co_await planning;
    auto committing = commit(write, std::move(check));
    co_return co_await committing;
}

QCoro::Task<PreparedSyncWrite> SqliteCloudSyncRepository::planRecovery(qint64 createdAt, CloudMergeChoices choices,
                                                                       LocalSyncCapture capture, QString recordId,
                                                                       CloudConflictSide side, QString sourceRecordId)
{
    const QString owner = ownerId_;
    return workers_.read<PreparedSyncWrite>([=, known = baseline_](const SqlExecutor& tx,
                                                                    const std::atomic<bool>& stop) {
        const SpaceRead space(tx, owner, stop);
        PreparedSyncWrite::Data data;
        data.expected = expectationOf(Operation::recovery, capture);
        const QVariant storedBaseline = expectCapture(space, data.expected, capture, known ? &known->stored : nullptr,
                                                        known ? &known->tables : nullptr);
        if (trimText(recordId).isEmpty())
            throw StateError(kInvalidRecoveryText);
        const CloudResolutionRecord source = space.record(sourceRecordId);
        const SyncTables& restored = side == CloudConflictSide::local ? source.local() : source.remote();
        space.step();
        const CloudMergePlan plan = planCloudMerge(source.result(), restored, capture.local);
        space.step();
        const CloudMergeResult result = plan.resolve(choices, createdAt);
        const SyncTables merged = space.validate(result.tables);
        data.storedBaseline = storedBaseline;

        CloudResolutionSummary::Fields fields;
        fields.id = recordId;
        fields.ownerId = owner;
        fields.kind = CloudResolutionKind::recovery;
        fields.status = CloudResolutionStatus::localOnly;
        fields.createdAt = createdAt;
        fields.baseVersion = capture.baseVersion;
        fields.remoteVersion = capture.baseVersion;
        fields.localGeneration = capture.generation;
        fields.sourceResolutionId = sourceRecordId;
        fields.source = side;
        const CloudResolutionRecord record(fields, {source.result(), restored, capture.local, merged, result.aliases,
                                                    result.decisions});
        space.step();
        data.history =
            historyValues(record, {QVariant(stored(source.result())), QVariant(stored(restored)),
                                   QVariant(stored(capture.local)), QVariant(stored(merged))});
        data.graph.emplace(merged, capture.local, result.aliases, space.importLinks());
        return prepared(std::move(data));
    });
}

QCoro::Task<> SqliteCloudSyncRepository::prepareRecovery(qint64 createdAt, CommitCheck check, CloudMergeChoices choices,
                                                         LocalSyncCapture capture, QString recordId,
                                                         CloudConflictSide side, QString sourceRecordId)
{
    auto planning = planRecovery(createdAt, std::move(choices), std::move(capture), std::move(recordId), side,
                                 std::move(sourceRecordId));
    const PreparedSyncWrite write = co_await planning;
    auto committing = commit(write, std::move(check));
    co_await committing;
}

QCoro::Task<std::optional<LocalSyncPending>> SqliteCloudSyncRepository::commit(PreparedSyncWrite write,
                                                                              CommitCheck check)
{
    // The caller's check runs here, on the window's thread, the moment before the write is handed
    // to its worker: a write holding the lock must never wait for the window's thread, which an
    // edit saved meanwhile keeps in its busy wait.
    check();
    const std::shared_ptr<bool> alive = alive_;
    auto writing = carry(write);
    std::optional<LocalSyncPending> pending = co_await writing;
    const PreparedSyncWrite::Data& d = write.data();
    if (*alive && !d.baselineStored.isEmpty())
        baseline_ = std::make_shared<const KnownBaseline>(KnownBaseline{QVariant(d.baselineStored), d.baselineTables});
    co_return pending;
}

QCoro::Task<std::optional<LocalSyncPending>> SqliteCloudSyncRepository::carry(PreparedSyncWrite write)
{
    const QString owner = ownerId_;
    return workers_.write<std::optional<LocalSyncPending>>(owner, [owner, write](const SqlExecutor& tx,
                                                                                  const std::atomic<bool>&) {
        return carryOut(tx, write.data(), owner);
    });
}

QCoro::Task<QList<CloudResolutionSummary>> SqliteCloudSyncRepository::listResolutions(int pageSize, int offset)
{
    if (pageSize < 1 || pageSize > 100 || offset < 0)
        throw ArgumentError(kPagingText.toStdString());
    const QString owner = ownerId_;
    auto reading = workers_.read<QList<CloudResolutionSummary>>([=](const SqlExecutor& tx,
                                                                    const std::atomic<bool>& stop) {
        const SpaceRead space(tx, owner, stop);
        space.validateOwner();
        space.state(Texts::without);
        QList<CloudResolutionSummary> summaries;
        for (const RowMap& row : tx.query(QStringLiteral(
                 "SELECT id, owner_id, kind, status, created_at, base_version, remote_version, local_generation, "
                 "source_resolution_id, source_side, acknowledged_version FROM cloud_sync_resolutions "
                 "WHERE owner_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?"),
                                          {owner, pageSize, offset}))
            summaries.append(CloudResolutionSummary::fromMap(row));
        return summaries;
    });
    co_return co_await reading;
}

QCoro::Task<CloudResolutionRecord> SqliteCloudSyncRepository::readResolution(QString recordId)
{
    const QString owner = ownerId_;
    auto reading = workers_.read<CloudResolutionRecord>([=](const SqlExecutor& tx, const std::atomic<bool>& stop) {
        const SpaceRead space(tx, owner, stop);
        space.validateOwner();
        space.state(Texts::without);
        return space.record(recordId);
    });
    co_return co_await reading;
}

} // namespace velorin
