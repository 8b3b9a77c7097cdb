#pragma once

#include "models/sync/cloud_sync_tables.h"
#include "platform/errors.h"
#include "platform/json_value.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorin {

// A synchronised dataset refused: text() is the user's sentence, detail() says for the log and the
// tests where it failed (the table and the column or rule, in English). The detail never holds
// user data: only contract names, and a name from outside only when it is a plain identifier.
// what() is the sentence followed by the detail, so that a test failing on it names the place.
class SyncFormatError : public FormatError {
public:
    SyncFormatError(QString text, QString detail)
        : FormatError(std::move(text)), detail_(std::move(detail)),
          what_(this->text().toStdString() + " [" + detail_.toStdString() + "]")
    {
    }
    const QString& detail() const noexcept { return detail_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString detail_;
    std::string what_;
};

// A name read from outside as it may appear in a detail: itself when it is a plain identifier,
// else a placeholder.
QString syncDetailName(QStringView name);

// One cell of a synchronised row: null, an integer within ±(2^53 − 1), or a text.
class SyncValue {
public:
    enum class Kind : quint8 { Null, Integer, Text };

    SyncValue() = default;
    SyncValue(std::nullptr_t) {}
    explicit SyncValue(qint64 value) : kind_(Kind::Integer), integer_(value) {}
    explicit SyncValue(QString value) : kind_(Kind::Text), text_(std::move(value)) {}

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isInteger() const { return kind_ == Kind::Integer; }
    bool isText() const { return kind_ == Kind::Text; }
    // Wrong kind: ArgumentError.
    qint64 toInteger() const;
    const QString& toText() const;

    JsonValue toJson() const;
    // SQL form: invalid QVariant for null, qint64, QString.
    QVariant toVariant() const;

    bool operator==(const SyncValue& other) const
    {
        return kind_ == other.kind_ && integer_ == other.integer_ && text_ == other.text_;
    }
    bool operator!=(const SyncValue& other) const { return !(*this == other); }

private:
    Kind kind_ = Kind::Null;
    qint64 integer_ = 0;
    QString text_;
};

inline constexpr qint64 kSyncIntegerLimit = 9'007'199'254'740'991LL; // 2^53 − 1

// One row of a synchronised table: exactly the table's contract columns in contract order,
// checked on creation. Immutable; copies share their cells.
class SyncRow {
public:
    // Builds and checks a row from a JSON object as normalisation does (exactly the contract
    // columns, each value suiting its column, the owner, non-empty keys); raises the
    // normalisation's FormatError.
    static SyncRow fromJson(int tableIndex, const JsonValue& value,
                            const std::optional<QString>& expectedOwnerId = std::nullopt);

    int tableIndex() const;
    const CloudTableSpec& spec() const;
    const QString& table() const { return spec().table; }
    int columnCount() const;
    const SyncValue& at(int column) const;
    // A column outside the contract: ArgumentError.
    const SyncValue& value(QStringView column) const;
    bool hasColumn(QStringView column) const { return spec().columnIndex(column) >= 0; }

    // `syncRowKey` of the row, kept with it.
    const QString& key() const;
    // The `id` text, or the row key for the two week lists (the identity `_index` uses).
    const QString& identity() const;
    // UTF-8 bytes of the row's canonical text.
    qint64 canonicalSize() const;

    // A copy with one cell replaced; the value must suit the column (else the normalisation's
    // FormatError), the key follows.
    SyncRow with(int column, SyncValue value) const;
    SyncRow with(QStringView column, SyncValue value) const;

    JsonObject toJson() const;
    QString toText() const;
    void appendCanonical(QString& out) const;

    // Exact equality: same table, same cells.
    bool operator==(const SyncRow& other) const;
    bool operator!=(const SyncRow& other) const { return !(*this == other); }

