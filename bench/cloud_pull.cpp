// A full pull + merge + apply of a 10,000-row dataset from the local front and PostgreSQL, beside
// fetching the same JSON body with a plain HTTPS GET and inserting the same rows into SQLite
// with raw batched statements, in the same run.
//
// Needs what the sync tests need (PostgreSQL, python3, and as root the "postgres" user); without
// it both benchmarks report an error and measure nothing.
#include "application/sync/supabase_cloud_sync_gateway.h"
#include "data/data_space_store.h"
#include "data/space_database.h"
#include "data/sync/sqlite_cloud_sync_repository.h"
#include "domain/sync/cloud_merge_plan.h"
#include "domain/sync/cloud_sync_plan.h"
#include "models/sync/cloud_sync_protocol.h"
#include "models/sync/cloud_sync_tables.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "support/async.h"
#include "support/local_backend.h"
#include "support/local_tls_server.h"
#include "support/sync_dataset.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace velorin;
using namespace std::chrono_literals;

namespace {

// Each of World's two pushes sends its own batch id.
const QString kBatch1 = QStringLiteral("7a1f0c3e-2b4d-4e5f-8a6b-9c0d1e2f3a41");
const QString kBatch2 = QStringLiteral("7a1f0c3e-2b4d-4e5f-8a6b-9c0d1e2f3a42");

// 10,000 rows that the space database's own checks accept: a term with 50 courses, their rules,
// weeks, sessions, knowledge points with their reviews, exams, 3,990 tasks and a personal rule with its events.
JsonValue dataset(const QString& owner, const QString& changedTitle)
{
    // Fields not set here keep the defaults of SyncTermShape.
    bench::SyncTermShape shape;
    shape.courses = 50;
    shape.exams = 48;
    shape.scheduleRules = 10;
    shape.tasks = 3990;
    // Only task 7 takes its title from the caller. Passing "任务 7" gives the title the generator
    // would have made anyway, so the first dataset looks unedited and the second differs from it
    // through this one title.
    shape.taskTitle = [changedTitle](int t) { return t == 7 ? changedTitle : QStringLiteral("任务 %1").arg(t); };
    return bench::syncTerm(owner, shape);
}

// Everything both benchmarks share, made once.
struct World {
    // The steps build on each other: the sign-up yields the token and owner id that the pushes and
    // the dataset need, the device is set up against version 1, the second push then moves the
    // cloud on, and the body is fetched last so that it holds that second push.
    World()
    {
        // When the backend is not ready, why is set and the other members stay unfilled, so both
        // benchmarks test why before they touch anything else.
        if (!backend.ready()) {
            why = backend.why().toStdString();
            return;
        }
        const JsonObject session =
            backend.post(QStringLiteral("/auth/v1/signup"),
                         JsonObject{{QStringLiteral("email"), QStringLiteral("bench@example.com")},
                                    {QStringLiteral("password"), QStringLiteral("password-1")}})
                .toObject();
        token = session.value(QStringLiteral("access_token")).toString();
        identity = AccountIdentity{backend.projectUrl(),
                                   session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
                                   QStringLiteral("bench@example.com")};
        const JsonValue first = dataset(identity.userId, QStringLiteral("任务 7"));
        push(kBatch1, 0, first);

        // The device: synchronised at version 1, then one local edit.
        const QString device = dir.filePath(QStringLiteral("device.db"));
        {
            // The block ends the repository and the database before a benchmark copies device.db,
            // because copy() takes that one file only.
            Database db = initializeDatabase(device);
            DataSpaceStore::installGuards(db, identity.userId);
            SqliteCloudSyncRepository repository(db, identity.userId);
            // The dataset just pushed becomes the baseline at version 1, under the generation that
            // capture() reports at this moment.
            test::await(repository.finish([] {}, test::await(repository.capture()).generation, 1, normalizeSyncTables(first, identity.userId)));
            // This edit comes after finish(), so the local data differs from the baseline. It
            // touches another task than the cloud's edit does, which lets the merge combine both
            // without a conflict.
            db.execute(QStringLiteral("UPDATE tasks SET title = '本机改名', revision = 2 WHERE id = 't00001'"));
        }
        // The cloud moves on with another edit.
        push(kBatch2, 1, dataset(identity.userId, QStringLiteral("云端改名")));
        // Closed at once, so that the file can be copied: it gives the raw inserts a schema
        // without the dataset's rows.
        initializeDatabase(dir.filePath(QStringLiteral("empty.db"))).close();

        // The same body the pull returns, for the plain GET.
        body = JsonValue(backend.post(QStringLiteral("/rest/v1/rpc/") + syncFunctionName(SyncFunction::pull), JsonObject{}, token)).toUtf8();
        // The handler keeps a pointer to this World and reads body at each request, so the World
        // must stay at one address; world() holds it as a static.
        plain.handler = [this](const test::ReceivedRequest&) {
            test::ScriptedResponse response;
            response.body = body;
            response.headers = {{"Content-Type", "application/json"}};
            return response;
        };
    }

    // The expected version is the one the cloud holds before the push: 0 for the first batch, 1
    // for the second.
    void push(const QString& batch, qint64 expected, const JsonValue& tables)
    {
        backend.post(QStringLiteral("/rest/v1/rpc/") + syncFunctionName(SyncFunction::push),
                     JsonObject{{QStringLiteral("p_batch_id"), batch},
                                {QStringLiteral("p_expected_version"), expected},
                                {QStringLiteral("p_tables"), tables}},
                     token);
    }

