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

const QString kBatch1 = QStringLiteral("7a1f0c3e-2b4d-4e5f-8a6b-9c0d1e2f3a41");
const QString kBatch2 = QStringLiteral("7a1f0c3e-2b4d-4e5f-8a6b-9c0d1e2f3a42");

using Cells = bench::SyncCells;

// 10,000 rows that the space database's own checks accept: a term with 50 courses, their rules,
// weeks, sessions, knowledge points with their reviews, exams, 3,990 tasks and a personal rule with its events.
JsonValue dataset(const QString& owner, const QString& changedTitle)
{
    std::array<JsonArray, kCloudSyncTableCount> tables;
    auto add = [&](const char* table, const Cells& cells) {
        tables[std::size_t(cloudSyncTableIndex(QString::fromLatin1(table)))].push_back(
            JsonValue(bench::syncRow(owner, table, cells)));
    };
    add("semesters", {{"id", "s1"}, {"name", "2025 春"}, {"start_date", "2025-02-24"}, {"end_date", "2025-06-30"},
                      {"week1_monday", "2025-02-24"}, {"week_count", 20}, {"timezone", "Asia/Shanghai"}});
    add("semester_periods", {{"id", "p1"}, {"semester_id", "s1"}, {"period_number", 1}, {"start_time", "08:00"},
                             {"end_time", "08:45"}});
    for (int c = 0; c < 50; ++c) {
        const QString course = QStringLiteral("c%1").arg(c);
        const QString rule = QStringLiteral("r%1").arg(c);
        add("courses", {{"id", course}, {"semester_id", "s1"}, {"code", QStringLiteral("CODE%1").arg(c)},
                        {"name", QStringLiteral("课程 %1").arg(c)}});
        add("course_pages", {{"id", QStringLiteral("pg%1").arg(c)}, {"course_id", course}, {"body_markdown", "# 课程主页"}});
        add("course_rules", {{"id", rule}, {"course_id", course}, {"rule_key", QStringLiteral("rule-%1").arg(c)},
                             {"weekday", 1 + c % 7}, {"start_period", 1}, {"end_period", 2}, {"session_type", "lecture"},
                             {"enabled", 1}});
        for (int w = 1; w <= 20; ++w)
            add("course_rule_weeks", {{"rule_id", rule}, {"week_number", w}});
        for (int s = 0; s < 40; ++s) {
            const QString session = QStringLiteral("ss%1-%2").arg(c).arg(s);
            const qint64 start = 1'740'960'000'000 + qint64(s) * 86'400'000;
            add("course_sessions", {{"id", session}, {"course_id", course}, {"rule_id", rule},
                                    {"origin_date", QStringLiteral("2025-03-%1").arg(s + 1, 2, 10, QLatin1Char('0'))},
                                    {"source_week", 1 + s % 20}, {"lesson_index", 1}, {"base_start_at", start},
                                    {"base_end_at", start + 2'700'000}, {"base_type", "lecture"},
                                    {"base_status", "active"}, {"override_patch", "{}"}});
            if (s < 20) {
                const QString content = QStringLiteral("ct%1-%2").arg(c).arg(s);
                add("course_contents", {{"id", content}, {"session_id", session}, {"title", "知识点"}, {"notes", ""},
                                        {"position", 0}});
                add("review_items", {{"id", QStringLiteral("ri%1-%2").arg(c).arg(s)}, {"content_id", content},
                                     {"status", "not_reviewed"}});
            }
        }
    }
    for (int e = 0; e < 48; ++e)
        add("exams", {{"id", QStringLiteral("ex%1").arg(e)}, {"course_id", QStringLiteral("c%1").arg(e)},
                      {"title", "期中"}, {"exam_type", "midterm"}, {"start_at", qint64(1'745'000'000'000)},
                      {"end_at", qint64(1'745'007'200'000)}, {"location", ""}, {"notes", ""}});
    for (int t = 0; t < 3990; ++t)
        add("tasks", {{"id", QStringLiteral("t%1").arg(t, 5, 10, QLatin1Char('0'))},
                      {"title", t == 7 ? changedTitle : QStringLiteral("任务 %1").arg(t)}, {"category", "personal"},
                      {"status", "todo"}, {"notes", ""}});
    for (int r = 0; r < 10; ++r) {
        const QString rule = QStringLiteral("sr%1").arg(r);
        add("schedule_rules", {{"id", rule}, {"rule_key", QStringLiteral("key-%1").arg(r)}, {"title", "健身"},
                               {"notes", ""}, {"weekday", 1 + r % 7}, {"valid_from", "2025-03-01"},
                               {"valid_until", "2025-06-30"}, {"start_time", "18:00"}, {"end_time", "19:00"},
                               {"end_day_offset", 0}, {"timezone", "Asia/Shanghai"}, {"enabled", 1}});
        for (int d = 0; d < 80; ++d)
            add("schedules", {{"id", QStringLiteral("sc%1-%2").arg(r).arg(d)}, {"rule_id", rule},
                              {"origin_date", QDate(2025, 3, 1).addDays(d).toString(Qt::ISODate)}, {"base_title", "健身"},
                              {"base_notes", ""}, {"base_start_at", qint64(1'741'082'400'000)},
                              {"base_end_at", qint64(1'741'086'000'000)}, {"base_status", "active"},
                              {"timezone", "Asia/Shanghai"}, {"base_rule_revision", 1}, {"override_patch", "{}"}});
    }
    JsonObject object;
    for (const CloudTableSpec& spec : cloudSyncTables())
        object.insert(spec.table, JsonValue(tables[std::size_t(spec.index)]));
    return JsonValue(object);
}

