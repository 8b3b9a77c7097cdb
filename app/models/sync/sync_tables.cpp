/*
 * Turns decoded JSON or ready cells into checked, immutable rows and datasets, and writes these
 * back as one canonical text. JSON enters through normalizeSyncTables, which builds rows with
 * SyncRow::fromJson; fromRows then sorts them and fromSortedRows adds up the sizes and freezes the
 * result. A row carries its key and text size from creation, so sorting and the byte limit work
 * without encoding the dataset. The size functions and the writers must therefore agree byte for
 * byte. Rule violations throw SyncFormatError, while misuse by a caller throws ArgumentError. The
 * sync_internal functions index and compare finished datasets for merging.
 */
#include "models/sync/sync_tables.h"

#include "platform/errors.h"
#include "platform/json_utf8.h"
#include "platform/text.h"
#include "platform/worker.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace velorin {

namespace {

// The user's sentences. Different rules may share one: kIntegerInvalid covers both a value that is
// no integer and one out of range, and only the detail tells them apart.
const QString kTablesInvalid = QStringLiteral("同步数据表不完整或包含不支持的内容。");
const QString kTableNotList = QStringLiteral("同步数据格式不正确。");
const QString kTooManyRows = QStringLiteral("同步记录超过本阶段支持的数量。");
const QString kColumnsInvalid = QStringLiteral("同步记录字段不完整或包含本机专属字段。");
const QString kRequiredMissing = QStringLiteral("同步记录缺少必填内容。");
const QString kIntegerInvalid = QStringLiteral("同步数值格式不正确。");
const QString kTextInvalid = QStringLiteral("同步文字格式不正确。");
const QString kOwnerMismatch = QStringLiteral("同步资料的账号归属不匹配。");
const QString kKeyEmpty = QStringLiteral("同步记录编号为空。");
const QString kDuplicateKey = QStringLiteral("同步数据包含重复记录编号。");
const QString kTooLarge = QStringLiteral("同步内容超过本阶段支持的大小。");

// Being noreturn matters to the callers: they go on to use the value just tested, with no return
// or else after the refusal.
[[noreturn]] void refuse(const QString& text, const QString& detail) { throw SyncFormatError(text, detail); }

// "table.column", the place a cell refusal names.
QString cellName(const CloudTableSpec& spec, int column) { return spec.table + u'.' + spec.columns.at(column); }

[[noreturn]] void refuseCell(const QString& text, const CloudTableSpec& spec, int column, const char* rule)
{
    refuse(text, cellName(spec, column) + QLatin1String(": ") + QLatin1String(rule));
}

// Why a row's members are not the table's columns: the first contract column it lacks, else the
// first member outside the contract.
QString columnsDetail(const CloudTableSpec& spec, const JsonObject& row)
{
    // Walks in contract order, so a row lacking several columns is reported by the first of them,
    // whatever order its members came in.
    for (int i = 0; i < int(spec.columns.size()); ++i) {
        if (!row.contains(spec.columns.at(i)))
            return cellName(spec, i) + QLatin1String(": missing from a row");
    }
    for (const auto& member : row) {
        if (spec.columnIndex(member.first) < 0)
            return spec.table + u'.' + syncDetailName(member.first)
                   + QLatin1String(": in a row, but not a column of the contract");
    }
    // A fallback for when both loops find nothing to name.
    return spec.table + QLatin1String(": a row whose members are not the contract's columns");
}

// Why a dataset's members are not the 17 tables: the first table it lacks, else the first member
// outside the contract.
QString tablesDetail(const JsonObject& dataset)
{
    for (const auto& spec : cloudSyncTables()) {
        if (!dataset.contains(spec.table))
            return spec.table + QLatin1String(": missing from the dataset");
    }
    for (const auto& member : dataset) {
        if (cloudSyncTableIndex(member.first) < 0)
            return syncDetailName(member.first) + QLatin1String(": in the dataset, but not a table of the contract");
    }
    return QStringLiteral("the dataset's members are not the contract's tables");
}

// The count runs across tables, so the table named is where the total passed the limit, not
// necessarily a big one: after 49,990 rows in earlier tables, a table of 20 is the one reported.
QString tooManyRowsDetail(const CloudTableSpec& spec)
{
    return spec.table + QStringLiteral(": more than %1 rows in all up to this table").arg(kSyncRowLimit);
}

// Names the key columns and not the key itself, whose text would be user data.
QString duplicateKeyDetail(const CloudTableSpec& spec)
{
    return spec.table + QLatin1String(": two rows with one key (") + spec.keyColumns.join(u',') + u')';
}

// The bound is inclusive: a dataset of 1000 rows goes to releasedOffUiThread, one of 999 does not.
constexpr qsizetype kReleasedOffUiThreadRows = 1000;

void appendInteger(QString& out, qint64 value)
{
    // The longest qint64 takes 20 characters with its sign, so the conversion cannot run out of
    // room. to_chars writes no terminator, hence the length taken from result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(QLatin1String(buffer, qsizetype(result.ptr - buffer)));
}

// Counts the characters appendInteger writes without writing them. For -120 the size starts at 2
// for the sign and one digit, and the divisions to 12 and 1 bring it to 4.
qint64 integerSize(qint64 value)
{
    qint64 size = value < 0 ? 2 : 1;
    // Negating the smallest qint64 directly would overflow, so 1 is added before the negation and
    // again after the conversion to unsigned.
    quint64 magnitude = value < 0 ? quint64(-(value + 1)) + 1 : quint64(value);
    while (magnitude >= 10) {
        magnitude /= 10;
        ++size;
    }
    return size;
}

// Both row texts and key texts are made with this, so a change of format here also changes keys
// and with them the sort order of rows.
void appendValue(QString& out, const SyncValue& value)
{
    switch (value.kind()) {
    case SyncValue::Kind::Null:
        out.append(QLatin1String("null"));
        break;
    case SyncValue::Kind::Integer:
        appendInteger(out, value.toInteger());
        break;
    case SyncValue::Kind::Text:
        appendJsonString(out, value.toText());
        break;
    }
}

// Must give the UTF-8 length of exactly what appendValue appends; otherwise canonicalSize and the
// byte limit drift away from the real text.
qint64 valueSize(const SyncValue& value)
{
    switch (value.kind()) {
    case SyncValue::Kind::Null:
        return 4;
    case SyncValue::Kind::Integer:
        return integerSize(value.toInteger());
    case SyncValue::Kind::Text:
        return jsonStringUtf8Size(value.toText());
    }
    return 0;
}

// One cell of a row read from JSON: the value must suit its column.
SyncValue checkedCell(const CloudTableSpec& spec, int column, const JsonValue& value)
{
    if (value.isNull()) {
        if (!spec.nullable[column])
            refuseCell(kRequiredMissing, spec, column, "null in a column that is not nullable");
        return SyncValue();
    }
    if (spec.integer[column]) {
        if (!value.isInteger())
            refuseCell(kIntegerInvalid, spec, column, "not an integer");
        const qint64 integer = value.toInteger();
        // The limit itself is allowed on both sides: 9007199254740991 passes and 9007199254740992
        // is refused.
        if (integer > kSyncIntegerLimit || integer < -kSyncIntegerLimit)
            refuseCell(kIntegerInvalid, spec, column, "an integer beyond 2^53 - 1");
        return SyncValue(integer);
    }
    if (!value.isString())
        refuseCell(kTextInvalid, spec, column, "not a text");
    return SyncValue(value.toString());
}

// The rules of checkedCell for a cell that is already a SyncValue. The two have to stay in step,
// or makeSyncRow and with would accept rows that fromJson refuses.
void checkCell(const CloudTableSpec& spec, int column, const SyncValue& value)
{
    if (value.isNull()) {
        if (!spec.nullable[column])
            refuseCell(kRequiredMissing, spec, column, "null in a column that is not nullable");
    } else if (spec.integer[column]) {
        if (!value.isInteger())
            refuseCell(kIntegerInvalid, spec, column, "not an integer");
        if (value.toInteger() > kSyncIntegerLimit || value.toInteger() < -kSyncIntegerLimit)
            refuseCell(kIntegerInvalid, spec, column, "an integer beyond 2^53 - 1");
    } else if (!value.isText()) {
        refuseCell(kTextInvalid, spec, column, "not a text");
    }
}

// The row's owner, then its key columns, which may not be empty.
void checkOwnerAndKey(const CloudTableSpec& spec, const std::vector<SyncValue>& cells,
                      const std::optional<QString>& expectedOwnerId)
{
    // A negative ownerIndex means the table has no owner column. The kind is tested before toText,
    // which would throw ArgumentError on a null owner instead of the refusal meant for the user.
    if (spec.ownerIndex >= 0) {
        const SyncValue& owner = cells[spec.ownerIndex];
        if (!owner.isText() || owner.toText().isEmpty())
            refuseCell(kOwnerMismatch, spec, spec.ownerIndex, "no owner");
        // Without an expected owner, any non-empty owner passes.
        if (expectedOwnerId && owner.toText() != *expectedOwnerId)
            refuseCell(kOwnerMismatch, spec, spec.ownerIndex, "another account's row");
    }
    // Each key column is tested by itself, so a key of two columns is refused when just one of
    // them is empty. An integer 0 counts as a value.
    for (int column : spec.keyIndexes) {
        const SyncValue& value = cells[column];
        if (value.isNull() || (value.isText() && value.toText().isEmpty()))
            refuseCell(kKeyEmpty, spec, column, "an empty key");
    }
}

// Gives a compact JSON array such as ["r1",3]. The quotes and escapes keep different keys apart:
// the text "1" and the integer 1 give ["1"] and [1], and a comma inside a text cannot pass for a
// separator.
QString keyOf(const CloudTableSpec& spec, const std::vector<SyncValue>& cells)
{
    QString key;
    key.append(u'[');
    bool first = true;
    for (int column : spec.keyIndexes) {
        if (!first)
            key.append(u',');
        first = false;
        appendValue(key, cells[column]);
    }
    key.append(u']');
    return key;
}

// The 5 is two quotes, a colon and two brackets: "tasks":[] is 5 + 5 = 10 bytes. Characters count
// as bytes here, which holds for ASCII names only.
qint64 tableOverhead(const CloudTableSpec& spec)
{
    return spec.table.size() + 5; // "name":[ and ]
}

} // namespace