    // The counter rises with each call and is shared by both benchmarks, so every run gets a file
    // of its own (run-1.db, run-2.db, …). This matters because QFile::copy does not overwrite an
    // existing file.
    QString copy(const char* source)
    {
        const QString target = dir.filePath(QStringLiteral("run-%1.db").arg(++runs));
        QFile::copy(dir.filePath(QString::fromLatin1(source)), target);
        return target;
    }

    test::LocalBackend backend;
    std::string why;
    QTemporaryDir dir;
    QString token;
    AccountIdentity identity;
    // Declared before plain and so destroyed after it: the server's handler reads these bytes.
    QByteArray body;
    test::LocalTlsServer plain;
    int runs = 0;
};

// Built at the first call, which comes from a benchmark and therefore after main has made the
// QCoreApplication.
World& world()
{
    static World instance;
    return instance;
}

void BM_PullMergeApply(benchmark::State& state)
{
    World& w = world();
    if (!w.why.empty()) {
        state.SkipWithError(w.why.c_str());
        return;
    }
    const SupabaseAccountConfig config(SupabaseAccountSettings{w.backend.projectUrl(), w.backend.publishableKey(), {}, {}, {}});
    const QString token = w.token;
    SupabaseCloudSyncGateway gateway(
        config, w.identity, [token](AccountIdentity) -> QCoro::Task<QString> { co_return token; },
        SystemClock::instance(), 60s);
    qint64 rows = 0;
    for (auto _ : state) {
        // Copying and opening the database are kept out of the time. A fresh copy puts each
        // iteration back at version 1 with the one local edit, whatever the previous one wrote.
        state.PauseTiming();
        Database db = Database::open(w.copy("device.db"));
        DataSpaceStore::installGuards(db, w.identity.userId);
        SqliteCloudSyncRepository repository(db, w.identity.userId);
        state.ResumeTiming();

        const LocalSyncCapture capture = test::await(repository.capture());
        const CloudSnapshot snapshot = test::await(gateway.pull());
        const CloudSyncPlan plan = planCloudSync(capture.baseline, capture.local, snapshot.tables());
        const CloudMergePlan merge = planCloudMerge(capture.baseline, capture.local, snapshot.tables());
        // Here the direction conflict is the expected answer, as both sides changed since the
        // baseline, while the merge plan must list no conflicting entry. Any other outcome would
        // time different work, so the benchmark stops.
        if (plan.direction() != CloudSyncDirection::conflict || !merge.conflicts().empty()) {
            state.SkipWithError("the dataset did not merge as planned");
            return;
        }
        // The same id can serve every iteration because each has its own database.
        const auto pending = test::await(repository.prepareResolution(SystemClock::instance().now(), [] {}, {}, capture, snapshot,
                                                          QStringLiteral("8b2e1d4f-3c5a-4b6d-9e7f-0a1b2c3d4e5f")));
        rows = syncRecordCount(pending->tables);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_PullMergeApply)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainGetAndRawInsert(benchmark::State& state)
{
    World& w = world();
    if (!w.why.empty()) {
        state.SkipWithError(w.why.c_str());
        return;
    }
    HttpClient client;
    qint64 rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = w.copy("empty.db");
        state.ResumeTiming();

        HttpRequest request;
        request.url = QUrl(w.plain.origin() + QStringLiteral("/pull.json"));
        const HttpResponse response = test::await(client.send(request, 60s));
        const JsonValue value = JsonValue::parseUtf8(test::await(response.readBody(64 << 20, 60s)));
        const JsonObject& tables = value.toObject().value(QStringLiteral("tables")).toObject();

        sqlite3* db = nullptr;
        // Without SQLITE_OPEN_CREATE the file must exist already, as the copy does.
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // One transaction spans all tables, so SQLite commits once instead of once per row.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        rows = 0;
        for (const CloudTableSpec& spec : cloudSyncTables()) {
            // One mark per column: three columns a, b, c give "(a,b,c) VALUES (?,?,?)". The same
            // column order decides the parameter numbers below.
            QStringList marks;
            for (qsizetype i = 0; i < spec.columns.size(); ++i)
                marks.append(QStringLiteral("?"));
            const QByteArray sql = (QStringLiteral("INSERT INTO ") + spec.table + QStringLiteral(" (")
                                    + spec.columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES (")
                                    + marks.join(QLatin1Char(',')) + QLatin1Char(')'))
                                       .toUtf8();
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
            for (const JsonValue& entry : tables.value(spec.table).toArray()) {
                const JsonObject& object = entry.toObject();
                for (int i = 0; i < int(spec.columns.size()); ++i) {
                    const JsonValue cell = object.value(spec.columns.at(i));
                    // SQLite numbers parameters from 1, hence i + 1. What is neither an integer
                    // nor a string is bound as NULL; binding every column matters, since
                    // sqlite3_reset keeps the previous row's values.
                    if (cell.isInteger()) {
                        sqlite3_bind_int64(stmt, i + 1, cell.toInteger());
                    } else if (cell.isString()) {
                        const QByteArray text = cell.toString().toUtf8();
                        // SQLITE_TRANSIENT makes SQLite copy the bytes, as text is gone before
                        // sqlite3_step runs.
                        sqlite3_bind_text(stmt, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                    } else {
                        sqlite3_bind_null(stmt, i + 1);
                    }
                }
                sqlite3_step(stmt);
                sqlite3_reset(stmt);
                ++rows;
            }
            // The statement is prepared once per table, reused for its rows and released here
            // before the next table's replaces it.
            sqlite3_finalize(stmt);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_PlainGetAndRawInsert)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Takes the benchmark library's own flags out of argc and argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
