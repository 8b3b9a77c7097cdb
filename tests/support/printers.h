/*
 * Overloads that GoogleTest picks up by argument type when an assertion fails. Lists and rows
 * build on the same text forms, so quotes and brackets show where each value starts and ends, even
 * an empty one.
 */
#pragma once

// Readable failure output for Qt values in GoogleTest assertions.

#include "platform/row_map.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[';
    for (qsizetype i = 0; i < list.size(); ++i)
        *out << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
    *out << ']';
}

inline void PrintTo(const QVariant& value, std::ostream* out)
{
    // An invalid variant prints NULL, so it stays distinct from an empty string, which prints as
    // QString().
    if (!value.isValid())
        *out << "NULL";
    else
        *out << value.typeName() << '(' << value.toString().toStdString() << ')';
}

namespace velorin {
inline void PrintTo(const RowMap& row, std::ostream* out)
{
    *out << '{';
    bool first = true;
    for (const auto& [key, value] : row) {
        *out << (first ? "" : ", ") << key.toStdString() << ": ";
        ::PrintTo(value, out);
        first = false;
    }
    *out << '}';
}
} // namespace velorin