// Shared by all copies of a row and const once finishRow has returned it. The key and size are
// derived from the cells, so changed cells need a new Data from finishRow.
struct SyncRow::Data {
    int table = 0;
    std::vector<SyncValue> cells;
    QString key;
    qint64 size = 0;
};

// The tables are placed by spec.index. count and size are totals over all of them, set once when
// the dataset is built.
struct SyncTables::Data {
    std::array<SyncTableRows, kCloudSyncTableCount> tables;
    qsizetype count = 0;
    qint64 size = 0;
};

namespace {

// Every row gets its data here. The cells must already have passed the cell, owner and key checks,
// because nothing is tested again.
std::shared_ptr<const SyncRow::Data> finishRow(int table, std::vector<SyncValue> cells)
{
    const CloudTableSpec& spec = cloudSyncTable(table);
    auto data = std::make_shared<SyncRow::Data>();
    data->table = table;
    data->key = keyOf(spec, cells);
    // Two braces and one comma fewer than there are cells; the loop adds prefixes and values.
    // {"id":"a","n":5} comes to 2 + 1 for these, 5 + 3 for the first member and 4 + 1 for the
    // second, 16 bytes in all.
    qint64 size = 2 + qint64(cells.size()) - 1;
    for (std::size_t i = 0; i < cells.size(); ++i)
        size += spec.memberPrefixes[i].size() + valueSize(cells[i]);
    data->size = size;
    // Moved last, since the key and the size are both read from the cells above.
    data->cells = std::move(cells);
    return data;
}

} // namespace

