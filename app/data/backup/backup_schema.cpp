/*
 * Turns a SQLite schema into comparable text and decides which tables a backup database of a given
 * version may hold. The constructor replays the migration chain in memory and keeps a signature
 * and table list for each supported version. signatureOf reads a real database through the same
 * describe function, so both sides get identical filtering and spacing. Faults in an examined
 * database surface as FormatError, while a chain that does not fit the table definitions is a
 * std::logic_error.
 */
#include "data/backup/backup_schema.h"

#include "models/sync/sync_table_definitions.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/sqlite.h"

#include <QRegularExpression>
#include <QSet>

#include <stdexcept>

namespace velorin {

namespace {

const QString kUnsupportedVersion = QStringLiteral("备份数据库版本不受支持。");
const QString kBadLocaleTable = QStringLiteral("备份中的 Android 系统表结构异常。");
const QString kUnsupportedSchema = QStringLiteral("数据库包含不支持的表结构，无法处理备份。");

// SQLite's own objects (sqlite_sequence, automatic indexes) are never compared.
const QString kSchemaRows = QStringLiteral(
    "SELECT type,name,tbl_name,sql FROM sqlite_master WHERE name NOT GLOB 'sqlite_*' ORDER BY type,name");

// The stored table lists hold only names from syncTableDefinitions, so this one is added by hand
// wherever they are compared with the tables really present.
const QString kHistoryTable = QStringLiteral("migration_history");

QString text(const RowMap& row, const char* key)
{
    const QVariant value = row.value(QString::fromLatin1(key));
    return value.isNull() ? QString() : value.toString();
}

// The schema rows as a signature, refusing a view and an odd locale table (which is dropped);
// the names of the tables found go to `tables`.
QString describe(const QList<RowMap>& rows, QSet<QString>& tables)
{
    JsonArray kept;
    for (const RowMap& row : rows) {
        const QString name = text(row, "name");
        const QString type = text(row, "type");
        // Tested by name alone and before the view check, so anything called android_metadata that
        // is not the exact locale table is refused here. A proper one enters neither the signature
        // nor `tables`, so a database with it matches one without it.
        if (name == QLatin1String("android_metadata")) {
            if (!isAndroidLocaleMetadata(row))
                throw FormatError(kBadLocaleTable);
            continue;
        }
        if (type == QLatin1String("view"))
            throw FormatError(kUnsupportedSchema);
        if (type == QLatin1String("table"))
            tables.insert(name);
        const QVariant sql = row.value(QStringLiteral("sql"));
        // Indexes and triggers are kept too, so a lost index changes the signature although
        // `tables` stays the same. The query's sorting makes the text independent of the order of
        // creation.
        kept.push_back(JsonValue(JsonObject{{QStringLiteral("type"), JsonValue(type)},
                                            {QStringLiteral("name"), JsonValue(name)},
                                            {QStringLiteral("tbl_name"), JsonValue(text(row, "tbl_name"))},
                                            {QStringLiteral("sql"), sql.isNull() ? JsonValue()
                                                                                 : JsonValue(canonicalSqlSpacing(sql.toString()))}}));
    }
    return JsonValue(std::move(kept)).toText();
}

// SQLite's tokenizer counts these as white space.
bool isSqlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// Characters of names, key words and numbers; SQLite takes every non-ASCII character as one.
bool isWordCharacter(QChar c)
{
    return c.unicode() > 0x7f || c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Characters that form longer operators next to each other ("<=", "||", "->", and "--" or "/*",
// which open comments): two of them that were apart stay apart.
bool isOperatorCharacter(QChar c)
{
    return QStringView(u"<>=!|-/*&+~%").contains(c);
}

// Where the quoted text, name or comment that starts at `from` ends (one past its last character).
qsizetype endOfQuoted(const QString& sql, qsizetype from)
{
    const QChar open = sql[from];
    if (open == u'-') {
        // The line break belongs to the comment token; without it the comment would swallow the
        // next token of the canonical text.
        const qsizetype lineEnd = sql.indexOf(u'\n', from);
        return lineEnd < 0 ? sql.size() : lineEnd + 1;
    }
    if (open == u'/') {
        const qsizetype close = sql.indexOf(QStringLiteral("*/"), from + 2);
        return close < 0 ? sql.size() : close + 2;
    }
    const QChar close = open == u'[' ? QChar(u']') : open;
    qsizetype at = from + 1;
    while (at < sql.size()) {
        if (sql[at] != close) {
            ++at;
            continue;
        }
        // A doubled quote stands for itself inside the quotes.
        if (close != u']' && at + 1 < sql.size() && sql[at + 1] == close) {
            at += 2;
            continue;
        }
        return at + 1;
    }
    return sql.size();
}

} // namespace

// Cuts the text into tokens and joins them again; a space survives only between two words or two
// operator characters that were apart. So 'CREATE TABLE "t" ( id  INTEGER )' becomes 'CREATE TABLE
// "t"(id INTEGER)', and 'a < = b' becomes 'a< =b'. Letter case is left alone.
QString canonicalSqlSpacing(const QString& sql)
{
    enum class Kind { none, word, operatorCharacter, other };
    QString result;
    result.reserve(sql.size());
    Kind last = Kind::none;
    bool spaced = false;
    const auto append = [&](QStringView token, Kind kind) {
        if (spaced && kind == last && (kind == Kind::word || kind == Kind::operatorCharacter))
            result += QLatin1Char(' ');
        result += token;
        last = kind;
        spaced = false;
    };
    qsizetype at = 0;
    while (at < sql.size()) {
        const QChar c = sql[at];
        const QChar next = at + 1 < sql.size() ? sql[at + 1] : QChar();
        if (isSqlSpace(c)) {
            spaced = true;
            ++at;
        } else if ((c == u'-' && next == u'-') || (c == u'/' && next == u'*')) {
            const qsizetype end = endOfQuoted(sql, at);
            append(QStringView(sql).mid(at, end - at), Kind::other);
            at = end;
        } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const qsizetype end = endOfQuoted(sql, at);
            append(QStringView(sql).mid(at, end - at), Kind::word);
            at = end;
        } else if (isWordCharacter(c)) {
            qsizetype end = at + 1;
            while (end < sql.size() && isWordCharacter(sql[end]))
                ++end;
            append(QStringView(sql).mid(at, end - at), Kind::word);
            at = end;
        } else {
            // Operators go in one character at a time; the two halves of "<=" stay joined because
            // no white space set the flag between them.
            append(QStringView(sql).mid(at, 1), isOperatorCharacter(c) ? Kind::operatorCharacter : Kind::other);
            ++at;
        }
    }
    return result;
}

// The pattern is anchored at both ends and admits a single TEXT column, so an extra column or
// constraint fails. Quotes, letter case and spacing in the creation text may vary, but type and
// names must match exactly.
bool isAndroidLocaleMetadata(const RowMap& row)
{
    static const QRegularExpression pattern(
        QStringLiteral("^CREATE\\s+TABLE\\s+(?:\"android_metadata\"|android_metadata)\\s*\\(\\s*"
                       "(?:\"locale\"|locale)\\s+TEXT\\s*\\)\\s*;?$"),
        QRegularExpression::CaseInsensitiveOption);
    return text(row, "type") == QLatin1String("table")
        && text(row, "name") == QLatin1String("android_metadata")
        && text(row, "tbl_name") == QLatin1String("android_metadata")
        && pattern.match(text(row, "sql").trimmed()).hasMatch();
}

BackupSchemas::BackupSchemas(std::span<const Migration> chain)
{
    const int newest = int(chain.size());
    if (newest < kOldestBackupSchemaVersion)
        throw std::logic_error("BackupSchemas: the chain ends before the oldest backup version");
    // Appends one entry for each finished version from 15 on. at() finds entries by position, so
    // versions must arrive in ascending order without gaps: 15 lands at index 0, 17 at index 2.
    const MigrationHook record = [this](Transaction& tx, int version, MigrationStage stage) {
        if (stage != MigrationStage::finished || version < kOldestBackupSchemaVersion)
            return;
        QSet<QString> tables;
        Version schema;
        schema.signature = describe(tx.query(kSchemaRows), tables);
        for (const SyncTableDefinition& definition : syncTableDefinitions()) {
            if (tables.contains(definition.name()))
                schema.tables << definition.name();
        }
        // schema.tables is a subset of the tables found, so the comparison fails when a found
        // table has no definition or when migration_history is absent.
        QSet<QString> defined(schema.tables.begin(), schema.tables.end());
        defined.insert(kHistoryTable);
        // Every table of a backup is counted, checked and imported through its definition.
        if (defined != tables)
            throw std::logic_error("BackupSchemas: the chain creates a table without a definition");
        versions_.push_back(std::move(schema));
    };
    Database db = Database::open(QStringLiteral(":memory:"));
    db.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    db.transaction(
        [&](Transaction& tx) {
            runMigrations(MigrationContext{tx, SystemClock::instance(), record}, chain, 0, newest);
        },
        TransactionMode::Exclusive);
}

const BackupSchemas& BackupSchemas::current()
{
    static const BackupSchemas schemas(spaceMigrations());
    return schemas;
}

const BackupSchemas::Version& BackupSchemas::at(int version) const
{
    // The range check comes first because a version below 15 would become a huge index after the
    // cast.
    if (!supports(version))
        throw FormatError(kUnsupportedVersion);
    return versions_[std::size_t(version - kOldestBackupSchemaVersion)];
}

const QString& BackupSchemas::signature(int version) const { return at(version).signature; }

const QStringList& BackupSchemas::tableNames(int version) const { return at(version).tables; }

// Does not compare its result with signature(used); that is left to the caller. It enforces a
// supported version, no views, a regular locale table and exactly the expected table names, so a
// changed column does not throw here.
QString BackupSchemas::signatureOf(const SqlExecutor& database, std::optional<int> version) const
{
    const int userVersion = database.userVersion();
    const int used = version.value_or(userVersion);
    if (!supports(used))
        throw FormatError(kUnsupportedVersion);
    // With user version 17 and version 15 requested, the inner call has no version argument, so it
    // judges the database as 17 and cannot recurse again. Its text is dropped and the chain's text
    // for 15 is returned.
    if (used < userVersion) {
        // Every space database is made by the chain: as it was at an older version, its schema is
        // the chain's of that version. Its own schema is still judged.
        signatureOf(database);
        return signature(used);
    }
    QSet<QString> tables;
    QString described = describe(database.query(kSchemaRows), tables);
    QStringList expected = tableNames(used);
    expected << kHistoryTable;
    if (tables != QSet<QString>(expected.begin(), expected.end()))
        throw FormatError(kUnsupportedSchema);
    return described;
}

QString backupSchemaSignature(const SqlExecutor& database, std::optional<int> version)
{
    return BackupSchemas::current().signatureOf(database, version);
}

} // namespace velorin
