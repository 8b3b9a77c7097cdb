#include "data/write_versioned.h"

#include "models/common/row_fields.h"
#include "platform/errors.h"
#include "platform/sqlite.h"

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

// UPDATE of every column of the map on the row with its id and the revision one lower.
int updateFromPrevious(Transaction& transaction, const QString& table, const RowMap& row,
                       const char* deletedClause)
{
    const qint64 revision = fields::integer(row, "revision");
    QStringList assignments;
    QVariantList values;
    values.reserve(row.size() + 2);
    for (const auto& [column, value] : row) {
        assignments.append(quoted(column) + QStringLiteral("=?"));
        values.append(value);
    }
    values.append(row.value(QStringLiteral("id")));
    values.append(revision - 1);
    return transaction.executeCached(QStringLiteral("UPDATE ") + quoted(table) + QStringLiteral(" SET ")
                                   + assignments.join(u',')
                                   + QStringLiteral(" WHERE id=? AND revision=? AND ")
                                   + QLatin1String(deletedClause),
                               values);
}

} // namespace

int restoreVersioned(Transaction& transaction, const QString& table, const RowMap& row)
{
    checkNames(table, row);
    return updateFromPrevious(transaction, table, row, "deleted_at IS NOT NULL");
}

void writeVersioned(Transaction& transaction, const QString& table, const RowMap& row)
{
    checkNames(table, row);
    const qint64 revision = fields::integer(row, "revision");

    QVariantList values;
    values.reserve(row.size());
    if (revision == 1) {
        QStringList columns;
        QStringList marks;
        for (const auto& [column, value] : row) {
            columns.append(quoted(column));
            marks.append(QStringLiteral("?"));
            values.append(value);
        }
        transaction.executeCached(QStringLiteral("INSERT INTO ") + quoted(table) + QStringLiteral(" (")
                                + columns.join(u',') + QStringLiteral(") VALUES (")
                                + marks.join(u',') + u')',
                            values);
        return;
    }

    const int changed = updateFromPrevious(transaction, table, row, "deleted_at IS NULL");
    if (changed != 1)
        throw StateError(QStringLiteral("记录已变化，请重新打开后重试。"));
}

} // namespace velorin