QString syncDetailName(QStringView name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    if (identifier.match(name).hasMatch())
        return name.toString();
    return QStringLiteral("(a name that is no identifier)");
}

qint64 SyncValue::toInteger() const
{
    if (kind_ != Kind::Integer)
        throw ArgumentError("sync value is not an integer");
    return integer_;
}

// The reference points into this value, so it must not outlive it.
const QString& SyncValue::toText() const
{
    if (kind_ != Kind::Text)
        throw ArgumentError("sync value is not a text");
    return text_;
}

JsonValue SyncValue::toJson() const
{
    switch (kind_) {
    case Kind::Null:
        return JsonValue();
    case Kind::Integer:
        return JsonValue(integer_);
    case Kind::Text:
        return JsonValue(text_);
    }
    return JsonValue();
}

QVariant SyncValue::toVariant() const
{
    switch (kind_) {
    case Kind::Null:
        return QVariant();
    case Kind::Integer:
        return QVariant(integer_);
    case Kind::Text:
        return QVariant(text_);
    }
    return QVariant();
}

// The order of the checks decides which refusal a bad row gets: its shape, its set of columns, its
// cells in contract order, then the owner and the key. The pointers collected on the way lead into
// the caller's JSON, so a value is only converted once all columns are known to be there.
SyncRow SyncRow::fromJson(int tableIndex, const JsonValue& value,
                          const std::optional<QString>& expectedOwnerId)
{
    const CloudTableSpec& spec = cloudSyncTable(tableIndex);
    if (!value.isObject())
        refuse(kColumnsInvalid, spec.table + QLatin1String(": a row that is not an object"));
    const JsonObject& object = value.toObject();
    const int n = int(spec.columns.size());
    if (object.size() != n)
        refuse(kColumnsInvalid, columnsDetail(spec, object));
    // Rows usually come in contract order: match by position first, by name otherwise.
    std::vector<const JsonValue*> found(std::size_t(n), nullptr);
    int position = 0;
    for (const auto& [name, member] : object) {
        // With contract columns a, b, c and members b, a, c, the first two are looked up by name
        // and c matches by position again, because position advances with every member.
        const int column = position < n && spec.columns.at(position) == name
            ? position
            : spec.columnIndex(name);
        if (column < 0)
            refuse(kColumnsInvalid, columnsDetail(spec, object));
        found[std::size_t(column)] = &member;
        ++position;
    }
    // Keys of an object are distinct, so n distinct known names cover every column.
    std::vector<SyncValue> cells;
    cells.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        cells.push_back(checkedCell(spec, i, *found[std::size_t(i)]));
    checkOwnerAndKey(spec, cells, expectedOwnerId);
    return SyncRow(finishRow(tableIndex, std::move(cells)));
}