JsonValue post(const test::LocalBackend& backend, const QString& path, const JsonValue& body, const QString& token = {})
{
    HttpClient client;
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(backend.projectUrl() + path);
    request.headers = {{"apikey", backend.publishableKey().toUtf8()}, {"content-type", "application/json"}};
    if (!token.isEmpty())
        request.headers.append({"authorization", "Bearer " + token.toUtf8()});
    request.body = body.toUtf8();
    const HttpResponse response = test::await(client.send(request, 60s));
    return JsonValue::parseUtf8(test::await(response.readBody(64 << 20, 60s)));
}

// Everything both benchmarks share, made once.
struct World {
    World()
    {
        if (!backend.ready()) {
            why = backend.why().toStdString();
            return;
        }
        const JsonObject session =
            post(backend, QStringLiteral("/auth/v1/signup"),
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
            Database db = initializeDatabase(device);
            DataSpaceStore::installGuards(db, identity.userId);
            SqliteCloudSyncRepository repository(db, identity.userId);
            repository.finish([] {}, repository.capture().generation, 1, normalizeSyncTables(first, identity.userId));
            db.execute(QStringLiteral("UPDATE tasks SET title = '本机改名', revision = 2 WHERE id = 't00001'"));
        }
        // The cloud moves on with another edit.
        push(kBatch2, 1, dataset(identity.userId, QStringLiteral("云端改名")));
        initializeDatabase(dir.filePath(QStringLiteral("empty.db"))).close();

        // The same body the pull returns, for the plain GET.
        body = JsonValue(post(backend, QStringLiteral("/rest/v1/rpc/velorin_pull_v1"), JsonObject{}, token)).toUtf8();
        plain.handler = [this](const test::ReceivedRequest&) {
            test::ScriptedResponse response;
            response.body = body;
            response.headers = {{"Content-Type", "application/json"}};
            return response;
        };
    }

    void push(const QString& batch, qint64 expected, const JsonValue& tables)
    {
        post(backend, QStringLiteral("/rest/v1/rpc/velorin_push_v1"),
             JsonObject{{QStringLiteral("p_batch_id"), batch},
                        {QStringLiteral("p_expected_version"), expected},
                        {QStringLiteral("p_tables"), tables}},
             token);
    }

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
    QByteArray body;
    test::LocalTlsServer plain;
    int runs = 0;
};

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
        state.PauseTiming();
        Database db = Database::open(w.copy("device.db"));
        DataSpaceStore::installGuards(db, w.identity.userId);
        SqliteCloudSyncRepository repository(db, w.identity.userId);
        state.ResumeTiming();

        const LocalSyncCapture capture = repository.capture();
        const CloudSnapshot snapshot = test::await(gateway.pull());
        const CloudSyncPlan plan = planCloudSync(capture.baseline, capture.local, snapshot.tables());
        const CloudMergePlan merge = planCloudMerge(capture.baseline, capture.local, snapshot.tables());
        if (plan.direction() != CloudSyncDirection::conflict || !merge.conflicts().empty()) {
            state.SkipWithError("the dataset did not merge as planned");
            return;
        }
        const auto pending = repository.prepareResolution(SystemClock::instance().now(), [] {}, {}, capture, snapshot,
                                                          QStringLiteral("8b2e1d4f-3c5a-4b6d-9e7f-0a1b2c3d4e5f"));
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
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        rows = 0;
        for (const CloudTableSpec& spec : cloudSyncTables()) {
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
                    if (cell.isInteger()) {
                        sqlite3_bind_int64(stmt, i + 1, cell.toInteger());
                    } else if (cell.isString()) {
                        const QByteArray text = cell.toString().toUtf8();
                        sqlite3_bind_text(stmt, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                    } else {
                        sqlite3_bind_null(stmt, i + 1);
                    }
                }
                sqlite3_step(stmt);
                sqlite3_reset(stmt);
                ++rows;
            }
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
