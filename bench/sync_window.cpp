// A whole manual sync of the "×4" data (tests/support/student_terms.h: two terms, 8,000 tasks,
// about 16,300 rows) as a student meets it: both sides changed since they last agreed, 300 tasks
// on both (300 conflict groups, chosen alternately), the preview, the choices and the confirmation
// with its pull, merge, write and push, through the tests' local backend (PostgreSQL and the
// local front over HTTPS). Meanwhile a timer on the window's thread ticks every millisecond; the
// counter longest_gap_ms is the longest time between two of its ticks, that is the longest the
// window could not answer. The views' reload after the apply is not part of it (a no-op here).
//
// Needs what the sync tests need (PostgreSQL, python3, and as root the "postgres" user); without
// it the benchmark reports an error and measures nothing.
#include "application/sync/cloud_sync_controller.h"
#include "application/sync/supabase_cloud_sync_gateway.h"
#include "data/data_space_store.h"
#include "data/space_database.h"
#include "data/sync/sqlite_cloud_sync_repository.h"
#include "models/sync/cloud_sync_tables.h"
#include "platform/clock.h"
#include "platform/id_source.h"
#include "support/async.h"
#include "support/local_backend.h"
#include "support/student_terms.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace velorin;
using namespace std::chrono_literals;

namespace {

constexpr int kConflicts = 300;
constexpr qint64 kLocalEdit = 1'750'000'000'000;
constexpr qint64 kRemoteEdit = 1'750'000'100'000;

// The longest time between two ticks of a 1 ms timer on this thread while it runs.
class GapWatch {
public:
    GapWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start()
    {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        timer_.start();
    }
    double stop()
    {
        timer_.stop();
        longest_ = std::max(longest_, clock_.nsecsElapsed() - last_);
        return double(longest_) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// One account whose cloud holds the terms with the remote edits at version 2, and a device that
// synchronised version 1 and then made the local edits.
struct Round {
    Round(test::LocalBackend& backend, const QString& folder, int number)
    {
        const QString email = QStringLiteral("window-%1@example.com").arg(number);
        const JsonObject session =
            backend.post(QStringLiteral("/auth/v1/signup"),
                         JsonObject{{QStringLiteral("email"), email},
                                    {QStringLiteral("password"), QStringLiteral("password-1")}})
                .toObject();
        token = session.value(QStringLiteral("access_token")).toString();
        identity = AccountIdentity{backend.projectUrl(),
                                   session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
                                   email};
        const JsonValue terms = test::studentTerms(identity.userId, 2);
        const test::TermEdits edits = test::diverging(kConflicts);
        push(backend, QStringLiteral("7a1f0c3e-2b4d-4e5f-8a6b-9c0d1e2f3a%1").arg(number * 2 + 10), 0, terms);
        push(backend, QStringLiteral("7a1f0c3e-2b4d-4e5f-8a6b-9c0d1e2f3a%1").arg(number * 2 + 11), 1,
             test::edited(terms, edits.remote, kRemoteEdit));

        path = QDir(folder).filePath(QStringLiteral("device-%1.db").arg(number));
        db = initializeDatabase(path);
        DataSpaceStore::installGuards(db, identity.userId);
        repository = std::make_unique<SqliteCloudSyncRepository>(db, identity.userId);
        test::await(repository->finish([] {}, test::await(repository->capture()).generation, 1,
                                       normalizeSyncTables(terms, identity.userId)));
        test::applyEdits(db, edits.local, kLocalEdit);
        rows = syncRecordCount(normalizeSyncTables(terms, identity.userId));
    }

    void push(test::LocalBackend& backend, const QString& batch, qint64 expected, const JsonValue& tables)
    {
        backend.post(QStringLiteral("/rest/v1/rpc/velorin_push_v1"),
                     JsonObject{{QStringLiteral("p_batch_id"), batch},
                                {QStringLiteral("p_expected_version"), expected},
                                {QStringLiteral("p_tables"), tables}},
                     token);
    }

    QString token;
    AccountIdentity identity;
    QString path;
    Database db;
    std::unique_ptr<SqliteCloudSyncRepository> repository;
    qsizetype rows = 0;
};

// Waits in the event loop until the condition holds.
void waitUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::sendPostedEvents();
    }
}

void BM_WholeSyncOfTwoTerms(benchmark::State& state)
{
    static test::LocalBackend backend;
    if (!backend.ready()) {
        state.SkipWithError(backend.why().toStdString().c_str());
        return;
    }
    QTemporaryDir folder;
    GapWatch watch;
    double longest = 0;
    qsizetype rows = 0;
    int number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto round = std::make_unique<Round>(backend, folder.path(), ++number);
        const SupabaseAccountConfig config(
            SupabaseAccountSettings{backend.projectUrl(), backend.publishableKey(), {}, {}, {}});
        const QString token = round->token;
        auto gateway = std::make_unique<SupabaseCloudSyncGateway>(
            config, round->identity, [token](AccountIdentity) -> QCoro::Task<QString> { co_return token; },
            SystemClock::instance(), 120s);
        CloudApplyCallbacks callbacks;
        callbacks.checkIdentity = [] {};
        callbacks.prepare = []() -> QCoro::Task<> { co_return; };
        callbacks.reload = []() -> QCoro::Task<> { co_return; };
        callbacks.finish = [] {};
        CloudSyncController controller(std::move(callbacks), std::move(gateway), *round->repository,
                                       SystemClock::instance(), RandomIdSource::instance());
        state.ResumeTiming();

        watch.start();
        const bool previewed = test::await(controller.preparePreview());
        if (!previewed || !controller.preview() || !controller.preview()->merge()) {
            watch.stop();
            state.SkipWithError("the preview failed");
            return;
        }
        bool left = true;
        for (const CloudMergeConflict& conflict : controller.preview()->merge()->conflicts()) {
            controller.chooseConflict(conflict.groupId, left ? CloudConflictSide::local : CloudConflictSide::remote);
            left = !left;
        }
        waitUntil([&] { return controller.preview()->canConfirm() || controller.preview()->resolveError(); });
        const bool confirmed = test::await(controller.confirm());
        const double gap = watch.stop();
        if (!confirmed) {
            state.SkipWithError(controller.message().value_or(QString()).toStdString().c_str());
            return;
        }
        longest = std::max(longest, gap);
        rows = round->rows;

        state.PauseTiming();
        round.reset();
        state.ResumeTiming();
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["rows"] = double(rows);
    state.counters["conflicts"] = kConflicts;
}
BENCHMARK(BM_WholeSyncOfTwoTerms)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