// The cells are matched to columns by position alone, so two columns of the same kind given in the
// wrong order go unnoticed here.
SyncRow makeSyncRow(int tableIndex, std::vector<SyncValue> cells)
{
    const CloudTableSpec& spec = cloudSyncTable(tableIndex);
    if (int(cells.size()) != int(spec.columns.size()))
        refuse(kColumnsInvalid, spec.table + QStringLiteral(": a row of %1 cells for %2 contract columns")
                                                 .arg(cells.size())
                                                 .arg(spec.columns.size()));
    for (int i = 0; i < int(cells.size()); ++i)
        checkCell(spec, i, cells[std::size_t(i)]);
    // The owner has to be present, but which account it is goes unchecked; a caller who cares can
    // pass the finished dataset to normalizeSyncTables with the expected owner.
    checkOwnerAndKey(spec, cells, std::nullopt);
    return SyncRow(finishRow(tableIndex, std::move(cells)));
}

int SyncRow::tableIndex() const { return d_->table; }
const CloudTableSpec& SyncRow::spec() const { return cloudSyncTables()[std::size_t(d_->table)]; }
int SyncRow::columnCount() const { return int(d_->cells.size()); }
const SyncValue& SyncRow::at(int column) const { return d_->cells.at(std::size_t(column)); }

const SyncValue& SyncRow::value(QStringView column) const
{
    const int i = spec().columnIndex(column);
    if (i < 0)
        throw ArgumentError("column outside the table's contract: " + column.toString().toStdString());
    return d_->cells[std::size_t(i)];
}

const QString& SyncRow::key() const { return d_->key; }

// An id is returned as bare text, such as a1, while the fallback key is a JSON array such as
// ["a1",3]. The two forms are not interchangeable in a lookup.
const QString& SyncRow::identity() const
{
    const int id = spec().idColumn;
    return id >= 0 ? d_->cells[std::size_t(id)].toText() : d_->key;
}

qint64 SyncRow::canonicalSize() const { return d_->size; }

// The row itself stays as it is. When a key column changes, the new row may belong at another
// place in its table, so a dataset holding it has to go through fromRows and not fromSortedRows.
SyncRow SyncRow::with(int column, SyncValue value) const
{
    const CloudTableSpec& spec = this->spec();
    if (column < 0 || column >= int(d_->cells.size()))
        throw ArgumentError("column outside the table's contract");
    // An equal value already passed the checks, so the copy can share the cells as they are.
    if (d_->cells[std::size_t(column)] == value)
        return *this;
    checkCell(spec, column, value);
    std::vector<SyncValue> cells = d_->cells;
    cells[std::size_t(column)] = std::move(value);
    // The other cells were checked when this row was made, so the owner and key rules run again
    // only when the change touches them.
    if (column == spec.ownerIndex || spec.isKey[std::size_t(column)])
        checkOwnerAndKey(spec, cells, std::nullopt);
    return SyncRow(finishRow(d_->table, std::move(cells)));
}

