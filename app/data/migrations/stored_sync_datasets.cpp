#include "data/migrations/stored_sync_datasets.h"

#include "models/sync/cloud_sync_tables.h"
#include "models/sync/stored_sync_dataset.h"
#include "platform/errors.h"
#include "platform/sqlite.h"

#include <array>
#include <optional>

namespace velorin::migration {

namespace {

// The dataset columns of a history row, each a whole stored dataset.
constexpr std::array<const char*, 4> kHistoryDatasets{"baseline_json", "local_json", "remote_json", "result_json"};

// The row with the column added before the first member the contract places after it (at the end
// when the contract does not know the column), so that a canonical text stays canonical.
JsonObject withMember(const JsonObject& row, const QString& column, const CloudTableSpec* spec, const JsonValue& value)
{
    const int position = spec ? spec->columnIndex(column) : -1;
    JsonObject result;
    result.reserve(row.size() + 1);
    bool placed = false;
    for (const auto& [name, member] : row) {
        if (!placed && position >= 0 && spec->columnIndex(name) > position) {
            result.insert(column, value);
            placed = true;
        }
        result.insert(name, member);
    }
    if (!placed)
        result.insert(column, value);
    return result;
}

// The stored text with the column in every row of the table, or none when nothing changes: no row
// of the table, or a text that is damaged and must stay as it is.
std::optional<QByteArray> withColumn(const QByteArray& text, const QString& table, const QString& column,
                                     const JsonValue& value)
{
    JsonValue dataset;
    try {
        dataset = JsonValue::parseUtf8(text);
    } catch (const FormatError&) {
        return std::nullopt;
    }
    if (!dataset.isObject())
        return std::nullopt;
    const JsonValue* rows = dataset.toObject().find(table);
    if (!rows || !rows->isArray() || rows->toArray().empty())
        return std::nullopt;
    const int tableIndex = cloudSyncTableIndex(table);
    const CloudTableSpec* spec = tableIndex >= 0 ? &cloudSyncTable(tableIndex) : nullptr;
    JsonArray changed;
    changed.reserve(rows->toArray().size());
    for (const JsonValue& row : rows->toArray()) {
        if (!row.isObject() || row.toObject().contains(column))
            return std::nullopt;
        changed.push_back(JsonValue(withMember(row.toObject(), column, spec, value)));
    }
    JsonObject result;
    result.reserve(dataset.toObject().size());
    for (const auto& [name, member] : dataset.toObject())
        result.insert(name, name == table ? JsonValue(changed) : member);
    return JsonValue(std::move(result)).toUtf8();
}

// The stored value with the column added, in the form it was stored in (deflated from version 19
// on, text before); none when nothing changes or the value does not inflate.
std::optional<QVariant> withColumn(const QVariant& stored, const QString& table, const QString& column,
                                   const JsonValue& value)
{
    const std::optional<QByteArray> text = storedSyncDatasetText(stored);
    if (!text)
        return std::nullopt;
    std::optional<QByteArray> changed = withColumn(*text, table, column, value);
    if (!changed)
        return std::nullopt;
    if (stored.typeId() == QMetaType::QByteArray)
        return QVariant(storedSyncDataset(*changed));
    return QVariant::fromValue(SqlUtf8{std::move(*changed)});
}

bool hasTable(const MigrationContext& context, const char* name)
{
    return context.tx.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                             {QString::fromLatin1(name)})
               .toLongLong()
           == 1;
}

} // namespace

void addColumnToStoredSyncDatasets(const MigrationContext& context, const char* table, const char* column,
                                   const JsonValue& value)
{
    if (!value.isNull() && !value.isInteger() && !value.isString())
        throw ArgumentError("a synchronised column's default is null, an integer or a text");
    const QString tableName = QString::fromLatin1(table);
    const QString columnName = QString::fromLatin1(column);
    const SqlExecutor& tx = context.tx;

    for (const RowMap& state : tx.query(QStringLiteral(
             "SELECT id, base_json AS base, pending_json AS pending FROM cloud_sync_state"))) {
        const QVariant id = state.value(QStringLiteral("id"));
        if (auto base = withColumn(state.value(QStringLiteral("base")), tableName, columnName, value))
            tx.execute(QStringLiteral("UPDATE cloud_sync_state SET base_json = ? WHERE id = ?"), {*base, id});
        const QVariant pendingStored = state.value(QStringLiteral("pending"));
        if (!pendingStored.isValid())
            continue;
        if (auto pending = withColumn(pendingStored, tableName, columnName, value))
            tx.execute(QStringLiteral("UPDATE cloud_sync_state SET pending_json = ? WHERE id = ?"), {*pending, id});
    }

    if (!hasTable(context, "cloud_sync_resolutions"))
        return;
    // One history row at a time: each holds four whole datasets.
    for (const RowMap& record : tx.query(QStringLiteral("SELECT id FROM cloud_sync_resolutions"))) {
        const QVariant id = record.value(QStringLiteral("id"));
        for (const char* dataset : kHistoryDatasets) {
            const QString name = QString::fromLatin1(dataset);
            // The column name is one of the constants above.
            const QVariant stored = tx.scalar(
                QStringLiteral("SELECT ") + name + QStringLiteral(" FROM cloud_sync_resolutions WHERE id = ?"), {id});
            if (auto changed = withColumn(stored, tableName, columnName, value))
                tx.execute(QStringLiteral("UPDATE cloud_sync_resolutions SET ") + name + QStringLiteral(" = ? WHERE id = ?"),
                           {*changed, id});
        }
    }
}

} // namespace velorin::migration
