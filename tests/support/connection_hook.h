#pragma once

// A setup run on every SQLite connection the process opens while the hook lives (SQLite's
// automatic extensions), on the thread that opens it: the connections that workers open for
// themselves are out of a test's reach otherwise. One hook at a time; the setup must be safe to
// run on any thread, and errors of its statements (a file without the tables yet) are ignored.

#include <sqlite3.h>

#include <functional>
#include <utility>

namespace velorin::test {

class ConnectionHook {
public:
    explicit ConnectionHook(std::function<void(sqlite3*)> setup)
    {
        current() = std::move(setup);
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&entry));
    }
    ~ConnectionHook()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&entry));
        current() = nullptr;
    }
    ConnectionHook(const ConnectionHook&) = delete;
    ConnectionHook& operator=(const ConnectionHook&) = delete;

    // Runs one statement of a setup, ignoring its failure.
    static void run(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

private:
    static std::function<void(sqlite3*)>& current()
    {
        static std::function<void(sqlite3*)> setup;
        return setup;
    }

    static int entry(sqlite3* db, char**, const sqlite3_api_routines*)
    {
        if (current()) {
            // The program keeps its temporary objects in memory; changing the setting later would
            // drop those the setup makes.
            run(db, "PRAGMA temp_store = MEMORY");
            current()(db);
            // SQLite fails the open when the connection's last statement failed.
            run(db, "SELECT 1");
        }
        return SQLITE_OK;
    }
};

} // namespace velorin::test
