#pragma once

#include "platform/row_map.h"

#include <QString>
#include <QVariant>

#include <optional>

// Typed reads of row-map values for the records' fromMap. A missing key or a value of the wrong
// type throws FormatError (an internal failure that the calling load reports in its own words).
namespace velorin {
class Statement;
}

namespace velorin::fields {

// Instants are ms since the Unix epoch within ±8,640,000,000,000,000 (the date-time range).
inline constexpr qint64 kInstantLimit = 8'640'000'000'000'000LL;

enum class Key { required, mayBeAbsent };

bool isInteger(const QVariant& value);
bool isText(const QVariant& value);

QString text(const RowMap& row, const char* key);
std::optional<QString> optionalText(const RowMap& row, const char* key, Key presence = Key::required);
qint64 integer(const RowMap& row, const char* key);
std::optional<qint64> optionalInteger(const RowMap& row, const char* key, Key presence = Key::required);
qint64 instant(const RowMap& row, const char* key);
std::optional<qint64> optionalInstant(const RowMap& row, const char* key, Key presence = Key::required);

// The same reads from the current row of a statement, by column, with the same refusals: a record
// read straight from its query makes no row map.
QString text(const Statement& row, const char* key);
std::optional<QString> optionalText(const Statement& row, const char* key, Key presence = Key::required);
qint64 integer(const Statement& row, const char* key);
std::optional<qint64> optionalInteger(const Statement& row, const char* key, Key presence = Key::required);
qint64 instant(const Statement& row, const char* key);
std::optional<qint64> optionalInstant(const Statement& row, const char* key, Key presence = Key::required);

// Row values of optional fields: none becomes SQL NULL.
inline QVariant nullable(const std::optional<QString>& value)
{
    return value ? QVariant(*value) : QVariant();
}
inline QVariant nullable(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : QVariant();
}

// The FormatError of a value that does not fit its field.
[[noreturn]] void invalidField(const char* key);

} // namespace velorin::fields