SyncRow SyncRow::with(QStringView column, SyncValue value) const
{
    const int i = spec().columnIndex(column);
    if (i < 0)
        throw ArgumentError("column outside the table's contract: " + column.toString().toStdString());
    return with(i, std::move(value));
}

JsonObject SyncRow::toJson() const
{
    const CloudTableSpec& spec = this->spec();
    JsonObject object;
    for (std::size_t i = 0; i < d_->cells.size(); ++i)
        object.insert(spec.columns.at(qsizetype(i)), d_->cells[i].toJson());
    return object;
}

// Members go out in contract order without spaces. The prefix has to hold the quoted name and the
// colon, as nothing else is written between the comma and the value.
void SyncRow::appendCanonical(QString& out) const
{
    const CloudTableSpec& spec = this->spec();
    out.append(u'{');
    for (std::size_t i = 0; i < d_->cells.size(); ++i) {
        if (i)
            out.append(u',');
        out.append(spec.memberPrefixes[i]);
        appendValue(out, d_->cells[i]);
    }
    out.append(u'}');
}

QString SyncRow::toText() const
{
    QString out;
    // The size is in UTF-8 bytes, which is never less than the number of UTF-16 units, so the
    // reserve is enough: 任 takes three bytes but one unit.
    out.reserve(qsizetype(d_->size));
    appendCanonical(out);
    return out;
}

bool SyncRow::operator==(const SyncRow& other) const
{
    // Copies that share their data are equal without a look at the cells. The key and the size
    // follow from the cells and need no comparison.
    return d_ == other.d_ || (d_->table == other.d_->table && d_->cells == other.d_->cells);
}

SyncTables::SyncTables()
{
    // One shared instance serves every empty dataset made this way, so two of them also satisfy
    // sharesDataWith.
    static const std::shared_ptr<const Data> empty = [] {
        auto data = std::make_shared<Data>();
        // Two braces and the 16 commas between 17 tables; the loop adds each table's name and
        // brackets.
        qint64 size = 2 + kCloudSyncTableCount - 1;
        for (const auto& spec : cloudSyncTables())
            size += tableOverhead(spec);
        data->size = size;
        return data;
    }();
    d_ = empty;
}

const SyncTableRows& SyncTables::rows(int tableIndex) const
{
    if (tableIndex < 0 || tableIndex >= kCloudSyncTableCount)
        throw ArgumentError("no synchronised table at this position");
    return d_->tables[std::size_t(tableIndex)];
}

const SyncTableRows& SyncTables::rows(const QString& table) const
{
    const int index = cloudSyncTableIndex(table);
    if (index < 0)
        throw ArgumentError("not a synchronised table: " + table.toStdString());
    return d_->tables[std::size_t(index)];
}

qsizetype SyncTables::recordCount() const { return d_->count; }
qint64 SyncTables::canonicalSize() const { return d_->size; }

// Empty tables are kept as empty arrays, because normalizeSyncTables refuses a dataset that lacks
// one of the tables.
JsonValue SyncTables::toJson() const
{
    JsonObject object;
    for (const auto& spec : cloudSyncTables()) {
        JsonArray rows;
        rows.reserve(d_->tables[std::size_t(spec.index)].size());
        for (const SyncRow& row : d_->tables[std::size_t(spec.index)])
            rows.push_back(JsonValue(row.toJson()));
        object.insert(spec.table, JsonValue(std::move(rows)));
    }
    return JsonValue(std::move(object));
}

