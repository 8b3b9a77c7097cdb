// A whole manual sync of the "×4" data (tests/support/student_terms.h: two terms, 8,000 tasks,
// about 16,500 rows; the argument is the number of terms, 4 for "×8") as a student meets it: both
// sides changed since they last agreed, 300 tasks on both (300 conflict groups, chosen
// alternately), the preview, the choices and the confirmation with its pull, merge, write, the
// views' reload (the real task, academic and personal-schedule controllers) and the push with its
// acknowledgement, through the tests' local backend (PostgreSQL and the local front over HTTPS).
// Meanwhile a timer on the window's thread ticks every millisecond; the counter longest_gap_ms is
// the longest time between two of its ticks, that is the longest the window could not answer;
// confirm_gap_ms the same from the confirmation on. busy_ms and confirm_busy_ms are the most
// processor time the window's thread spent between two ticks: its longest piece of work at once,
// which a loaded machine stretches into a longer gap.
//
// BM_FirstDownload is the first sync of a new device: its account space is empty and the cloud
// holds the terms, which the confirmation downloads, writes and shows in the views.
//
// BM_AnEditDuringTheMergesWrite saves an edit of a task on the window's connection as soon as
// the merge's write holds the lock (seen through a probe connection that does not wait): the edit
// waits on the busy timeout until the write has committed, then commits. edit_ms is the longest
// time that edit took, edit_alone_ms the same edit without a write beside it.
//
// Needs what the sync tests need (PostgreSQL, python3, and as root the "postgres" user); without
// it the benchmark reports an error and measures nothing.
#include "application/sync/cloud_sync_controller.h"
#include "application/sync/supabase_cloud_sync_gateway.h"
#include "application/tasks/task_controller.h"
#include "application/workspace/space_controller.h"
#include "application/workspace/stand_in_services.h"
#include "data/data_space_store.h"
#include "data/space_database.h"
#include "data/sync/sqlite_cloud_sync_repository.h"
#include "models/sync/cloud_sync_protocol.h"
#include "models/sync/cloud_sync_tables.h"
#include "platform/clock.h"
#include "platform/id_source.h"
#include "support/async.h"
#include "support/local_backend.h"
#include "support/student_terms.h"
#include "support/gap_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>

using namespace velorin;
using namespace std::chrono_literals;

namespace {

constexpr int kConflicts = 300;
constexpr qint64 kLocalEdit = 1'750'000'000'000;
constexpr qint64 kRemoteEdit = 1'750'000'100'000;

using velorin::bench::GapWatch;

// One account whose cloud holds the terms with the remote edits at version 2, and a device that
// synchronised version 1 and then made the local edits; or, for a first download, a device that
// never synchronised and holds nothing.
struct Round {
    Round(test::LocalBackend& backend, const QString& folder, int number, int termCount, bool firstDownload = false)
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
        const JsonValue terms = test::studentTerms(identity.userId, termCount);
        const test::TermEdits edits = test::diverging(kConflicts);
        push(backend, QStringLiteral("7a1f0c3e-2b4d-4e5f-8a6b-9c0d1e2f3a%1").arg(number * 2 + 10), 0, terms);
        push(backend, QStringLiteral("7a1f0c3e-2b4d-4e5f-8a6b-9c0d1e2f3a%1").arg(number * 2 + 11), 1,
             test::edited(terms, edits.remote, kRemoteEdit));

        path = QDir(folder).filePath(QStringLiteral("device-%1.db").arg(number));
        db = initializeDatabase(path);
        DataSpaceStore::installGuards(db, identity.userId);
        repository = std::make_unique<SqliteCloudSyncRepository>(db, identity.userId);
        if (!firstDownload) {
            test::await(repository->finish([] {}, test::await(repository->capture()).generation, 1,
                                           normalizeSyncTables(terms, identity.userId)));
            test::applyEdits(db, edits.local, kLocalEdit);
        }
        const SyncTables tables = normalizeSyncTables(terms, identity.userId);
        rows = syncRecordCount(tables);
        tasks = tables.rows(QStringLiteral("tasks")).size();
        // A task neither side edited.
        QSet<QString> edited;
        for (const std::vector<test::TermEdit>* list : {&edits.local, &edits.remote}) {
            for (const test::TermEdit& edit : *list)
                edited.insert(edit.id);
        }
        for (const SyncRow& task : tables.rows(QStringLiteral("tasks"))) {
            if (!edited.contains(task.value(u"id").toText()))
                untouchedTask = task.value(u"id").toText();
        }

