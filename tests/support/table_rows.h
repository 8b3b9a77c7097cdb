#pragma once

#include "platform/row_map.h"
#include "platform/sqlite.h"

#include <QString>
#include <QStringList>

#include <initializer_list>

namespace velorin::test {

// Every row of the tables, one line per row in key order, so that a test can show that a refused
// write changed nothing.
inline QString tableRows(Database& db, std::initializer_list<const char*> tables)
{
    QString text;
    for (const char* table : tables) {
        for (const RowMap& row : db.query(QStringLiteral("SELECT * FROM ") + QLatin1String(table)
                                          + QStringLiteral(" ORDER BY 1, 2"))) {
            text += QLatin1String(table) + u':';
            for (const auto& [key, value] : row)
                text += key + u'=' + value.toString() + u';';
            text += u'\n';
        }
    }
    return text;
}

// Inserts a seed row as it is, whatever its revision; the table name is the test's own constant.
inline void insertRow(Database& db, const QString& table, const RowMap& row)
{
    QStringList columns;
    QStringList marks;
    QVariantList values;
    for (const auto& [column, value] : row) {
        columns.append(column);
        marks.append(QStringLiteral("?"));
        values.append(value);
    }
    db.execute(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(u',')
                   + QStringLiteral(") VALUES (") + marks.join(u',') + u')',
               values);
}

} // namespace velorin::test