// Neither order nor uniqueness is tested here. Rows out of order would give a text that differs
// from the canonical one, and the position-wise comparisons of datasets would then fail on equal
// content.
SyncTables SyncTables::fromSortedRows(MutableSyncTables tables)
{
    // Held by a unique_ptr so that the finished data can be handed to either kind of release at
    // the end.
    auto data = std::make_unique<Data>();
    qint64 size = 2 + kCloudSyncTableCount - 1;
    qsizetype count = 0;
    for (const auto& spec : cloudSyncTables()) {
        SyncTableRows& rows = tables.tables[std::size_t(spec.index)];
        count += qsizetype(rows.size());
        if (count > kSyncRowLimit)
            refuse(kTooManyRows, tooManyRowsDetail(spec));
        size += tableOverhead(spec);
        // Commas between rows: three rows add 2. Without the test an empty table would take one
        // byte off the total.
        if (!rows.empty())
            size += qint64(rows.size()) - 1;
        for (const SyncRow& row : rows)
            size += row.canonicalSize();
        // The rows move only after their sizes are summed; afterwards the argument's vector is no
        // longer used.
        data->tables[std::size_t(spec.index)] = std::move(rows);
    }
    // Exactly kSyncByteLimit bytes are still accepted.
    if (size > kSyncByteLimit)
        refuse(kTooLarge, QStringLiteral("a canonical text of %1 bytes, over %2").arg(size).arg(kSyncByteLimit));
    data->count = count;
    data->size = size;
    // A dataset of a whole space is freed off the window's thread; small ones (a merge group's
    // part) where they go.
    if (count >= kReleasedOffUiThreadRows)
        return SyncTables(releasedOffUiThread(std::move(data)));
    return SyncTables(std::shared_ptr<const Data>(std::move(data)));
}

// The row count is tested before each sort, so a table that passes the limit is refused without
// being sorted.
SyncTables SyncTables::fromRows(MutableSyncTables tables)
{
    qsizetype count = 0;
    for (const auto& spec : cloudSyncTables()) {
        SyncTableRows& rows = tables.rows(spec.index);
        count += qsizetype(rows.size());
        if (count > kSyncRowLimit)
            refuse(kTooManyRows, tooManyRowsDetail(spec));
        // Keys compare as text, not as numbers: ["r",10] comes before ["r",9].
        std::sort(rows.begin(), rows.end(), [](const SyncRow& a, const SyncRow& b) {
            return utf16Less(a.key(), b.key());
        });
        // Sorting has put equal keys side by side, so comparing neighbours finds every duplicate.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            if (rows[i - 1].key() == rows[i].key())
                refuse(kDuplicateKey, duplicateKeyDetail(spec));
        }
    }
    return fromSortedRows(std::move(tables));
}

SyncTables normalizeSyncTables(const JsonValue& value, const std::optional<QString>& expectedOwnerId)
{
    if (!value.isObject())
        refuse(kTablesInvalid, QStringLiteral("the dataset is not an object"));
    const JsonObject& object = value.toObject();
    // The count and the presence test below work together: with exactly as many members as tables
    // and every table present, no foreign member can be left over.
    if (object.size() != kCloudSyncTableCount)
        refuse(kTablesInvalid, tablesDetail(object));
    for (const auto& spec : cloudSyncTables()) {
        if (!object.contains(spec.table))
            refuse(kTablesInvalid, tablesDetail(object));
    }
    MutableSyncTables tables;
    qsizetype total = 0;
    for (const auto& spec : cloudSyncTables()) {
        // Cannot be null, as the loop above found every table.
        const JsonValue* entry = object.find(spec.table);
        if (!entry->isArray())
            refuse(kTableNotList, spec.table + QLatin1String(": not a list of rows"));
        const JsonArray& list = entry->toArray();
        // Adds the length of the list before any of its rows is read, so an oversized list is
        // refused without building rows.
        total += qsizetype(list.size());
        if (total > kSyncRowLimit)
            refuse(kTooManyRows, tooManyRowsDetail(spec));
        SyncTableRows& rows = tables.rows(spec.index);
        rows.reserve(list.size());
        // Catches a duplicate while reading, before later rows and tables are looked at, so a
        // repeated key in the first table is reported ahead of a bad cell in the second. fromRows
        // tests again for callers that come to it directly.
        QSet<QString> keys;
        keys.reserve(qsizetype(list.size()));
        for (const JsonValue& element : list) {
            SyncRow row = SyncRow::fromJson(spec.index, element, expectedOwnerId);
            if (keys.contains(row.key()))
                refuse(kDuplicateKey, duplicateKeyDetail(spec));
            keys.insert(row.key());
            rows.push_back(std::move(row));
        }
    }
    return SyncTables::fromRows(std::move(tables));
}

