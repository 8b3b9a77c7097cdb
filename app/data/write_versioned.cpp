#include "data/write_versioned.h"

#include "models/common/row_fields.h"
#include "platform/errors.h"
#include "platform/sqlite.h"

#include <QHash>

namespace velorin {

namespace {

// Identifiers come from our own constants; quoting keeps them from being read as keywords.
QString quoted(const QString& identifier)
{
    QString text = identifier;
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

bool isPlainIdentifier(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
              || u == u'_'))
            return false;
    }
    return true;
}

void checkNames(const QString& table, const RowMap& row)
{
    if (!isPlainIdentifier(table))
        throw ArgumentError("writeVersioned: table name is not an identifier");
    for (const auto& [column, value] : row) {
        Q_UNUSED(value);
        if (!isPlainIdentifier(column))
            throw ArgumentError("writeVersioned: column name is not an identifier");
    }
}

// The statements of one table and one list of columns. A writer sends the same columns row
// after row; building and checking the text again for each row cost more than running it.
struct WriteStatements {
    QStringList columns;
    QString insert;
    QString updateLive;    // the live row one revision lower
    QString updateDeleted; // the soft-deleted row one revision lower
};

bool sameColumns(const QStringList& columns, const RowMap& row)
{
    if (columns.size() != row.size())
        return false;
    auto column = columns.cbegin();
    for (const auto& entry : row) {
        if (*column++ != entry.first)
            return false;
    }
    return true;
}

WriteStatements buildStatements(const QString& table, const RowMap& row)
{
    checkNames(table, row);
    WriteStatements built;
    QStringList quotedColumns;
    QStringList marks;
    QStringList assignments;
    for (const auto& [column, value] : row) {
        Q_UNUSED(value);
        built.columns.append(column);
        quotedColumns.append(quoted(column));
        marks.append(QStringLiteral("?"));
        assignments.append(quoted(column) + QStringLiteral("=?"));
    }
    built.insert = QStringLiteral("INSERT INTO ") + quoted(table) + QStringLiteral(" (") + quotedColumns.join(u',')
                   + QStringLiteral(") VALUES (") + marks.join(u',') + u')';
    const QString update = QStringLiteral("UPDATE ") + quoted(table) + QStringLiteral(" SET ") + assignments.join(u',')
                           + QStringLiteral(" WHERE id=? AND revision=? AND ");
    built.updateLive = update + QStringLiteral("deleted_at IS NULL");
    built.updateDeleted = update + QStringLiteral("deleted_at IS NOT NULL");
    return built;
}

// Kept per thread: connections are used on one thread, and the texts hold no connection state.
const WriteStatements& statementsFor(const QString& table, const RowMap& row)
{
    thread_local QHash<QString, WriteStatements> known;
    auto found = known.find(table);
    if (found == known.end() || !sameColumns(found->columns, row))
        found = known.insert(table, buildStatements(table, row));
    return *found;
}

QVariantList valuesOf(const RowMap& row, qsizetype extra)
{
    QVariantList values;
    values.reserve(row.size() + extra);
    for (const auto& entry : row)
        values.append(entry.second);
    return values;
}

// UPDATE of every column of the map on the row with its id and the revision one lower.
int updateFromPrevious(Transaction& transaction, const QString& sql, const RowMap& row)
{
    const qint64 revision = fields::integer(row, "revision");
    QVariantList values = valuesOf(row, 2);
    values.append(row.value(QStringLiteral("id")));
    values.append(revision - 1);
    return transaction.executeCached(sql, values);
}

} // namespace

int restoreVersioned(Transaction& transaction, const QString& table, const RowMap& row)
{
    return updateFromPrevious(transaction, statementsFor(table, row).updateDeleted, row);
}

void writeVersioned(Transaction& transaction, const QString& table, const RowMap& row)
{
    const WriteStatements& statements = statementsFor(table, row);
    if (fields::integer(row, "revision") == 1) {
        transaction.executeCached(statements.insert, valuesOf(row, 0));
        return;
    }
    if (updateFromPrevious(transaction, statements.updateLive, row) != 1)
        throw StateError(QStringLiteral("记录已变化，请重新打开后重试。"));
}

} // namespace velorin