        store = std::make_unique<DataSpaceStore>(folder, QDir(folder).filePath(QStringLiteral("offline.db")));
        views = parts.createViews(db, DataSpace(identity), *store);
        for (SpaceViewController* view : {views.academic.get(), views.tasks.get(), views.personal.get()})
            test::await(view->load());
    }

    ~Round()
    {
        for (SpaceViewController* view : {views.academic.get(), views.tasks.get(), views.personal.get()})
            test::await(view->settle());
    }

    // The student's edit of a task, saved on the window's connection.
    void editTask(int number)
    {
        db.execute(QStringLiteral("UPDATE tasks SET title = ?, revision = revision + 1 WHERE id = ?"),
                   {QStringLiteral("同步时改名 %1").arg(number), untouchedTask});
    }

    void push(test::LocalBackend& backend, const QString& batch, qint64 expected, const JsonValue& tables)
    {
        backend.post(QStringLiteral("/rest/v1/rpc/") + syncFunctionName(SyncFunction::push),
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
    qsizetype tasks = 0;
    QString untouchedTask;
    StandInWorkspaceParts parts;
    std::unique_ptr<DataSpaceStore> store;
    SpaceViews views;
};

// The views read again after the apply, as the workspace does it.
QCoro::Task<> reloadViews(SpaceViews* views)
{
    auto academic = views->academic->reload();
    auto tasks = views->tasks->reload();
    auto personal = views->personal->reload();
    co_await academic;
    co_await tasks;
    co_await personal;
}

// A connection that sees, without waiting, whether a writer holds the lock of the file.
class LockProbe {
public:
    explicit LockProbe(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db_, 0);
    }
    ~LockProbe() { sqlite3_close_v2(db_); }
    bool writerBusy()
    {
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return true;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

private:
    sqlite3* db_ = nullptr;
};

// Waits in the event loop until the condition holds.
void waitUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::sendPostedEvents();
    }
}

// The window's longest gaps in one sync: through all of it, and from the confirmation on.
struct Gaps {
    double whole = 0;
    double confirm = 0;
    double busy = 0;
    double confirmBusy = 0;
};

// One whole manual sync of a new round, a merge or a download; duringConfirm is called on every
// tick of a 1 ms timer while the confirmation runs. False (and the reason given to state) when it
// failed or did not do what the round asks.
bool syncOnce(benchmark::State& state, Round& round, test::LocalBackend& backend, Gaps& gaps,
              const std::function<void()>& duringConfirm = {}, bool download = false)
{
    const SupabaseAccountConfig config(SupabaseAccountSettings{backend.projectUrl(), backend.publishableKey(), {}, {}, {}});
    const QString token = round.token;
    auto gateway = std::make_unique<SupabaseCloudSyncGateway>(
        config, round.identity, [token](AccountIdentity) -> QCoro::Task<QString> { co_return token; },
        SystemClock::instance(), 120s);
    CloudApplyCallbacks callbacks;
    callbacks.checkIdentity = [] {};
    callbacks.prepare = []() -> QCoro::Task<> { co_return; };
    SpaceViews* views = &round.views;
    callbacks.reload = [views] { return reloadViews(views); };
    callbacks.finish = [] {};
    CloudSyncController controller(std::move(callbacks), std::move(gateway), *round.repository,
                                   SystemClock::instance(), RandomIdSource::instance());
    GapWatch watch;
    watch.start();
    const bool previewed = test::await(controller.preparePreview());
    if (!previewed || !controller.preview()
        || (download ? controller.preview()->plan().direction() != CloudSyncDirection::download
                     : !controller.preview()->merge())) {
        watch.stop();
        state.SkipWithError(download ? "the preview is not a download" : "the preview failed");
        return false;
    }
    if (!download) {
        bool left = true;
        for (const CloudMergeConflict& conflict : controller.preview()->merge()->conflicts()) {
            controller.chooseConflict(conflict.groupId, left ? CloudConflictSide::local : CloudConflictSide::remote);
            left = !left;
        }
        waitUntil([&] { return controller.preview()->canConfirm() || controller.preview()->resolveError(); });
    }
    QTimer ticks;
    if (duringConfirm) {
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, duringConfirm);
        ticks.start();
    }
    GapWatch confirming;
    confirming.start();
    const bool confirmed = test::await(controller.confirm());
    ticks.stop();
    gaps.confirm = confirming.stop();
    gaps.confirmBusy = confirming.busiest();
    gaps.whole = watch.stop();
    gaps.busy = watch.busiest();
    if (!confirmed) {
        state.SkipWithError(controller.message().value_or(QString()).toStdString().c_str());
        return false;
    }
    // A download shows every row it wrote.
    if (download && (!round.views.taskController || round.views.taskController->tasks().size() != round.tasks)) {
        state.SkipWithError("the downloaded tasks are not all shown");
        return false;
    }
    return true;
}

