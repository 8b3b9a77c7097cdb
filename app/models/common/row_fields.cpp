/*
 * Reads typed values from a row map or from the current row of a statement and throws FormatError
 * where one does not fit. The readers find the field, check its type and then convert, because a
 * bare conversion would quietly turn wrong text into 0. Map reads go through present or
 * presentOrNull, statement reads through columnOfKind, and instants add a range check to the
 * integer reads. Absence and null are separate questions: Key decides about absence, while the
 * optional readers accept null under either Key.
 */
#include "models/common/row_fields.h"

#include "platform/errors.h"
#include "platform/sqlite.h"

namespace velorin::fields {

// Never returns, so the code after a failed check may use the value without an else branch.
void invalidField(const char* key)
{
    throw FormatError(QStringLiteral("记录字段 %1 缺失或格式无效。").arg(QLatin1String(key)));
}

bool isInteger(const QVariant& value)
{
    // The listed types all fit into qint64. Unsigned 64-bit values, bool and double fall to the
    // default and are refused.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

namespace {

// Checks presence only. An invalid variant passes here and is refused by the caller's type test.
const QVariant* present(const RowMap& row, const char* key)
{
    const QVariant* value = row.find(QLatin1StringView(key));
    if (!value)
        invalidField(key);
    return value;
}

// Null comes as an invalid variant, which nullable() produces, or as one holding nullptr. An empty
// string is text, not null.
bool isNull(const QVariant& value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

// The value of an optional field, or null when it is absent (where allowed) or null.
const QVariant* presentOrNull(const RowMap& row, const char* key, Key presence)
{
    const QVariant* value = row.find(QLatin1StringView(key));
    if (!value) {
        if (presence == Key::mayBeAbsent)
            return nullptr;
        invalidField(key);
    }
    if (isNull(*value))
        return nullptr;
    return value;
}

qint64 checkedInstant(qint64 value, const char* key)
{
    // Both ends belong to the range: 8,640,000,000,000,000 passes, one millisecond more throws.
    if (value < -kInstantLimit || value > kInstantLimit)
        invalidField(key);
    return value;
}

std::optional<qint64> checkedInstant(const std::optional<qint64>& value, const char* key)
{
    // Called for its exception alone; none passes through unchecked.
    if (value)
        checkedInstant(*value, key);
    return value;
}

} // namespace

QString text(const RowMap& row, const char* key)
{
    const QVariant* value = present(row, key);
    if (!isText(*value))
        invalidField(key);
    return value->toString();
}

std::optional<QString> optionalText(const RowMap& row, const char* key, Key presence)
{
    const QVariant* value = presentOrNull(row, key, presence);
    if (!value)
        return std::nullopt;
    if (!isText(*value))
        invalidField(key);
    return value->toString();
}

qint64 integer(const RowMap& row, const char* key)
{
    const QVariant* value = present(row, key);
    if (!isInteger(*value))
        invalidField(key);
    return value->toLongLong();
}

std::optional<qint64> optionalInteger(const RowMap& row, const char* key, Key presence)
{
    const QVariant* value = presentOrNull(row, key, presence);
    if (!value)
        return std::nullopt;
    if (!isInteger(*value))
        invalidField(key);
    return value->toLongLong();
}

// The integer read comes first, so a wrong type is refused before the range is looked at.
qint64 instant(const RowMap& row, const char* key) { return checkedInstant(integer(row, key), key); }

std::optional<qint64> optionalInstant(const RowMap& row, const char* key, Key presence)
{
    return checkedInstant(optionalInteger(row, key, presence), key);
}

namespace {

// The column of a present field of the statement's row holding a value of that kind, or -1 for an
// absent (where allowed) or null one. The kind is asked once: every field of every row comes here.
int columnOfKind(const Statement& row, const char* key, Key presence, bool nullAllowed, Statement::Kind kind)
{
    const int column = row.columnIndex(QLatin1StringView(key));
    if (column < 0) {
        if (presence == Key::mayBeAbsent)
            return -1;
        invalidField(key);
    }
    // The kind must be asked before the value is read, because SQLite converts on reading and
    // would hand out the text "12" as the number 12.
    const Statement::Kind found = row.columnKind(column);
    if (found == Statement::Kind::null) {
        // A null is refused for plain fields and becomes -1 for optional ones, even with
        // Key::required: that demands the column in the query, not a value in it.
        if (!nullAllowed)
            invalidField(key);
        return -1;
    }
    if (found != kind)
        invalidField(key);
    return column;
}

} // namespace

QString text(const Statement& row, const char* key)
{
    // With a required key and no null allowed, columnOfKind returns a real column or throws, so -1
    // cannot reach columnText.
    return row.columnText(columnOfKind(row, key, Key::required, false, Statement::Kind::text));
}

std::optional<QString> optionalText(const Statement& row, const char* key, Key presence)
{
    const int column = columnOfKind(row, key, presence, true, Statement::Kind::text);
    // Here -1 does occur and stands for none; it must not be passed on as a column.
    return column < 0 ? std::nullopt : std::optional<QString>(row.columnText(column));
}

qint64 integer(const Statement& row, const char* key)
{
    return row.columnInteger(columnOfKind(row, key, Key::required, false, Statement::Kind::integer));
}

std::optional<qint64> optionalInteger(const Statement& row, const char* key, Key presence)
{
    const int column = columnOfKind(row, key, presence, true, Statement::Kind::integer);
    return column < 0 ? std::nullopt : std::optional<qint64>(row.columnInteger(column));
}

qint64 instant(const Statement& row, const char* key) { return checkedInstant(integer(row, key), key); }

std::optional<qint64> optionalInstant(const Statement& row, const char* key, Key presence)
{
    return checkedInstant(optionalInteger(row, key, presence), key);
}

} // namespace velorin::fields
