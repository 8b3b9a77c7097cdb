#include "platform/sqlite.h"

#include "platform/thread_handover.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace velorin {

namespace {

[[noreturn]] void fail(sqlite3* db, int rc)
{
    QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    int code = db ? sqlite3_extended_errcode(db) : rc;
    throw SqliteError(code, message);
}

void check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK)
        fail(db, rc);
}

} // namespace

SqliteError::SqliteError(int code, QString message)
    : std::runtime_error(message.toStdString()), code_(code), message_(std::move(message))
{
}

Statement::Statement(sqlite3* db, const QString& sql) : db_(db)
{
    if (!db)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("database is not open"));
    QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        fail(db, rc);
    }
    if (!stmt_)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("empty statement"));
}

Statement::~Statement()
{
    if (stmt_)
        sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), names_(std::move(other.names_)), utf8Names_(std::move(other.utf8Names_)),
      found_(std::move(other.found_)), nextFound_(other.nextFound_), distinct_(other.distinct_),
      lastTexts_(std::move(other.lastTexts_))
{
    other.stmt_ = nullptr;
}

void Statement::bind(int index, const QVariant& value)
{
    int rc = SQLITE_OK;
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr) {
        rc = sqlite3_bind_null(stmt_, index);
    } else if (value.metaType() == QMetaType::fromType<SqlUtf8>()) {
        const QByteArray& text = static_cast<const SqlUtf8*>(value.constData())->bytes;
        rc = sqlite3_bind_text64(stmt_, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_STATIC,
                                 SQLITE_UTF8);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(stmt_, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
            break;
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            quint64 v = value.toULongLong();
            if (v > quint64(std::numeric_limits<qint64>::max()))
                throw SqliteError(SQLITE_RANGE, QStringLiteral("integer out of range"));
            rc = sqlite3_bind_int64(stmt_, index, qint64(v));
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt_, index, value.toDouble());
            break;
        case QMetaType::QString: {
            QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt_, index, text.constData(), sqlite3_uint64(text.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case QMetaType::QByteArray: {
            QByteArray blob = value.toByteArray();
            rc = sqlite3_bind_blob64(stmt_, index, blob.constData(), sqlite3_uint64(blob.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        default:
            throw SqliteError(SQLITE_MISMATCH,
                              QStringLiteral("unsupported parameter type ") + QString::fromUtf8(value.typeName()));
        }
    }
    check(db_, rc);
}

void Statement::bindAll(const QVariantList& values)
{
    if (values.size() != sqlite3_bind_parameter_count(stmt_))
        throw SqliteError(SQLITE_RANGE, QStringLiteral("wrong number of parameters"));
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values.at(i));
}

bool Statement::step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(db_, rc);
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

QString Statement::columnName(int index) const
{
    return QString::fromUtf8(sqlite3_column_name(stmt_, index));
}

QVariant Statement::column(int index) const
{
    switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt_, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt_, index));
    case SQLITE_TEXT: {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt_, index)));
    }
    case SQLITE_BLOB: {
        auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
        return QVariant(QByteArray(data, sqlite3_column_bytes(stmt_, index)));
    }
    default:
        return QVariant();
    }
}

const QStringList& Statement::names() const
{
    const int count = columnCount();
    if (names_.size() != count) {
        names_.clear();
        names_.reserve(count);
        utf8Names_.clear();
        utf8Names_.reserve(count);
        found_.clear();
        nextFound_ = 0;
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(stmt_, i);
            names_.append(QString::fromUtf8(name));
            // Only a name of plain ASCII is the same in its UTF-8 bytes as in Latin-1.
            QByteArray bytes(name);
            const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
            utf8Names_.append(ascii ? std::make_optional(std::move(bytes)) : std::nullopt);
        }
        distinct_ = QSet<QString>(names_.cbegin(), names_.cend()).size() == count;
    }
    return names_;
}

