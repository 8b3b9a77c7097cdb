#pragma once

#include "platform/row_map.h"
#include "platform/sqlite.h"

#include <QStringList>

#include <utility>

namespace velorin::test {

// Hands a row to read(const Statement&) the way a query hands it to a record that reads by
// column: stored in an in-memory table without declared types (every value kept as it is given)
// and selected, its columns in the row's order. What read returns is returned.
template <typename Read>
auto readByColumn(const RowMap& row, Read&& read)
{
    Database db = Database::open(QStringLiteral(":memory:"));
    QStringList columns;
    QStringList marks;
    QVariantList values;
    for (const auto& [column, value] : row) {
        columns << QLatin1Char('"') + column + QLatin1Char('"');
        marks << QStringLiteral("?");
        values << value;
    }
    db.exec(QStringLiteral("CREATE TABLE record (") + columns.join(QStringLiteral(", ")) + QLatin1Char(')'));
    db.execute(QStringLiteral("INSERT INTO record VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
               values);
    Statement query = db.prepare(QStringLiteral("SELECT * FROM record"));
    query.step();
    return std::forward<Read>(read)(query);
}

} // namespace velorin::test
