#pragma once

#include "support/printers.h"

// Helpers of the business-schema tests: catalogue and content snapshots of a database file.

#include "platform/sqlite.h"

#include <QFile>
#include <QMap>
#include <QStringList>

#include <ostream>


namespace velorin::test {

// The catalogue text of every schema object, as the backup compares it (root pages left out).
inline QStringList catalogue(const SqlExecutor& db)
{
    QStringList lines;
    for (const RowMap& row : db.query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"))
        lines << row.value("type").toString() + " " + row.value("name").toString() + " on "
                     + row.value("tbl_name").toString() + ": " + row.value("sql").toString();
    return lines;
}

// Names of the schema objects of one type ("table", "index", "trigger"), SQLite's own left out.
inline QStringList objectNames(const SqlExecutor& db, const QString& type)
{
    QStringList names;
    for (const RowMap& row :
         db.query("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                  "ORDER BY name",
                  {type}))
        names << row.value("name").toString();
    return names;
}

inline QStringList columnNames(const SqlExecutor& db, const QString& table)
{
    QStringList names;
    for (const RowMap& row : db.query("SELECT name FROM pragma_table_info(?1) ORDER BY cid", {table}))
        names << row.value("name").toString();
    return names;
}

inline QString valueText(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("NULL");
    return QString::fromLatin1(value.typeName()) + QLatin1Char(':') + value.toString();
}

// The rows of a table restricted to the given columns, each as one text, sorted (a rebuilt table
// need not keep its row order).
inline QStringList tableRows(const SqlExecutor& db, const QString& table, const QStringList& columns)
{
    QStringList rows;
    // Names come from the file's own catalogue, never from outside input.
    for (const RowMap& row : db.query("SELECT * FROM \"" + table + "\"")) {
        QStringList values;
        for (const QString& column : columns)
            values << column + "=" + valueText(row.value(column));
        rows << values.join(QLatin1Char('|'));
    }
    rows.sort();
    return rows;
}

// Every business table of the file with its rows over its current columns.
inline QMap<QString, QStringList> contents(const SqlExecutor& db)
{
    QMap<QString, QStringList> result;
    for (const QString& table : objectNames(db, QStringLiteral("table")))
        result.insert(table, tableRows(db, table, columnNames(db, table)));
    return result;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace velorin::test
