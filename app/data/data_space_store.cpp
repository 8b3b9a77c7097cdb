/*
 * Keeps a registry database of the account spaces, the active space and the next notification id,
 * and opens the database that belongs to each space. The registry calls throw until initialize has
 * run. Opening registers the space, checks its folders, opens the file and, as the caller chooses,
 * checks the stored owners and installs guard triggers in one transaction. The triggers and the
 * write gate are temporary objects of one connection, so each new connection needs its own. The
 * highest notification id found in a space then raises the shared counter in the registry.
 */
#include "data/data_space_store.h"

#include "data/space_database.h"
#include "data/versioned_database.h"
#include "models/sync/sync_table_definitions.h"
#include "platform/app_paths.h"
#include "platform/errors.h"
#include "platform/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <sys/stat.h>

namespace velorin {

namespace {

const QString kRegistryFile = QStringLiteral("data_spaces.sqlite");
const QString kDatabaseFile = QStringLiteral("velorin_data.db");
// Goes unescaped between single quotes in the trigger text, so an apostrophe here would break the
// guard script.
const QString kGuardMessage = QStringLiteral("Data space is inactive or owner mismatch");

// The CHECK on id holds state to a single row. It is inserted here because the later writes are
// plain updates with id = 1, which would change nothing without it.
void createRegistry(Transaction& tx)
{
    tx.exec(QStringLiteral(
        "CREATE TABLE spaces ("
        "space_key TEXT PRIMARY KEY, "
        "project_url TEXT NOT NULL, "
        "user_id TEXT NOT NULL, "
        "email TEXT NOT NULL);"
        "CREATE TABLE state ("
        "id INTEGER PRIMARY KEY CHECK(id=1), "
        "active_key TEXT NOT NULL, "
        "next_notification_id INTEGER NOT NULL, "
        "welcome_completed INTEGER NOT NULL DEFAULT 0 CHECK(welcome_completed IN (0,1)));"
        "INSERT INTO state (id, active_key, next_notification_id) VALUES (1, 'offline', 1);"));
}

// The state row already exists at this point, so it reads the added column's DEFAULT 1. A registry
// made by createRegistry starts at 0 instead and still asks for the welcome.
void upgradeRegistry(Transaction& tx, int storedVersion)
{
    // A registry from before the welcome screen counts as having completed it.
    if (storedVersion < 2)
        tx.exec(QStringLiteral("ALTER TABLE state ADD COLUMN welcome_completed INTEGER NOT NULL DEFAULT 1 "
                               "CHECK(welcome_completed IN (0,1))"));
}

// A space without an owner binds SQL NULL, which the IS NOT comparisons in validateOwner treat as
// a value of its own.
QVariant ownerValue(const std::optional<QString>& owner) { return owner ? QVariant(*owner) : QVariant(); }

} // namespace

DataSpaceStore::DataSpaceStore(QString root, QString offlineDatabasePath)
    : root_(std::move(root)), offlineDatabasePath_(std::move(offlineDatabasePath))
{
}

DataSpaceStore DataSpaceStore::platform()
{
    const AppPaths paths = AppPaths::platform();
    return DataSpaceStore(paths.applicationSupport, QDir(paths.databases).filePath(kDatabaseFile));
}

QString DataSpaceStore::notInitializedText() { return QStringLiteral("数据空间尚未初始化。"); }

QString DataSpaceStore::invalidDirectoryText() { return QStringLiteral("数据空间目录无效，不能通过符号链接访问。"); }

// Calling it again while the registry is open does nothing. The root folder is checked or created
// first, because the registry file is placed inside it.
void DataSpaceStore::initialize()
{
    if (registry_.isOpen())
        return;
    directory(root_);
    SchemaSteps steps;
    steps.version = kRegistryVersion;
    steps.create = createRegistry;
    steps.upgrade = upgradeRegistry;
    registry_ = openVersionedDatabase(QDir(root_).filePath(kRegistryFile), steps);
}

void DataSpaceStore::close() { registry_.close(); }

Database& DataSpaceStore::requireRegistry()
{
    if (!registry_.isOpen())
        throw StateError(notInitializedText());
    return registry_;
}

Database& DataSpaceStore::registry() { return requireRegistry(); }

QString DataSpaceStore::activeKey()
{
    return requireRegistry().scalar(QStringLiteral("SELECT active_key FROM state WHERE id = 1")).toString();
}

// Both columns change in one statement. Activating an account space also marks the welcome as
// completed, while activating the offline space leaves that flag as it was.
void DataSpaceStore::setActive(const DataSpace& space)
{
    requireRegistry().execute(
        QStringLiteral("UPDATE state SET active_key = ?, "
                       "welcome_completed = CASE WHEN ? THEN 1 ELSE welcome_completed END WHERE id = 1"),
        {space.key(), qint64(space.isOffline() ? 0 : 1)});
}

bool DataSpaceStore::needsWelcome()
{
    const QVariant value = requireRegistry().scalar(QStringLiteral("SELECT welcome_completed FROM state WHERE id = 1"));
    // An answer without a value counts as no welcome needed; only a stored 0 asks for it.
    return value.isValid() && value.toLongLong() == 0;
}

void DataSpaceStore::completeWelcome()
{
    requireRegistry().execute(QStringLiteral("UPDATE state SET welcome_completed = 1 WHERE id = 1"));
}

// Reading and advancing the counter share one transaction, so an id is returned only together with
// its successor being stored. With 7 stored, the call returns 7 and leaves 8.
qint64 DataSpaceStore::allocateNotificationId()
{
    Database& registry = requireRegistry();
    return registry.transaction([](Transaction& tx) {
        const QVariant next = tx.scalar(QStringLiteral("SELECT next_notification_id FROM state WHERE id = 1"));
        if (next.typeId() != QMetaType::LongLong)
            throw FormatError(QStringLiteral("系统提醒编号记录无效。"));
        const qint64 value = next.toLongLong();
        // The last id itself is still handed out. The counter then stands one past it, and the
        // next call throws here.
        if (value > kLastNotificationId)
            throw StateError(QStringLiteral("系统提醒编号已用尽。"));
        tx.execute(QStringLiteral("UPDATE state SET next_notification_id = ? WHERE id = 1"), {value + 1});
        return value;
    });
}

// Raises the counter past ids a space already uses and never lowers it. With highest 41, a counter
// at 12 becomes 42 and one at 50 stays. A highest equal to kLastNotificationId leaves the counter
// one past the range, so allocateNotificationId then refuses.
void DataSpaceStore::reserveAbove(qint64 highest)
{
    if (highest >= kLastNotificationId + 1)
        return;
    // A counter already above is left alone without writing the row, so opening a space does
    // not rewrite the registry file every time.
    requireRegistry().execute(
        QStringLiteral("UPDATE state SET next_notification_id = ? WHERE id = 1 AND next_notification_id < ?"),
        {highest + 1, highest + 1});
}

QString DataSpaceStore::databasePath(const DataSpace& space) const
{
    if (space.isOffline())
        return offlineDatabasePath_;
    return QDir(filesRoot(space)).filePath(kDatabaseFile);
}

// The offline space uses the root itself; an account space gets root/spaces/key, where its
// database lies too.
QString DataSpaceStore::filesRoot(const DataSpace& space) const
{
    if (space.isOffline())
        return root_;
    return QDir(QDir(root_).filePath(QStringLiteral("spaces"))).filePath(space.key());
}

// Accepts an existing real folder or creates a missing one. Only the last component of the path is
// examined, which is why open calls this for each level from the root down.
void DataSpaceStore::directory(const QString& path)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    // lstat does not follow a link, so a symbolic link to a folder fails the S_ISDIR test below,
    // where stat would have let it pass.
    if (::lstat(native.constData(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            throw StateError(invalidDirectoryText());
        // A folder left open to others by an earlier version is the student's alone from now on.
        narrowPrivateFolder(path);
        return;
    }
    // ENOTDIR: a file stands where a parent folder belongs. Nothing there is ours to refuse; the
    // creation below fails and says so.
    if (errno != ENOENT && errno != ENOTDIR)
        throw StateError(invalidDirectoryText());
    if (!makePrivateFolder(path))
        throw StateError(QStringLiteral("无法创建数据空间目录，请检查磁盘空间和文件夹权限。"));
}

// Records an account space or refreshes its row; the offline space has no row. A key already
// stored with another project or user is refused before anything is written.
void DataSpaceStore::registerSpace(const DataSpace& space)
{
    if (space.isOffline())
        return;
    static const QRegularExpression keyPattern(QStringLiteral("^[a-f0-9]{64}$"));
    const AccountIdentity& identity = *space.identity();
    const QString key = space.key();
    // The key becomes a folder name in filesRoot, so it must pass this test before open builds a
    // path from it.
    if (!keyPattern.match(key).hasMatch() || identity.userId.isEmpty())
        throw StateError(QStringLiteral("账号空间标识无效。"));
    requireRegistry().transaction([&](Transaction& tx) {
        const auto rows = tx.query(QStringLiteral("SELECT project_url, user_id FROM spaces WHERE space_key = ?"), {key});
        for (const RowMap& row : rows) {
            if (row.value(QStringLiteral("project_url")).toString() != identity.projectUrl
                || row.value(QStringLiteral("user_id")).toString() != identity.userId)
                throw StateError(QStringLiteral("数据空间归属不匹配，原资料已保留。"));
        }
        // Any row that gets here has the same project and user, so replacing it can only change
        // the email.
        tx.execute(QStringLiteral("INSERT OR REPLACE INTO spaces (space_key, project_url, user_id, email) "
                                  "VALUES (?, ?, ?, ?)"),
                   {key, identity.projectUrl, identity.userId, identity.email});
    });
}

Database DataSpaceStore::open(const DataSpace& space, OwnerCheck check, Guards guards)
{
    registerSpace(space);
    const QString filesRoot = this->filesRoot(space);
    directory(root_);
    if (!space.isOffline())
        directory(QDir(root_).filePath(QStringLiteral("spaces")));
    directory(filesRoot);
    if (space.isOffline()) {
        // The databases folder sits outside the checked tree; the file must be creatable there.
        const QString databases = QFileInfo(offlineDatabasePath_).absolutePath();
        makePrivateFolder(databases);
        narrowPrivateFolder(databases);
    }

    Database db = initializeDatabase(databasePath(space));
    // From here on the connection closes itself when a step fails.
    const std::optional<QString> owner = space.owner();
    // With both left to the caller, the connection comes back with no owner check and no guards,
    // and the registry counter is not raised from this space.
    if (check == OwnerCheck::ByCaller && guards == Guards::ByCaller)
        return db;
    // The checks and the gate in one read transaction: they see one state of the file, which
    // is locked and looked at once instead of once per statement.
    const std::optional<qint64> highest = db.transaction(
        [&](Transaction& tx) -> std::optional<qint64> {
            // The check comes before the guards, because the triggers look only at new writes and
            // say nothing about rows already stored.
            if (check == OwnerCheck::InOpen)
                validateOwner(tx, owner);
            if (guards == Guards::ByCaller)
                return std::nullopt;
            installGuards(tx, owner);
            return highestNotificationId(tx);
        },
        TransactionMode::Deferred);
    // Runs after the space's transaction has ended, since the counter lives in the registry, which
    // is a different database.
    if (highest)
        reserveAbove(*highest);
    return db;
}

// Does the guard part of open for a connection that was opened with Guards::ByCaller. It does not
// check the rows already stored; that remains validateOwner's work.
void DataSpaceStore::guard(Database& database, const DataSpace& space)
{
    const qint64 highest = database.transaction(
        [&](Transaction& tx) {
            installGuards(tx, space.owner());
            return highestNotificationId(tx);
        },
        TransactionMode::Deferred);
    reserveAbove(highest);
}

// Throws when a synced row, a recovery history row or a foreign key does not fit the space. IS NOT
// also compares NULL: for owner 'u1' a NULL user_id is foreign, and for the offline space, whose
// owner is NULL, any filled user_id is.
void DataSpaceStore::validateOwner(const SqlExecutor& executor, const std::optional<QString>& owner)
{
    // One statement for every table: each scan stops at its first foreign row.
    static const QString sql = []() -> QString {
        QStringList foreignRows;
        for (const auto& definition : syncTableDefinitions()) {
            if (definition.needsUserId)
                foreignRows.append(QStringLiteral("EXISTS (SELECT 1 FROM ") + definition.name()
                                   + QStringLiteral(" WHERE user_id IS NOT ?1)"));
        }
        return QStringLiteral("SELECT (") + foreignRows.join(QStringLiteral(" OR "))
               + QStringLiteral(") AS foreign_rows, EXISTS (SELECT 1 FROM cloud_sync_resolutions "
                                "WHERE owner_id IS NOT ?1) AS foreign_history");
    }();
    const RowMap found = executor.queryOne(sql, {ownerValue(owner)}).value_or(RowMap());
    if (found.value(QStringLiteral("foreign_rows")).toLongLong() != 0)
        throw StateError(QStringLiteral("数据归属与当前空间不一致，已停止打开；原资料未更改。"));
    if (found.value(QStringLiteral("foreign_history")).toLongLong() != 0)
        throw StateError(QStringLiteral("同步恢复历史归属与当前空间不一致。"));
    if (!executor.query(QStringLiteral("PRAGMA foreign_key_check")).isEmpty())
        throw StateError(QStringLiteral("数据空间关联检查未通过。"));
}

namespace {

const char* const kGuardedOperations[] = {"insert", "update", "delete"};

// An owner guard refuses a new or changed row of another owner; a gate guard refuses every
// write while the gate is closed.
QString ownerGuardName(const QString& table, const char* operation)
{
    return QStringLiteral("space_guard_") + table + QLatin1Char('_') + QLatin1String(operation);
}

QString gateGuardName(const QString& table, const char* operation)
{
    return QStringLiteral("space_gate_") + table + QLatin1Char('_') + QLatin1String(operation);
}

// The column a write of the table must fill with the space's owner, if any.
QString ownerColumn(const SyncTableDefinition& definition, const char* operation)
{
    // A delete has no NEW row to compare, so it gets no owner guard; only the gate can refuse it.
    if (qstrcmp(operation, "delete") == 0)
        return {};
    if (definition.needsUserId)
        return QStringLiteral("user_id");
    if (qstrcmp(definition.table, "cloud_sync_resolutions") == 0)
        return QStringLiteral("owner_id");
    return {};
}

QSet<QString> existingTriggers(const SqlExecutor& connection)
{
    QSet<QString> names;
    for (const RowMap& row :
         connection.query(QStringLiteral("SELECT name FROM temp.sqlite_master WHERE type = 'trigger'")))
        names.insert(row.value(QStringLiteral("name")).toString());
    return names;
}

QString guardTrigger(const QString& name, const char* operation, const QString& table, const QString& condition)
{
    // RAISE(ABORT) undoes the refused statement but leaves an open transaction open, so the caller
    // decides whether to roll back the rest. For an insert into t the result reads CREATE TEMP
    // TRIGGER name BEFORE INSERT ON t WHEN condition.
    return QStringLiteral("CREATE TEMP TRIGGER ") + name + QStringLiteral(" BEFORE ")
           + QString::fromLatin1(operation).toUpper() + QStringLiteral(" ON ") + table + QStringLiteral(" WHEN ")
           + condition + QStringLiteral(" BEGIN SELECT RAISE(ABORT, '") + kGuardMessage + QStringLiteral("'); END;");
}

// Trigger bodies take no parameters, so the owner goes in as an escaped literal.
QString ownerGuards(const std::optional<QString>& owner)
{
    // Without an owner the condition becomes NEW.user_id IS NOT NULL, which refuses every row that
    // names a user.
    const QString ownerLiteral = owner ? sqlStringLiteral(*owner) : QStringLiteral("NULL");
    QString script;
    for (const auto& definition : syncTableDefinitions()) {
        for (const char* operation : kGuardedOperations) {
            const QString column = ownerColumn(definition, operation);
            if (!column.isEmpty())
                script += guardTrigger(ownerGuardName(definition.name(), operation), operation, definition.name(),
                                       QStringLiteral("NEW.") + column + QStringLiteral(" IS NOT ") + ownerLiteral);
        }
    }
    return script;
}

// Builds only the triggers the connection lacks, so a second pause creates none and merely updates
// the gate row.
QString gateGuards(const QSet<QString>& existing)
{
    // IS NOT 1 is also true for NULL, so a gate table without its row refuses writes as a closed
    // gate does.
    const QString enabledOff = QStringLiteral("(SELECT enabled FROM temp.space_write_gate) IS NOT 1");
    const QString remindersOff = QStringLiteral(" AND (SELECT allow_reminders FROM temp.space_write_gate) IS NOT 1");
    QString script;
    for (const auto& definition : syncTableDefinitions()) {
        const QString table = definition.name();
        for (const char* operation : kGuardedOperations) {
            // Tables starting with reminder_ need both conditions to be refused. With enabled 0
            // and allow_reminders 1 their writes pass while the other tables stay blocked; with
            // both at 0 everything is blocked.
            const QString name = gateGuardName(table, operation);
            if (!existing.contains(name))
                script += guardTrigger(name, operation, table,
                                       table.startsWith(QLatin1String("reminder_")) ? enabledOff + remindersOff
                                                                                    : enabledOff);
        }
    }
    return script;
}

// Runs the script whole or not at all, in a savepoint (nested when a transaction is open).
void runAtomically(const SqlExecutor& connection, const QString& script)
{
    connection.exec(QStringLiteral("SAVEPOINT space_guards"));
    try {
        connection.exec(script);
    } catch (...) {
        try {
            // ROLLBACK TO keeps the savepoint on the stack, so RELEASE must follow. A failure here
            // is swallowed so that the caller sees the original error.
            connection.exec(QStringLiteral("ROLLBACK TO space_guards; RELEASE space_guards"));
        } catch (...) {
        }
        throw;
    }
    connection.exec(QStringLiteral("RELEASE space_guards"));
}

} // namespace

// Creating a trigger costs SQLite more than anything else opening does, so a connection gets
// only the guards that can act while its gate is open: those refusing a new or changed row of
// another owner. The gate guards act only while the gate is closed and come with its first
// closing.
void DataSpaceStore::installGuards(const SqlExecutor& connection, const std::optional<QString>& owner)
{
    // A new connection has no guards; one whose gate is being reset drops the ones it has.
    const QSet<QString> existing = existingTriggers(connection);
    // Clearing before inserting keeps the gate at exactly one row, open and without the reminder
    // exception, even when an earlier gate was closed.
    QString script = QStringLiteral(
        "CREATE TEMP TABLE IF NOT EXISTS space_write_gate (enabled INTEGER NOT NULL, allow_reminders INTEGER NOT NULL);"
        "DELETE FROM temp.space_write_gate;"
        "INSERT INTO temp.space_write_gate (enabled, allow_reminders) VALUES (1, 0);");
    for (const auto& definition : syncTableDefinitions()) {
        for (const char* operation : kGuardedOperations) {
            for (const QString& name : {ownerGuardName(definition.name(), operation),
                                        gateGuardName(definition.name(), operation)}) {
                // Owner guards carry the owner as a literal and must be rebuilt for a new one.
                // Dropped gate guards are not rebuilt here; pauseWrites creates them again.
                if (existing.contains(name))
                    script += QStringLiteral("DROP TRIGGER temp.") + name + QLatin1Char(';');
            }
        }
    }
    script += ownerGuards(owner);
    runAtomically(connection, script);
}

// Needs installGuards to have run on this connection, since that creates the gate row updated
// here. Triggers and update share one savepoint, so a failure leaves neither half behind.
void DataSpaceStore::pauseWrites(const SqlExecutor& connection, bool keepReminderWork)
{
    runAtomically(connection, gateGuards(existingTriggers(connection))
                                  + QStringLiteral("UPDATE temp.space_write_gate SET enabled = 0, allow_reminders = ")
                                  + (keepReminderWork ? QStringLiteral("1") : QStringLiteral("0")));
}

// The gate triggers stay in place; with enabled at 1 their condition is false and they let writes
// through.
void DataSpaceStore::resumeWrites(const SqlExecutor& connection)
{
    connection.execute(QStringLiteral("UPDATE temp.space_write_gate SET enabled = 1, allow_reminders = 0"));
}

// Looks for the table first, because selecting from a missing one would be an error. Without a
// table or row it returns a default SpaceWriteGate.
SpaceWriteGate DataSpaceStore::writeGate(const SqlExecutor& connection)
{
    const bool hasGate = connection
                             .scalar(QStringLiteral("SELECT count(*) FROM temp.sqlite_master "
                                                    "WHERE type = 'table' AND name = 'space_write_gate'"))
                             .toLongLong()
                         > 0;
    if (!hasGate)
        return {};
    const std::optional<RowMap> row =
        connection.queryOne(QStringLiteral("SELECT enabled, allow_reminders FROM temp.space_write_gate"));
    if (!row)
        return {};
    return {row->value(QStringLiteral("enabled")).toLongLong() == 1,
            row->value(QStringLiteral("allow_reminders")).toLongLong() == 1};
}

// Puts a connection into a given gate state, such as one read by writeGate. The reminder flag
// matters only when the gate is closed.
void DataSpaceStore::followWriteGate(const SqlExecutor& connection, SpaceWriteGate gate)
{
    if (gate.open)
        resumeWrites(connection);
    else
        pauseWrites(connection, gate.remindersAllowed);
}

// Counts ids of deleted rows too, as sqlite_sequence remembers the largest one ever given: with
// rows up to 5 and a sequence of 9 the answer is 9. With neither it is 0.
qint64 DataSpaceStore::highestNotificationId(const SqlExecutor& connection)
{
    const bool hasSequence =
        connection.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'"))
            .toLongLong()
        > 0;
    // SQLite resolves table names when preparing a statement, so sqlite_sequence may be named only
    // if it exists. The two-argument max yields NULL if either side is NULL, hence a COALESCE on
    // each.
    const QString sql = hasSequence
        ? QStringLiteral("SELECT max(COALESCE((SELECT max(platform_id) FROM reminder_registrations), 0), "
                         "COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'reminder_registrations'), 0))")
        : QStringLiteral("SELECT COALESCE((SELECT max(platform_id) FROM reminder_registrations), 0)");
    const QVariant value = connection.scalar(sql);
    return value.isValid() ? value.toLongLong() : 0;
}

} // namespace velorin
