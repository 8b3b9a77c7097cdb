// The sync contract is held three times: the client's (app/models/sync/cloud_sync_tables.cpp), the
// space database's tables (the migration chain) and the backend's velorin.sync_columns() (the
// newest definition in backend/migrations/). These tests fail naming the table, the column and the
// places to change when any two differ.

#include "sync_builders.h"

#include "data/space_database.h"
#include "platform/sqlite.h"
#include "support/local_backend.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// Used only to word the failure messages, so that they point at the place to edit.
const QString kClientContract = QStringLiteral("the client's contract (app/models/sync/cloud_sync_tables.cpp)");

// One column of the contract, as velorin.sync_columns() lists it.
struct TiedColumn {
    // Table and column positions both count from 1.
    int tablePosition = 0;
    QString table;
    bool owned = false;
    int columnPosition = 0;
    QString column;
    bool integer = false;
    bool nullable = false;
    bool key = false;

    // Also serves as the lookup key into the installed backend's columns, so it must keep the form
    // table.column.
    QString name() const { return table + u'.' + column; }
    QString flags() const
    {
        // Each arg() fills the lowest marker still open, so the calls must stay in the order of
        // the markers. A key column might read "table 3, owned column 1, text, not null, key"; for
        // other columns the last marker becomes empty.
        return QStringLiteral("table %1, %2 column %3, %4, %5%6")
            .arg(tablePosition)
            .arg(owned ? QStringLiteral("owned") : QStringLiteral("not owned"))
            .arg(columnPosition)
            .arg(integer ? QStringLiteral("integer") : QStringLiteral("text"))
            .arg(nullable ? QStringLiteral("nullable") : QStringLiteral("not null"))
            .arg(key ? QStringLiteral(", key") : QString());
    }
    // Compares all fields, positions included, so a column that merely moved counts as a
    // difference. A field added to the struct joins the comparison at once and has to be filled by
    // all the places that build a TiedColumn.
    bool operator==(const TiedColumn&) const = default;
};

std::vector<TiedColumn> clientColumns()
{
    std::vector<TiedColumn> columns;
    for (const CloudTableSpec& spec : cloudSyncTables()) {
        // The integer, nullable and isKey lists run parallel to columns and share its index. Table
        // and column indexes start at 0 in the client, hence the + 1 on both.
        for (int i = 0; i < int(spec.columns.size()); ++i)
            columns.push_back({spec.index + 1, spec.table, spec.hasOwner(), i + 1, spec.columns.at(i),
                               bool(spec.integer[std::size_t(i)]), bool(spec.nullable[std::size_t(i)]),
                               bool(spec.isKey[std::size_t(i)])});
    }
    return columns;
}

// The newest definition of velorin.sync_columns() in the backend's migrations: the file that
// holds it and its rows, or why it cannot be read.
struct BackendDefinition {
    QString file;
    std::vector<TiedColumn> columns;
    QString problem;
};