    struct Data;

private:
    explicit SyncRow(std::shared_ptr<const Data> data) : d_(std::move(data)) {}
    std::shared_ptr<const Data> d_;
    friend class SyncTables;
    friend SyncRow makeSyncRow(int, std::vector<SyncValue>);
};

// Builds a row from cells in contract order, checking each as normalisation does (internal
// builders and tests).
SyncRow makeSyncRow(int tableIndex, std::vector<SyncValue> cells);

using SyncTableRows = std::vector<SyncRow>;

// A dataset under construction: the 17 tables in contract order, rows in any order.
struct MutableSyncTables {
    std::array<SyncTableRows, kCloudSyncTableCount> tables;
    SyncTableRows& rows(int tableIndex) { return tables.at(std::size_t(tableIndex)); }
    const SyncTableRows& rows(int tableIndex) const { return tables.at(std::size_t(tableIndex)); }
};

// The whole synchronised dataset of an account space in normalised form: the 17 tables in
// contract order, each sorted by row key. Only normalisation makes one; immutable.
class SyncTables {
public:
    // The empty dataset (17 empty tables).
    SyncTables();

    const SyncTableRows& rows(int tableIndex) const;
    // A name outside the contract: ArgumentError.
    const SyncTableRows& rows(const QString& table) const;
    qsizetype recordCount() const;
    // UTF-8 bytes of the canonical text.
    qint64 canonicalSize() const;

    JsonValue toJson() const;

    // Rows known to satisfy every rule but the order: sorts, checks duplicate keys and the size.
    static SyncTables fromRows(MutableSyncTables tables);
    // Rows known to be valid, sorted and unique (subsets of one normalised dataset).
    static SyncTables fromSortedRows(MutableSyncTables tables);

    bool sharesDataWith(const SyncTables& other) const { return d_ == other.d_; }

    struct Data;

private:
    explicit SyncTables(std::shared_ptr<const Data> data) : d_(std::move(data)) {}
    std::shared_ptr<const Data> d_;
};

// Limits of one dataset.
inline constexpr qsizetype kSyncRowLimit = 50'000;
inline constexpr qint64 kSyncByteLimit = 16'777'216;

// The canonical form of a decoded JSON dataset, or the first refusal as a FormatError.
SyncTables normalizeSyncTables(const JsonValue& value,
                               const std::optional<QString>& expectedOwnerId = std::nullopt);
// A dataset already normalised; only the owner is checked again.
SyncTables normalizeSyncTables(const SyncTables& tables,
                               const std::optional<QString>& expectedOwnerId = std::nullopt);

// Compact JSON array of the key column values in key order.
QString syncRowKey(const CloudTableSpec& spec, const SyncRow& row);
QString encodeSyncTables(const SyncTables& tables);
// The UTF-8 bytes of encodeSyncTables, written straight: the text stored and sent is this, and a
// dataset of a whole space is megabytes, which as a QString first would be written twice.
QByteArray encodeSyncTablesUtf8(const SyncTables& tables);
QString encodeSyncTables(const JsonValue& value);
// Exact equality: revisions and update times count.
bool sameSyncTables(const SyncTables& a, const SyncTables& b);
qsizetype syncRecordCount(const SyncTables& tables);

// Merge utilities.
namespace sync_internal {

// Per table, identity (id, or the row key of the week lists) → row.
using SyncTableIndex = QHash<QString, SyncRow>;
using SyncIndex = std::array<SyncTableIndex, kCloudSyncTableCount>;

QStringList naturalKeys(int tableIndex, const SyncRow& row);
QStringList naturalKeys(const QString& table, const SyncRow& row);
SyncIndex index(const SyncTables& tables);
MutableSyncTables emptyMutable();
// Maps with their keys in ascending order, "revision" and "updated_at" left out at every level.
JsonValue semanticValue(const JsonValue& value);
bool sameTables(const SyncTables& a, const SyncTables& b);
bool sameRow(const SyncRow& a, const SyncRow& b);

} // namespace sync_internal

} // namespace velorin