bool Statement::sameName(int index, QLatin1StringView name) const
{
    const std::optional<QByteArray>& bytes = utf8Names_.at(index);
    if (!bytes)
        return names_.at(index) == name;
    return bytes->size() == name.size() && std::memcmp(bytes->constData(), name.data(), size_t(name.size())) == 0;
}

Statement::Kind Statement::columnKind(int index) const
{
    switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
        return Kind::integer;
    case SQLITE_FLOAT:
        return Kind::real;
    case SQLITE_TEXT:
        return Kind::text;
    case SQLITE_BLOB:
        return Kind::blob;
    default:
        return Kind::null;
    }
}

qint64 Statement::columnInteger(int index) const { return sqlite3_column_int64(stmt_, index); }

QString Statement::columnText(int index) const
{
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    if (index < 0)
        return QString::fromUtf8(text, size);
    // Rows repeat many of a column's values one after another (the owner, a course, a status): the
    // text of the row before is shared when it is the same plain ASCII, rather than made again.
    if (std::size_t(index) >= lastTexts_.size())
        lastTexts_.resize(std::size_t(index) + 1);
    QString& last = lastTexts_[std::size_t(index)];
    if (size > 0 && last.size() == size) {
        const QChar* kept = last.constData();
        int at = 0;
        while (at < size && uchar(text[at]) < 0x80 && char16_t(uchar(text[at])) == kept[at].unicode())
            ++at;
        if (at == size)
            return last;
    }
    last = QString::fromUtf8(text, size);
    return last;
}

int Statement::columnIndex(QLatin1StringView name) const
{
    if (names_.size() != columnCount())
        names();
    // Records ask with the same literals, in the same order, row after row: where a text at that
    // address was found is tried first, from beside the last one asked for, and checked before the
    // names are searched.
    const std::size_t known = found_.size();
    std::size_t slot = nextFound_ < known ? nextFound_ : 0;
    for (std::size_t step = 0; step < known; ++step, slot = slot + 1 < known ? slot + 1 : 0) {
        const Found& entry = found_[slot];
        if (entry.name != name.data())
            continue;
        nextFound_ = slot + 1;
        const bool same = entry.bytes ? entry.size == name.size()
                                            && std::memcmp(entry.bytes, name.data(), std::size_t(name.size())) == 0
                                      : sameName(entry.index, name);
        if (same)
            return entry.index;
        break;
    }
    const int count = int(names_.size());
    int found = -1;
    if (distinct_) {
        for (int at = 0; at < count && found < 0; ++at) {
            if (sameName(at, name))
                found = at;
        }
    } else {
        for (int at = count - 1; at >= 0 && found < 0; --at) {
            if (sameName(at, name))
                found = at;
        }
    }
    if (found >= 0) {
        const std::optional<QByteArray>& bytes = utf8Names_.at(found);
        const Found entry{name.data(), name.size(), found, bytes ? bytes->constData() : nullptr};
        const auto same = std::find_if(found_.begin(), found_.end(),
                                       [&name](const Found& known) { return known.name == name.data(); });
        if (same != found_.end())
            *same = entry;
        else if (found_.size() < 4 * std::size_t(count) + 8)
            found_.push_back(entry);
    }
    return found;
}

RowMap Statement::row() const
{
    const int count = int(names().size());
    RowMap map;
    map.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (distinct_)
            map.append(names_.at(i), column(i));
        else
            map.insert(names_.at(i), column(i));
    }
    return map;
}

void SqlExecutor::exec(const QString& sql) const
{
    char* error = nullptr;
    int rc = sqlite3_exec(handle(), sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(error);
        throw SqliteError(sqlite3_extended_errcode(handle()), message);
    }
}

int SqlExecutor::execute(const QString& sql, const QVariantList& params) const
{
    Statement statement = prepare(sql);
    statement.bindAll(params);
    while (statement.step()) {
    }
    return sqlite3_changes(handle());
}

QList<RowMap> SqlExecutor::query(const QString& sql, const QVariantList& params) const
{
    Statement statement = prepare(sql);
    statement.bindAll(params);
    QList<RowMap> rows;
    while (statement.step())
        rows.append(statement.row());
    return rows;
}