// The result shares its data with the argument. Without an expected owner nothing is looked at.
SyncTables normalizeSyncTables(const SyncTables& tables, const std::optional<QString>& expectedOwnerId)
{
    if (expectedOwnerId) {
        for (const auto& spec : cloudSyncTables()) {
            // Without this, at would be given a negative column and throw. For the others toText
            // cannot fail, since a row is not created without a text owner.
            if (!spec.hasOwner())
                continue;
            for (const SyncRow& row : tables.rows(spec.index)) {
                if (row.at(spec.ownerIndex).toText() != *expectedOwnerId)
                    refuseCell(kOwnerMismatch, spec, spec.ownerIndex, "another account's row");
            }
        }
    }
    return tables;
}

// For a row of another table, the key columns of spec are looked up in it by name, and a column it
// lacks raises ArgumentError. The text must keep the format of keyOf, or such keys would never
// match stored ones.
QString syncRowKey(const CloudTableSpec& spec, const SyncRow& row)
{
    if (row.tableIndex() == spec.index)
        return row.key();
    std::vector<SyncValue> cells;
    for (int column : spec.keyIndexes)
        cells.push_back(row.value(spec.columns.at(column)));
    QString key;
    key.append(u'[');
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i)
            key.append(u',');
        appendValue(key, cells[i]);
    }
    key.append(u']');
    return key;
}

QString encodeSyncTables(const SyncTables& tables)
{
    QString out;
    out.reserve(qsizetype(tables.canonicalSize()));
    out.append(u'{');
    for (const auto& spec : cloudSyncTables()) {
        // The first table has index 0 and takes no comma before it.
        if (spec.index)
            out.append(u',');
        // Table names are written without escaping, and tableOverhead counts them the same way.
        out.append(u'"');
        out.append(spec.table);
        out.append(QLatin1String("\":["));
        bool first = true;
        for (const SyncRow& row : tables.rows(spec.index)) {
            if (!first)
                out.append(u',');
            first = false;
            row.appendCanonical(out);
        }
        out.append(u']');
    }
    out.append(u'}');
    return out;
}

// The JSON is fully normalised first, so this overload can refuse its input. No owner is expected.
QString encodeSyncTables(const JsonValue& value) { return encodeSyncTables(normalizeSyncTables(value)); }

QByteArray encodeSyncTablesUtf8(const SyncTables& tables)
{
    // The contract's column names as the writer takes its keys.
    static const std::array<std::vector<QByteArray>, kCloudSyncTableCount> names = [] {
        std::array<std::vector<QByteArray>, kCloudSyncTableCount> result;
        for (const auto& spec : cloudSyncTables()) {
            for (const QString& column : spec.columns)
                result[std::size_t(spec.index)].push_back(column.toLatin1());
        }
        return result;
    }();
    QByteArray out;
    out.reserve(qsizetype(tables.canonicalSize()));
    // The sink appends to out by reference, so out is declared first and outlives the writer.
    JsonUtf8Writer writer([&out](QByteArrayView piece) { out.append(piece); });
    writer.punctuation('{');
    for (const auto& spec : cloudSyncTables()) {
        if (spec.index)
            writer.punctuation(',');
        writer.value(JsonValue(spec.table));
        writer.punctuation(':');
        writer.punctuation('[');
        const std::vector<QByteArray>& columns = names[std::size_t(spec.index)];
        bool first = true;
        for (const SyncRow& row : tables.rows(spec.index)) {
            if (!first)
                writer.punctuation(',');
            first = false;
            writer.beginRow();
            // Cells and names both stand in contract order, so one index serves both.
            for (int i = 0; i < row.columnCount(); ++i) {
                const QLatin1StringView key(columns[std::size_t(i)]);
                const SyncValue& cell = row.at(i);
                switch (cell.kind()) {
                case SyncValue::Kind::Null:
                    writer.nullColumn(key);
                    break;
                case SyncValue::Kind::Integer:
                    writer.integerColumn(key, cell.toInteger());
                    break;
                case SyncValue::Kind::Text:
                    writer.textColumn(key, cell.toText());
                    break;
                }
            }
            writer.endRow();
        }
        writer.punctuation(']');
    }
    writer.punctuation('}');
    writer.finish();
    return out;
}

