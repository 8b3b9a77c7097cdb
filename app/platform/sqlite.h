#pragma once

#include "platform/row_map.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace velorin {

// An error reported by SQLite; its message is SQLite's own English text (trigger texts included).
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, QString message);
    int code() const noexcept { return code_; }           // extended result code
    int primaryCode() const noexcept { return code_ & 0xff; }
    const QString& message() const noexcept { return message_; }

private:
    int code_;
    QString message_;
};

// A text value already encoded as UTF-8, bound as TEXT: a large dataset is encoded once, off the
// UI thread, and neither converted nor copied again where it is written. It is bound without a
// copy, so the value bound must outlive the statement's run (the parameters of execute, query,
// scalar and executeCached do).
struct SqlUtf8 {
    QByteArray bytes;
};

// One prepared statement; values are bound by position (1-based) from QVariant.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;

    void bind(int index, const QVariant& value);
    void bindAll(const QVariantList& values);
    // Advances; true while a row is available.
    bool step();
    void reset();
    int columnCount() const;
    QString columnName(int index) const;
    QVariant column(int index) const;
    RowMap row() const;

    // The current row read by column, for records that take their values straight from it.
    enum class Kind { null, integer, real, text, blob };
    Kind columnKind(int index) const;
    qint64 columnInteger(int index) const;
    QString columnText(int index) const;
    // The column of that name (the last one of it, as row() keeps); -1 when there is none.
    int columnIndex(QLatin1StringView name) const;

private:
    const QStringList& names() const;
    bool sameName(int index, QLatin1StringView name) const;

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    // The column names, read once for all the rows of the statement; distinct is false when a
    // name repeats (a later column then replaces the earlier one's value, as RowMap::insert does).
    mutable QStringList names_;
    // The same names as UTF-8, compared byte for byte with the names asked for; none for a name
    // that is not plain ASCII, which is compared as text.
    mutable QList<std::optional<QByteArray>> utf8Names_;
    // Where the names asked for were found, by the address and length of the text asked with.
    struct Found {
        const char* name;
        qsizetype size;
        int index;
        // The column's name in UTF-8 when it is plain ASCII; null otherwise.
        const char* bytes;
    };
    mutable std::vector<Found> found_;
    mutable std::size_t nextFound_ = 0;
    mutable bool distinct_ = true;
    // The text last read from each column, shared with the next row that holds the same value.
    mutable std::vector<QString> lastTexts_;
};

// What can run SQL: an open database or a transaction on it. SQL text is always a constant of
// ours; every value goes through the bound parameters.
class SqlExecutor {
public:
    virtual ~SqlExecutor() = default;
    virtual sqlite3* handle() const = 0;

    // Runs one or more statements without parameters.
    void exec(const QString& sql) const;
    // Runs one statement; returns the number of rows changed.
    int execute(const QString& sql, const QVariantList& params = {}) const;
    QList<RowMap> query(const QString& sql, const QVariantList& params = {}) const;
    std::optional<RowMap> queryOne(const QString& sql, const QVariantList& params = {}) const;
    // First column of the first row, or an invalid QVariant.
    QVariant scalar(const QString& sql, const QVariantList& params = {}) const;
    Statement prepare(const QString& sql) const { return Statement(handle(), sql); }
    // Like execute, through a statement the connection keeps prepared between calls: for the SQL
    // of the row writers, which runs again and again with other values. Compiling a write
    // statement (with its triggers) costs more than running it.
    int executeCached(const QString& sql, const QVariantList& params = {}) const;
    // The connection's kept statement for this SQL, reset and unbound; none when the executor
    // keeps none.
    virtual Statement* cachedStatement(const QString& sql) const;
    qint64 lastInsertRowId() const;
    int userVersion() const;
};

class Transaction;
struct StatementCache;

enum class TransactionMode { Deferred, Immediate, Exclusive };

// One SQLite connection, closed when destroyed. Used on one thread only.
class Database : public SqlExecutor {
public:
    Database() = default;
    ~Database() override;
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when missing) with extended result codes on.
    static Database open(const QString& path);
    // Opens an existing file that this connection may not change.
    static Database openReadOnly(const QString& path);
    // A reading connection of its own to a file another connection writes (in WAL mode, so that
    // neither waits for the other): the file must exist, and "PRAGMA query_only" refuses every
    // change; its schema is not trusted to run functions. For a worker thread.
    static Database openQueryOnly(const QString& path);
    // A writing connection of its own to a file another connection holds open (a worker's beside
    // the window's): the file must exist; it is never created.
    static Database openExisting(const QString& path);

    bool isOpen() const { return db_ != nullptr; }
    // Waits for a checkpoint still running on a worker, then closes.
    void close();
    // In WAL mode: once a commit leaves at least `walPages` pages in the log, a worker copies them
    // into the file (a passive checkpoint on a connection of its own) instead of the committing
    // thread, which never waits for that copy.
    void checkpointInBackground(int walPages);
    sqlite3* handle() const override;
    Statement* cachedStatement(const QString& sql) const override;
    QString path() const { return path_; }
    bool inTransaction() const { return inTransaction_; }

    // Runs fn inside one transaction: commit when it returns, roll back when it throws.
    // A transaction inside another is a programming error.
    template <typename F>
    auto transaction(F&& fn, TransactionMode mode = TransactionMode::Immediate)
        -> std::invoke_result_t<F, Transaction&>;

private:
    static Database openWith(const QString& path, int flags);
    void begin(TransactionMode mode);
    void commit();
    void rollback() noexcept;

    sqlite3* db_ = nullptr;
    QString path_;
    bool inTransaction_ = false;
    // Finalized before the connection closes.
    mutable std::shared_ptr<StatementCache> cache_;
    struct Checkpoints;
    std::shared_ptr<Checkpoints> checkpoints_;
};

class Transaction final : public SqlExecutor {
public:
    explicit Transaction(Database& db) : db_(db) {}
    sqlite3* handle() const override { return db_.handle(); }
    Statement* cachedStatement(const QString& sql) const override { return db_.cachedStatement(sql); }
    Database& database() const { return db_; }

private:
    Database& db_;
};

template <typename F>
auto Database::transaction(F&& fn, TransactionMode mode) -> std::invoke_result_t<F, Transaction&>
{
    begin(mode);
    Transaction tx(*this);
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F, Transaction&>>) {
            std::invoke(std::forward<F>(fn), tx);
            commit();
        } else {
            auto result = std::invoke(std::forward<F>(fn), tx);
            commit();
            return result;
        }
    } catch (...) {
        rollback();
        throw;
    }
}

// Escapes a value as an SQL string literal, for the rare statements that cannot take parameters
// (trigger bodies).
QString sqlStringLiteral(const QString& value);

} // namespace velorin

Q_DECLARE_METATYPE(velorin::SqlUtf8)