std::optional<RowMap> SqlExecutor::queryOne(const QString& sql, const QVariantList& params) const
{
    Statement statement = prepare(sql);
    statement.bindAll(params);
    if (!statement.step())
        return std::nullopt;
    return statement.row();
}

QVariant SqlExecutor::scalar(const QString& sql, const QVariantList& params) const
{
    Statement statement = prepare(sql);
    statement.bindAll(params);
    if (!statement.step() || statement.columnCount() == 0)
        return QVariant();
    return statement.column(0);
}

int SqlExecutor::executeCached(const QString& sql, const QVariantList& params) const
{
    Statement* statement = cachedStatement(sql);
    if (!statement)
        return execute(sql, params);
    try {
        statement->bindAll(params);
        while (statement->step()) {
        }
    } catch (...) {
        statement->reset();
        throw;
    }
    const int changes = sqlite3_changes(handle());
    statement->reset();
    return changes;
}

Statement* SqlExecutor::cachedStatement(const QString&) const { return nullptr; }

// Prepared statements kept by one connection, keyed by their SQL text.
struct StatementCache {
    static constexpr qsizetype kLimit = 64;
    QHash<QString, std::shared_ptr<Statement>> statements;
};

Statement* Database::cachedStatement(const QString& sql) const
{
    sqlite3* db = handle();
    if (!cache_)
        cache_ = std::make_shared<StatementCache>();
    if (const auto found = cache_->statements.constFind(sql); found != cache_->statements.constEnd()) {
        (*found)->reset();
        return found->get();
    }
    // A bounded cache: the writers use a handful of statements per table.
    if (cache_->statements.size() >= StatementCache::kLimit)
        cache_->statements.clear();
    auto statement = std::make_shared<Statement>(db, sql);
    cache_->statements.insert(sql, statement);
    return statement.get();
}

qint64 SqlExecutor::lastInsertRowId() const { return sqlite3_last_insert_rowid(handle()); }

int SqlExecutor::userVersion() const
{
    return int(scalar(QStringLiteral("PRAGMA user_version")).toLongLong());
}

Database::~Database() { close(); }

Database::Database(Database&& other) noexcept
    : db_(other.db_), path_(std::move(other.path_)), inTransaction_(other.inTransaction_),
      cache_(std::move(other.cache_)), checkpoints_(std::move(other.checkpoints_))
{
    other.db_ = nullptr;
    other.inTransaction_ = false;
}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        close();
        db_ = other.db_;
        path_ = std::move(other.path_);
        inTransaction_ = other.inTransaction_;
        cache_ = std::move(other.cache_);
        checkpoints_ = std::move(other.checkpoints_);
        other.db_ = nullptr;
        other.inTransaction_ = false;
    }
    return *this;
}

namespace {

// The path SQLite is given: the folder resolved, the file name as it is. SQLITE_OPEN_NOFOLLOW
// refuses a link anywhere in the path, but only the file itself is ours to refuse: a home or
// data folder reached through a link is an ordinary setup. With the folders resolved, a link
// SQLite still meets is the file itself (refused before it is followed, and the open itself
// never follows one), or a folder swapped for a link meanwhile (refused as well).
QByteArray openPath(const QString& path)
{
    const QByteArray native = path.toUtf8();
    // In-memory and temporary databases and URIs are not files of ours.
    if (native.isEmpty() || native == ":memory:" || native.startsWith("file:"))
        return native;
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
    const QByteArray name = native.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return native;
    char* resolved = ::realpath(folder.constData(), nullptr);
    // A folder that cannot be resolved (missing, no access) is left for SQLite to report.
    if (!resolved)
        return native;
    QByteArray result(resolved);
    std::free(resolved);
    if (!result.endsWith('/'))
        result += '/';
    return result + name;
}

} // namespace

Database Database::open(const QString& path)
{
    return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW);
}

Database Database::openReadOnly(const QString& path)
{
    return openWith(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW);
}