// Finds the definition by reading the SQL text, without a database. It goes through the migrations
// in name order, keeps the body of the last definition, and then splits that body into rows. On
// failure problem holds the rest of a sentence about the function, so callers should look at it
// before they trust columns.
BackendDefinition newestBackendDefinition()
{
    const QDir folder(QStringLiteral(VELORIN_SOURCE_ROOT "/backend/migrations"));
    // Sorting by name stands for the order in which the migrations apply, so a new file must sort
    // after the older ones to count as the newest. A folder that does not exist gives an empty
    // list and ends in the "no migration defines" answer.
    const QStringList files = folder.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    // Matches CREATE FUNCTION with or without OR REPLACE, in any case and spacing. A mere call of
    // the function or a DROP does not match.
    static const QRegularExpression header(
        QStringLiteral("CREATE\\s+(?:OR\\s+REPLACE\\s+)?FUNCTION\\s+velorin\\.sync_columns\\s*\\(\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression comment(QStringLiteral("--[^\\n]*"));
    BackendDefinition definition;
    QString body;
    for (const QString& name : files) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {name, {}, QStringLiteral("cannot be read")};
        QString text = QString::fromUtf8(file.readAll());
        // Comments go first, so that a definition that is commented out is not taken for a real
        // one and remarks between the rows do not disturb the check of the remainder.
        text.remove(comment);
        // The last definition of a file replaces the earlier ones, as a later file does.
        QRegularExpressionMatchIterator matches = header.globalMatch(text);
        QRegularExpressionMatch last;
        while (matches.hasNext())
            last = matches.next();
        if (!last.hasMatch())
            continue;
        // Captures the opening tag, such as $$ or $body$, because the body ends at the next
        // occurrence of that same tag. The search starts behind the last header, so the body of an
        // earlier function cannot be picked up.
        static const QRegularExpression quote(QStringLiteral("\\bAS\\s+(\\$[A-Za-z_]*\\$)"));
        const QRegularExpressionMatch opening = quote.match(text, last.capturedEnd());
        const qsizetype end = opening.hasMatch() ? text.indexOf(opening.captured(1), opening.capturedEnd()) : -1;
        if (end < 0)
            return {name, {}, QStringLiteral("has no body in dollar quotes")};
        // Overwritten by every later file that defines the function, so after the loop both values
        // belong to the newest one.
        definition.file = name;
        body = text.mid(opening.capturedEnd(), end - opening.capturedEnd());
    }
    if (definition.file.isEmpty())
        return {QString(), {}, QStringLiteral("no migration defines velorin.sync_columns()")};
    // One row has eight values. For example, (1, 'semesters', true, 1, 'id', false, false, true)
    // reads as table 1, owned, column 1 named id, not an integer, not nullable, and a key.
    static const QRegularExpression row(QStringLiteral(
        "\\(\\s*(\\d+)\\s*,\\s*'([^']*)'\\s*,\\s*(true|false)\\s*,\\s*(\\d+)\\s*,\\s*'([^']*)'\\s*,\\s*(true|false)\\s*,"
        "\\s*(true|false)\\s*,\\s*(true|false)\\s*\\)"));
    QString rest = body;
    QRegularExpressionMatchIterator rows = row.globalMatch(body);
    while (rows.hasNext()) {
        const QRegularExpressionMatch m = rows.next();
        auto flag = [&](int i) { return m.captured(i) == u"true"; };
        definition.columns.push_back({m.captured(1).toInt(), m.captured(2), flag(3), m.captured(4).toInt(),
                                      m.captured(5), flag(6), flag(7), flag(8)});
    }
    // Once the readable rows, white space, commas and semicolons are taken out, only the word
    // VALUES may be left. A row the pattern cannot read, say one with a value too many, stays in
    // the remainder and is reported; otherwise it would just be missing from columns.
    rest.remove(row);
    rest.remove(QRegularExpression(QStringLiteral("[\\s,;]")));
    if (rest.compare(QLatin1String("VALUES"), Qt::CaseInsensitive) != 0 || definition.columns.empty())
        definition.problem = QStringLiteral(
            "is not one VALUES list of (table_position, table_name, owned, column_position, column_name, "
            "is_integer, is_nullable, is_key) rows; keep that form or teach this test to read the new one");
    return definition;
}

// Every difference between two column lists, each naming the table and column.
QStringList differences(const std::vector<TiedColumn>& ours, const QString& ourName,
                        const std::vector<TiedColumn>& theirs, const QString& theirName)
{
    QStringList lines;
    // Columns are matched by table and name, not by position, so a moved column is reported as
    // different and not as missing. The pointer refers into the list passed in and is valid as
    // long as that list.
    auto find = [](const std::vector<TiedColumn>& list, const TiedColumn& column) -> const TiedColumn* {
        for (const TiedColumn& candidate : list) {
            if (candidate.table == column.table && candidate.column == column.column)
                return &candidate;
        }
        return nullptr;
    };
    // A column inserted in the middle of a table shifts all those behind it, so one such change on
    // one side yields a line for each of them as well.
    for (const TiedColumn& column : ours) {
        const TiedColumn* other = find(theirs, column);
        if (!other)
            lines.append(column.name() + QStringLiteral(" is in ") + ourName + QStringLiteral(" but not in ") + theirName);
        else if (!(*other == column))
            lines.append(column.name() + QStringLiteral(" differs: ") + ourName + QStringLiteral(" has ") + column.flags()
                         + QStringLiteral(", ") + theirName + QStringLiteral(" has ") + other->flags());
    }
    // The second pass looks only for columns that the first list lacks. Those in both lists were
    // compared above and would otherwise be reported twice.
    for (const TiedColumn& column : theirs) {
        if (!find(ours, column))
            lines.append(column.name() + QStringLiteral(" is in ") + theirName + QStringLiteral(" but not in ") + ourName);
    }
    return lines;
}

QString backendName(const BackendDefinition& definition)
{
    return QStringLiteral("velorin.sync_columns() (newest definition: backend/migrations/") + definition.file
           + u')';
}

// Appended to the failures of both tests that compare with the backend, after the list of
// differences.
const char* const kBackendChange =
    "\nChange both: the client's contract, and the backend's in a new file of backend/migrations/ that redefines "
    "velorin.sync_columns() and alters the table of the schema velorin (an applied file never changes; "
    "backend/README.md says how the protocol version goes with it).";

TEST(SyncContractTie, TheClientsContractIsTheNewestBackendColumnList)
{
    const BackendDefinition backend = newestBackendDefinition();
    // Stops here if the definition could not be read, because comparing with an empty or partial
    // list would bury the real reason under a line for almost every column.
    ASSERT_TRUE(backend.problem.isEmpty())
        << "the newest velorin.sync_columns() (backend/migrations/" << backend.file.toStdString() << ") "
        << backend.problem.toStdString();
    const QStringList lines = differences(clientColumns(), kClientContract, backend.columns, backendName(backend));
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString() << kBackendChange;
}

// The tables of a new space database have exactly the contract's columns (the local import link
// aside), integers as INTEGER and texts as TEXT, NOT NULL where the contract allows no null.
TEST(SyncContractTie, TheSpaceDatabaseHoldsTheClientsContract)
{
    // Declared before the database, so it is destroyed after it and the directory outlives the
    // open file.
    TempDir dir;
    Database db = initializeDatabase(dir.file(QStringLiteral("velorin_data.db")));
    QStringList lines;
    for (const CloudTableSpec& spec : cloudSyncTables()) {
        QStringList live;
        for (const RowMap& info :
             db.query(QStringLiteral("PRAGMA table_info(\"") + spec.table + QStringLiteral("\")"))) {
            const QString column = info.value(QStringLiteral("name")).toString();
            // The exception holds for one column of one table. A column of the same name in
            // another table would still be reported.
            if (spec.index == kCloudSyncLocalColumnTable && column == QLatin1String(kCloudSyncLocalColumn))
                continue;
            live.append(column);
            const int i = spec.columnIndex(column);
            const QString name = spec.table + u'.' + column;
            if (i < 0) {
                lines.append(name + QStringLiteral(" is a column of the space database (app/data/migrations/) but not in ")
                             + kClientContract);
                continue;
            }
            const QString type = info.value(QStringLiteral("type")).toString();
            const bool integer = spec.integer[std::size_t(i)];
            if (type != (integer ? QStringLiteral("INTEGER") : QStringLiteral("TEXT")))
                lines.append(name + QStringLiteral(" is ") + type + QStringLiteral(" in the space database, ")
                             + (integer ? QStringLiteral("integer") : QStringLiteral("text")) + QStringLiteral(" in ")
                             + kClientContract);
            const bool notNull = info.value(QStringLiteral("notnull")).toLongLong() == 1;
            // notNull and nullable should be opposites, so it is their being equal that marks a
            // mismatch: both true means the database is stricter than the contract, both false
            // that it is looser. Key columns are left out because SQLite reports notnull as 0 for
            // a primary key declared without NOT NULL.
            if (!spec.isKey[std::size_t(i)] && notNull == bool(spec.nullable[std::size_t(i)]))
                lines.append(name + (notNull ? QStringLiteral(" is NOT NULL") : QStringLiteral(" may be null"))
                             + QStringLiteral(" in the space database, but ") + kClientContract
                             + (notNull ? QStringLiteral(" lets it be null") : QStringLiteral(" does not")));
        }
        // The other direction: the loop above sees only columns that exist, so one that the
        // contract has and the database lacks shows up here.
        for (const QString& column : spec.columns) {
            if (!live.contains(column))
                lines.append(spec.table + u'.' + column + QStringLiteral(" is in ") + kClientContract
                             + QStringLiteral(" but not a column of the space database: the migration that adds it is "
                                              "missing (app/data/migrations/)"));
        }
    }
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString()
                                 << "\nA migration that changes a synchronised table changes the contract with it: "
                                    "see the head of app/models/sync/cloud_sync_tables.cpp.";
}

// What a hosted project that applied every migration answers: the list this file read, and tables
// of the schema velorin with exactly those columns and types (user_id is filled by the server, the
// week lists carry their owner besides).
TEST(SyncContractTie, TheInstalledBackendHasTheColumnsItsMigrationsDefine)
{
    LocalBackend backend(LocalBackend::Options{.front = false});
    // Without a local backend the test counts as skipped, not failed, so a run without one says
    // nothing about the installed schema.
    if (!backend.ready())
        GTEST_SKIP() << "no local backend: " << backend.why().toStdString();
    backend.installSchema(QStringLiteral("postgres"));
    std::vector<TiedColumn> installed;
    const QString listed = backend.sql(QStringLiteral(
        "SELECT table_position, table_name, owned, column_position, column_name, is_integer, is_nullable, is_key "
        "FROM velorin.sync_columns() ORDER BY table_position, column_position"));
    for (const QString& line : listed.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'|');
        // Checked before the fields are read by index up to f[7]. ASSERT ends the test at the
        // first line of another shape.
        ASSERT_EQ(f.size(), 8) << line.toStdString();
        // Booleans arrive as PostgreSQL's short text form, t or f, so they are compared with t and
        // not with true as in the migration files.
        installed.push_back({f[0].toInt(), f[1], f[2] == u"t", f[3].toInt(), f[4], f[5] == u"t", f[6] == u"t",
                             f[7] == u"t"});
    }
    const BackendDefinition defined = newestBackendDefinition();
    // Both sides come from the same migrations, once read as text and once run by PostgreSQL, so a
    // difference points to the reading and not to the contract.
    const QStringList read = differences(defined.columns, backendName(defined), installed,
                                         QStringLiteral("the installed velorin.sync_columns()"));
    EXPECT_TRUE(read.isEmpty()) << read.join(u'\n').toStdString()
                                << "\nThis test reads the newest definition of the function in a way PostgreSQL "
                                   "does not: see newestBackendDefinition().";

    QStringList lines;
    const QString tables = backend.sql(QStringLiteral(
        "SELECT table_name, column_name, data_type, is_nullable FROM information_schema.columns "
        "WHERE table_schema = 'velorin' ORDER BY table_name, ordinal_position"));
    // Maps table.column to its data type and whether it may be null. is_nullable is the text YES
    // or NO in the information schema, not a boolean.
    QHash<QString, std::pair<QString, bool>> columns;
    for (const QString& line : tables.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'|');
        columns.insert(f[0] + u'.' + f[1], {f[2], f[3] == u"YES"});
    }
    // Remembers which tables the contract covers, so that the last loop can leave the schema's
    // other tables alone.
    QSet<QString> contractTables;
    for (const TiedColumn& column : installed) {
        contractTables.insert(column.table);
        const auto it = columns.constFind(column.name());
        if (it == columns.constEnd()) {
            lines.append(column.name() + QStringLiteral(" is in velorin.sync_columns() but not a column of velorin.")
                         + column.table);
            continue;
        }
        // Synchronised integers may reach 2^53 - 1, far beyond a 32-bit integer, so only bigint
        // will do.
        if (it->first != (column.integer ? QStringLiteral("bigint") : QStringLiteral("text")))
            lines.append(column.name() + QStringLiteral(" is ") + it->first + QStringLiteral(" in velorin.") + column.table);
        // The owner column is filled by the server and never null there.
        const bool owner = column.owned && column.column == u"user_id";
        // Both values mean "may be null", so here a difference is the error, unlike in the SQLite
        // test, where the database side is negated.
        if (!owner && it->second != column.nullable)
            lines.append(column.name() + (it->second ? QStringLiteral(" may be null") : QStringLiteral(" is NOT NULL"))
                         + QStringLiteral(" in velorin.") + column.table);
    }
    // Looks for columns that exist in the tables but are not listed by the function. A QHash has
    // no fixed order, so the order of these lines may change from run to run.
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it) {
        const QString table = it.key().section(u'.', 0, 0);
        const QString column = it.key().section(u'.', 1);
        // owner_id is passed over in any table, not only in the week lists.
        if (!contractTables.contains(table) || column == u"owner_id")
            continue;
        const bool listedColumn = std::any_of(installed.begin(), installed.end(), [&](const TiedColumn& c) {
            return c.table == table && c.column == column;
        });
        if (!listedColumn)
            lines.append(it.key() + QStringLiteral(" is a column of velorin.") + table
                         + QStringLiteral(" but not in velorin.sync_columns()"));
    }
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString() << kBackendChange;
}

} // namespace