bool sameSyncTables(const SyncTables& a, const SyncTables& b)
{
    // The canonical text is a one-to-one image of the cells, so comparing cells is comparing texts.
    if (a.sharesDataWith(b))
        return true;
    for (int t = 0; t < kCloudSyncTableCount; ++t) {
        // Compares sizes, then rows in order. Rows sharing their cells are equal at once, which
        // makes datasets with mostly common rows cheap to compare.
        if (a.rows(t) != b.rows(t))
            return false;
    }
    return true;
}

qsizetype syncRecordCount(const SyncTables& tables) { return tables.recordCount(); }

namespace sync_internal {

// A key whose required column is null is left out, so a position in the list does not tell which
// key it came from: if the first of two is skipped, the second stands at 0. Nulls in other columns
// are written as null and take part in the key.
QStringList naturalKeys(int tableIndex, const SyncRow& row)
{
    QStringList keys;
    for (const CloudNaturalKey& key : cloudNaturalKeyColumns(tableIndex)) {
        if (key.requiredColumn >= 0 && row.at(key.requiredColumn).isNull())
            continue;
        QString text;
        text.append(u'[');
        for (std::size_t i = 0; i < key.columns.size(); ++i) {
            if (i)
                text.append(u',');
            appendValue(text, row.at(key.columns[i]));
        }
        text.append(u']');
        keys.append(text);
    }
    return keys;
}

QStringList naturalKeys(const QString& table, const SyncRow& row)
{
    const int index = cloudSyncTableIndex(table);
    if (index < 0)
        throw ArgumentError("not a synchronised table: " + table.toStdString());
    return naturalKeys(index, row);
}

SyncIndex index(const SyncTables& tables)
{
    SyncIndex result;
    for (int t = 0; t < kCloudSyncTableCount; ++t) {
        const SyncTableRows& rows = tables.rows(t);
        SyncTableIndex& map = result[std::size_t(t)];
        map.reserve(qsizetype(rows.size()));
        // Filed under identity, not key. QHash::insert replaces an entry with the same identity,
        // so of two such rows the later one would remain. The stored copies share their cells with
        // the dataset.
        for (const SyncRow& row : rows)
            map.insert(row.identity(), row);
    }
    return result;
}

MutableSyncTables emptyMutable() { return MutableSyncTables(); }

JsonValue semanticValue(const JsonValue& value)
{
    if (value.isObject()) {
        std::vector<std::pair<QString, JsonValue>> members;
        for (const auto& [key, member] : value.toObject()) {
            if (key == u"revision" || key == u"updated_at")
                continue;
            members.emplace_back(key, semanticValue(member));
        }
        // Sorting removes differences in member order: {"b":1,"revision":4,"a":2} becomes
        // {"a":2,"b":1}.
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return utf16Less(a.first, b.first); });
        JsonObject object;
        for (auto& [key, member] : members)
            object.insert(key, member);
        return JsonValue(std::move(object));
    }
    // Elements keep their order, so two arrays with the same elements in another order stay
    // different.
    if (value.isArray()) {
        JsonArray elements;
        for (const JsonValue& element : value.toArray())
            elements.push_back(semanticValue(element));
        return JsonValue(std::move(elements));
    }
    return value;
}

// Rows of different tables have no common column positions, so they are compared by name through
// semanticValue. Within one table the cells are compared directly, which avoids building JSON.
bool sameRow(const SyncRow& a, const SyncRow& b)
{
    if (a.tableIndex() != b.tableIndex())
        return semanticValue(JsonValue(a.toJson())) == semanticValue(JsonValue(b.toJson()));
    const CloudTableSpec& spec = a.spec();
    for (int i = 0; i < a.columnCount(); ++i) {
        if (i == spec.revisionColumn || i == spec.updatedAtColumn)
            continue;
        if (a.at(i) != b.at(i))
            return false;
    }
    return true;
}

// Ignores revisions and update times, unlike sameSyncTables: a row that went only from revision 4
// to 5 is the same here and different there.
bool sameTables(const SyncTables& a, const SyncTables& b)
{
    if (a.sharesDataWith(b))
        return true;
    for (int t = 0; t < kCloudSyncTableCount; ++t) {
        const SyncTableRows& left = a.rows(t);
        const SyncTableRows& right = b.rows(t);
        if (left.size() != right.size())
            return false;
        // Pairing by position works because both sides are sorted by key. A replaced key shows up
        // as a difference at some position even when the row counts agree.
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (!sameRow(left[i], right[i]))
                return false;
        }
    }
    return true;
}

} // namespace sync_internal

} // namespace velorin