Database Database::openQueryOnly(const QString& path)
{
    Database db = openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    db.exec(QStringLiteral("PRAGMA query_only = ON; PRAGMA trusted_schema = OFF"));
    return db;
}

Database Database::openExisting(const QString& path)
{
    return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
}

namespace {

// Before the first connection: the library's memory statistics take one process-wide mutex
// around every allocation and free, which connections reading side by side on workers then wait
// for, over and over. Nothing here reads those statistics.
void configureLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_initialize();
    });
}

} // namespace

Database Database::openWith(const QString& path, int flags)
{
    configureLibrary();
    sqlite3* handle = nullptr;
    // A connection is used on one thread at a time (workers open their own), so SQLite need not
    // take the connection's mutex around every call: reading a row's columns took as many locks.
    int rc = sqlite3_open_v2(openPath(path).constData(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc));
        int code = handle ? sqlite3_extended_errcode(handle) : rc;
        sqlite3_close_v2(handle);
        throw SqliteError(code, message);
    }
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, 5000);
    // Statement journals and temporary tables stay in memory: a write statement with triggers
    // otherwise copies the pages it touches into a temporary file, row after row, and that file
    // would hold pages of the user's data outside the data folder.
    sqlite3_exec(handle, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    Database db;
    db.db_ = handle;
    db.path_ = path;
    return db;
}

// The checkpoints of one connection: at most one runs at a time, on the thread pool, over a
// connection of its own to the same file.
struct Database::Checkpoints {
    QByteArray path;
    int walPages = 0;
    std::atomic<bool> running{false};
    QFuture<void> last;

    static int onCommit(void* context, sqlite3*, const char*, int pages)
    {
        auto* self = static_cast<Checkpoints*>(context);
        if (pages < self->walPages || self->running.exchange(true))
            return SQLITE_OK;
        // The state outlives the job: close() waits for it.
        handOverToThread();
        self->last = QtConcurrent::run([self] {
            takeOverFromThread();
            sqlite3* handle = nullptr;
            if (sqlite3_open_v2(self->path.constData(), &handle,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr)
                == SQLITE_OK) {
                // A new connection meets the log with its first read; passive: copies what no
                // reader still needs and waits for nobody.
                sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
                sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            }
            sqlite3_close_v2(handle);
            handOverToThread();
            self->running = false;
        });
        return SQLITE_OK;
    }
};

void Database::checkpointInBackground(int walPages)
{
    sqlite3* db = handle();
    if (!checkpoints_) {
        checkpoints_ = std::make_shared<Checkpoints>();
        checkpoints_->path = openPath(path_);
    }
    checkpoints_->walPages = walPages;
    // Replaces SQLite's automatic checkpoint, which would copy on the committing thread.
    sqlite3_wal_hook(db, &Checkpoints::onCommit, checkpoints_.get());
}

void Database::close()
{
    if (checkpoints_) {
        if (db_)
            sqlite3_wal_hook(db_, nullptr, nullptr);
        checkpoints_->last.waitForFinished();
        takeOverFromThread();
        checkpoints_.reset();
    }
    if (db_) {
        if (inTransaction_)
            rollback();
        cache_.reset();
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

sqlite3* Database::handle() const
{
    if (!db_)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("database is not open"));
    return db_;
}

void Database::begin(TransactionMode mode)
{
    if (inTransaction_)
        throw std::logic_error("nested transaction");
    switch (mode) {
    case TransactionMode::Deferred:
        exec(QStringLiteral("BEGIN DEFERRED"));
        break;
    case TransactionMode::Immediate:
        exec(QStringLiteral("BEGIN IMMEDIATE"));
        break;
    case TransactionMode::Exclusive:
        exec(QStringLiteral("BEGIN EXCLUSIVE"));
        break;
    }
    inTransaction_ = true;
}

void Database::commit()
{
    exec(QStringLiteral("COMMIT"));
    inTransaction_ = false;
}

void Database::rollback() noexcept
{
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
}

QString sqlStringLiteral(const QString& value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

} // namespace velorin