// Each round has an account and batch ids of its own (two hex digits of the batch id).
int nextRound()
{
    static int number = 0;
    return ++number;
}

test::LocalBackend* readyBackend(benchmark::State& state)
{
    static test::LocalBackend backend;
    if (!backend.ready()) {
        state.SkipWithError(backend.why().toStdString().c_str());
        return nullptr;
    }
    return &backend;
}

// Whole syncs of new rounds of state.range(0) terms, each a merge or (download) a first download,
// with the window's longest gaps and the rows synchronised as counters.
void syncRounds(benchmark::State& state, bool download)
{
    test::LocalBackend* backend = readyBackend(state);
    if (!backend)
        return;
    QTemporaryDir folder;
    Gaps longest;
    qsizetype rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto round = std::make_unique<Round>(*backend, folder.path(), nextRound(), int(state.range(0)), download);
        state.ResumeTiming();
        Gaps gaps;
        if (!syncOnce(state, *round, *backend, gaps, {}, download))
            return;
        longest.whole = std::max(longest.whole, gaps.whole);
        longest.confirm = std::max(longest.confirm, gaps.confirm);
        longest.busy = std::max(longest.busy, gaps.busy);
        longest.confirmBusy = std::max(longest.confirmBusy, gaps.confirmBusy);
        rows = round->rows;
        state.PauseTiming();
        round.reset();
        state.ResumeTiming();
    }
    state.counters["longest_gap_ms"] = longest.whole;
    state.counters["confirm_gap_ms"] = longest.confirm;
    state.counters["busy_ms"] = longest.busy;
    state.counters["confirm_busy_ms"] = longest.confirmBusy;
    state.counters["rows"] = double(rows);
}

void BM_WholeSyncOfTwoTerms(benchmark::State& state)
{
    syncRounds(state, false);
    state.counters["conflicts"] = kConflicts;
}
BENCHMARK(BM_WholeSyncOfTwoTerms)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstDownload(benchmark::State& state) { syncRounds(state, true); }
BENCHMARK(BM_FirstDownload)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AnEditDuringTheMergesWrite(benchmark::State& state)
{
    test::LocalBackend* backend = readyBackend(state);
    if (!backend)
        return;
    QTemporaryDir folder;
    double longestEdit = 0;
    double alone = 0;
    int edits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto round = std::make_unique<Round>(*backend, folder.path(), nextRound(), 2);
        LockProbe probe(round->path);
        QElapsedTimer timing;
        timing.start();
        round->editTask(0);
        alone = std::max(alone, double(timing.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
        bool edited = false;
        Gaps gaps;
        const bool synced = syncOnce(state, *round, *backend, gaps, [&] {
            if (edited || !probe.writerBusy())
                return;
            edited = true;
            QElapsedTimer editing;
            editing.start();
            round->editTask(1);
            longestEdit = std::max(longestEdit, double(editing.nsecsElapsed()) / 1e6);
        });
        if (!synced)
            return;
        edits += edited ? 1 : 0;
        state.PauseTiming();
        round.reset();
        state.ResumeTiming();
    }
    state.counters["edit_ms"] = longestEdit;
    state.counters["edit_alone_ms"] = alone;
    state.counters["edits_during_a_write"] = edits;
}
BENCHMARK(BM_AnEditDuringTheMergesWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
