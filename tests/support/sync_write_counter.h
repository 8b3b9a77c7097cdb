#pragma once

// Counts every row write on the synchronised tables, the sync state and generation rows and the sync history, on
// every connection opened while it lives (the window's and those the workers open for
// themselves), and makes a chosen one fail (an SQL error: its transaction rolls back) or end the
// process with SIGKILL as it begins. One counter at a time.

#include "support/connection_hook.h"

#include "models/sync/cloud_sync_tables.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <csignal>

namespace velorin::test {

class SyncWriteCounter {
public:
    enum class Outcome { fail, kill };

    SyncWriteCounter() : hook_(&install) { reset(); }

    qint64 writes() const { return state().writes; }
    // Counting starts again from 0 with no write chosen.
    void reset()
    {
        state().at = -1;
        state().writes = 0;
    }
    // The n-th write from now (1-based) fails or ends the process.
    void choose(qint64 n, Outcome outcome)
    {
        state().writes = 0;
        state().outcome = outcome;
        state().at = n;
    }

private:
    struct State {
        std::atomic<qint64> writes{0};
        std::atomic<qint64> at{-1};
        std::atomic<Outcome> outcome{Outcome::fail};
    };
    static State& state()
    {
        static State instance;
        return instance;
    }

    // 1 when this write is to fail.
    static void seen(sqlite3_context* context, int, sqlite3_value**)
    {
        State& s = state();
        const bool chosen = ++s.writes == s.at;
        if (chosen && s.outcome == Outcome::kill)
            ::raise(SIGKILL);
        sqlite3_result_int(context, chosen ? 1 : 0);
    }

    static void install(sqlite3* db)
    {
        sqlite3_create_function(db, "sync_write_seen", 0, SQLITE_UTF8, nullptr, &seen, nullptr, nullptr);
        QStringList tables{QStringLiteral("cloud_sync_state"), QStringLiteral("cloud_sync_generation"),
                           QStringLiteral("cloud_sync_resolutions")};
        for (const CloudTableSpec& spec : cloudSyncTables())
            tables.append(spec.table);
        for (const QString& table : tables) {
            for (const char* operation : {"INSERT", "UPDATE", "DELETE"}) {
                // The names are the contract's own.
                const QByteArray sql = QStringLiteral("CREATE TEMP TRIGGER sync_write_%1_%2 BEFORE %2 ON %1 BEGIN "
                                                      "SELECT RAISE(ABORT, 'injected write failure') "
                                                      "WHERE sync_write_seen(); END;")
                                           .arg(table, QLatin1String(operation))
                                           .toUtf8();
                ConnectionHook::run(db, sql.constData());
            }
        }
    }

    ConnectionHook hook_;
};

} // namespace velorin::test
