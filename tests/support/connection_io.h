#pragma once

// What one connection reads from and writes to its files: the pages its cache missed (read from
// the database or its log) and the pages it wrote, as SQLite counts them per connection. The
// connection is the first one opened on the path while the counter lives (through the tests'
// connection hook); it must stay open as long as it is counted.

#include "support/connection_hook.h"

#include <QString>

#include <mutex>

namespace velorin::test {

class ConnectionIo {
public:
    explicit ConnectionIo(const QString& path)
        : hook_([](sqlite3* db) {
              std::lock_guard lock(state().mutex);
              const char* file = sqlite3_db_filename(db, "main");
              if (!state().db && file && QString::fromUtf8(file) == state().path)
                  state().db = db;
          })
    {
        std::lock_guard lock(state().mutex);
        state().path = path;
        state().db = nullptr;
    }
    ~ConnectionIo()
    {
        std::lock_guard lock(state().mutex);
        state().db = nullptr;
    }

    bool found() const { return state().db != nullptr; }
    // Bytes since the last reset (pages times the page size).
    qint64 read() const { return pages(SQLITE_DBSTATUS_CACHE_MISS, false) * pageSize(); }
    qint64 written() const { return pages(SQLITE_DBSTATUS_CACHE_WRITE, false) * pageSize(); }
    void reset() const
    {
        pages(SQLITE_DBSTATUS_CACHE_MISS, true);
        pages(SQLITE_DBSTATUS_CACHE_WRITE, true);
    }

private:
    struct State {
        std::mutex mutex;
        QString path;
        sqlite3* db = nullptr;
    };
    static State& state()
    {
        static State instance;
        return instance;
    }
    static qint64 pages(int op, bool reset)
    {
        int current = 0;
        int highest = 0;
        if (state().db)
            sqlite3_db_status(state().db, op, &current, &highest, reset ? 1 : 0);
        return current;
    }
    static qint64 pageSize()
    {
        sqlite3_stmt* statement = nullptr;
        qint64 size = 0;
        if (state().db && sqlite3_prepare_v2(state().db, "PRAGMA page_size", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            size = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return size;
    }

    ConnectionHook hook_;
};

} // namespace velorin::test
