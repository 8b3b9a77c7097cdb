// The server side of a push and a pull of the same dataset, as a hosted project runs them: the
// sync tests' PostgreSQL cluster, each schema the migrations have produced in its own database
// (after the first migration, after the first two, …; applied by the project owner without
// superuser rights), and the push and pull functions of the planner's protocol version
// (velorin_push_v1, velorin_pull_v1) called as the role "authenticated" with the 8 s statement
// timeout a hosted project sets for it. Datasets of 10,000, 40,000 and 50,000 rows (the last just
// under 16 MiB); every timed push replaces the stored dataset with one whose every row changed.
//
// Needs what the sync tests need (PostgreSQL, python3, and as root the "postgres" user); without
// it every benchmark reports an error and measures nothing. A push the timeout cancels is
// reported as such.
#include "models/sync/cloud_sync_protocol.h"
#include "models/sync/sync_tables.h"
#include "support/local_backend.h"
#include "support/sync_dataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>

using namespace velorin;

namespace {

const QString kOwner = QStringLiteral("4f1c2b3a-5d6e-4f70-8a9b-0c1d2e3f4a5b");
constexpr qint64 kMaxBytes = 16'777'216;
const int kSizes[] = {10'000, 40'000, 50'000};

class Connection {
public:
    explicit Connection(const QString& info) : conn_(PQconnectdb(info.toUtf8().constData()))
    {
        if (PQstatus(conn_) != CONNECTION_OK)
            throw std::runtime_error(std::string("connection failed: ") + PQerrorMessage(conn_));
    }
    ~Connection() { PQfinish(conn_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(const char* sql)
    {
        PGresult* result = PQexec(conn_, sql);
        const ExecStatusType status = PQresultStatus(result);
        const std::string message = PQresultErrorMessage(result);
        PQclear(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error(message);
    }

    struct Timed {
        double seconds = 0;
        // Empty when the call succeeded.
        std::string sqlstate;
        std::string message;
    };

    // One call as the signed-in owner inside its own transaction, committed when it succeeded;
    // only the call itself is timed.
    Timed call(const char* sql, const std::vector<QByteArray>& parameters, bool timeout)
    {
        exec("BEGIN");
        exec("SET LOCAL ROLE authenticated");
        exec(timeout ? "SET LOCAL statement_timeout = '8s'" : "SET LOCAL statement_timeout = 0");
        exec(QStringLiteral("SELECT set_config('request.jwt.claims', '{\"sub\":\"%1\",\"role\":\"authenticated\"}', "
                            "true)")
                 .arg(kOwner)
                 .toUtf8()
                 .constData());
        std::vector<const char*> values;
        for (const QByteArray& parameter : parameters)
            values.push_back(parameter.constData());
        const auto start = std::chrono::steady_clock::now();
        PGresult* result = PQexecParams(conn_, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        Timed timed;
        timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (PQresultStatus(result) != PGRES_TUPLES_OK) {
            const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            timed.sqlstate = state ? state : "?????";
            timed.message = PQresultErrorMessage(result);
        }
        PQclear(result);
        exec(timed.sqlstate.empty() ? "COMMIT" : "ROLLBACK");
        return timed;
    }

    qint64 version()
    {
        PGresult* result = PQexec(conn_, "SELECT coalesce(max(version), 0) FROM velorin.sync_heads");
        const qint64 value =
            PQresultStatus(result) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(result, 0, 0)).toLongLong() : -1;
        PQclear(result);
        return value;
    }

private:
    PGconn* conn_;
};

QStringList migrations()
{
    return QDir(QStringLiteral(VELORIN_SOURCE_ROOT "/backend/migrations"))
        .entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
}

// Two versions of a dataset of this many rows: every row of the second changed.
struct Datasets {
    QByteArray first;
    QByteArray second;
};

struct World {
    World()
    {
        if (!backend.ready()) {
            why = backend.why().toStdString();
            return;
        }
        try {
            // Task notes as long as keeps the largest dataset just inside the byte limit.
            const int largest = kSizes[std::size(kSizes) - 1];
            const JsonValue bare = bench::syncTerm(kOwner, bench::syncTermOfRows(largest, 0));
            const qint64 bytes = encodeSyncTables(bare).toUtf8().size();
            const qint64 tasks = qint64(bare.toObject().value(QStringLiteral("tasks")).toArray().size());
            padding = int((kMaxBytes - 4096 - bytes) / tasks);
            const QStringList names = migrations();
            for (int count = 1; count <= names.size(); ++count) {
                const QString database = QStringLiteral("schema_%1").arg(count);
                backend.sql(QStringLiteral("CREATE DATABASE %1").arg(database));
                backend.installSchema(database, count);
                connections[names.at(count - 1)] = std::make_unique<Connection>(backend.connectionString(database));
            }
        } catch (const std::exception& error) {
            why = error.what();
        }
    }

    const Datasets& datasets(int rows)
    {
        auto found = cache.find(rows);
        if (found == cache.end()) {
            Datasets made{
                encodeSyncTables(bench::syncTerm(kOwner, bench::syncTermOfRows(rows, padding))).toUtf8(),
                encodeSyncTables(bench::syncTerm(kOwner, bench::syncTermOfRows(rows, padding, 1'740'000'000'001)))
                    .toUtf8()};
            found = cache.emplace(rows, std::move(made)).first;
        }
        return found->second;
    }

    // Stores the first version of the dataset without a time limit, unless it is stored already.
    void store(const QString& schema, int rows)
    {
        if (stored[schema] == rows)
            return;
        Connection& db = *connections.at(schema);
        const Connection::Timed done = push(db, datasets(rows).first, false);
        if (!done.sqlstate.empty())
            throw std::runtime_error("the dataset was not stored: " + done.message);
        stored[schema] = rows;
    }

    static Connection::Timed push(Connection& db, const QByteArray& tables, bool timeout)
    {
        const QByteArray batch = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
        const QByteArray expected = QByteArray::number(db.version());
        static const QByteArray sql =
            "SELECT public." + syncFunctionName(SyncFunction::push).toUtf8() + "($1, $2, $3::json)::text";
        return db.call(sql.constData(), {batch, expected, tables}, timeout);
    }

    test::LocalBackend backend{test::LocalBackend::Options{.front = false}};
    std::string why;
    int padding = 0;
    std::map<QString, std::unique_ptr<Connection>> connections;
    std::map<int, Datasets> cache;
    std::map<QString, int> stored;
};

World& world()
{
    static World instance;
    return instance;
}

void report(benchmark::State& state, const Connection::Timed& timed)
{
    if (timed.sqlstate == "57014")
        state.SkipWithError("cancelled by the 8 s statement timeout (57014)");
    else
        state.SkipWithError(("failed with " + timed.sqlstate + ": " + timed.message).c_str());
}

// The world with this schema holding the dataset of this many rows, or null after reporting why not.
World* storedIn(benchmark::State& state, const QString& schema, int rows)
{
    World& w = world();
    if (!w.why.empty()) {
        state.SkipWithError(w.why.c_str());
        return nullptr;
    }
    const Datasets& data = w.datasets(rows);
    if (data.first.size() > kMaxBytes || data.second.size() > kMaxBytes) {
        state.SkipWithError("the dataset is larger than 16 MiB");
        return nullptr;
    }
    try {
        w.store(schema, rows);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return nullptr;
    }
    return &w;
}

void push(benchmark::State& state, const QString& schema, int rows)
{
    World* w = storedIn(state, schema, rows);
    if (!w)
        return;
    const Datasets& data = w->datasets(rows);
    Connection& db = *w->connections.at(schema);
    bool second = true;
    for (auto _ : state) {
        const Connection::Timed timed = World::push(db, second ? data.second : data.first, true);
        if (!timed.sqlstate.empty()) {
            // What stays stored is no longer known.
            w->stored[schema] = 0;
            report(state, timed);
            return;
        }
        state.SetIterationTime(timed.seconds);
        second = !second;
    }
    state.counters["rows"] = rows;
    state.counters["MiB"] = double(data.first.size()) / (1 << 20);
}

void pull(benchmark::State& state, const QString& schema, int rows)
{
    World* w = storedIn(state, schema, rows);
    if (!w)
        return;
    Connection& db = *w->connections.at(schema);
    const QByteArray pull = "SELECT public." + syncFunctionName(SyncFunction::pull).toUtf8() + "()::text";
    for (auto _ : state) {
        const Connection::Timed timed = db.call(pull.constData(), {}, true);
        if (!timed.sqlstate.empty()) {
            report(state, timed);
            return;
        }
        state.SetIterationTime(timed.seconds);
    }
    state.counters["rows"] = rows;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (const QString& schema : migrations()) {
        const std::string name = QFileInfo(schema).completeBaseName().toStdString();
        for (const int rows : kSizes) {
            benchmark::RegisterBenchmark(("BM_Push/" + name + "/" + std::to_string(rows)).c_str(),
                                         [schema, rows](benchmark::State& state) { push(state, schema, rows); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(4);
            benchmark::RegisterBenchmark(("BM_Pull/" + name + "/" + std::to_string(rows)).c_str(),
                                         [schema, rows](benchmark::State& state) { pull(state, schema, rows); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(4);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
