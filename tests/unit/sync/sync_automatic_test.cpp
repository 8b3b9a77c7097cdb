// One automatic run of the cloud sync controller, and the scheduler that decides when runs start.

#include "sync_space.h"

#include "application/sync/auto_sync_controller.h"
#include "application/sync/cloud_sync_controller.h"
#include "models/common/timings.h"
#include "platform/id_source.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"
#include "support/manual_timer_source.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;
using namespace std::chrono_literals;

namespace {

// The workspace's five callbacks of an automatic run, with switches.
struct AutoRecorder {
    // The lambdas capture this, so the recorder must outlive the runs that use them. The switches
    // are read when a callback is called, which lets a test change them between runs or in the
    // middle of one.
    AutoSyncCallbacks callbacks()
    {
        AutoSyncCallbacks c;
        c.reload = [this]() -> QCoro::Task<> {
            ++reloads;
            co_return;
        };
        c.prepare = [this]() -> QCoro::Task<> {
            if (!mayApply)
                throw StateError(QStringLiteral("等待编辑或当前操作结束后应用云端更新。"));
            // Set only once the refusal above has been passed, so that finish can tell a prepared
            // apply from one that never began.
            applying = true;
            ++prepares;
            // Prepare itself still succeeds. The switch turns afterwards, so the refusal has to
            // come from a later mayApply check in the same run.
            if (editorOpensDuringPrepare)
                mayApply = false;
            co_return;
        };
        c.finish = [this] {
            // Counts only a finish that follows a successful prepare. A finish after a refused
            // prepare, or a second one in a row, leaves the number alone.
            if (applying)
                ++finishes;
            applying = false;
        };
        c.mayApply = [this] { return mayApply; };
        c.stillValid = [this] { return valid; };
        return c;
    }

    bool mayApply = true;
    bool valid = true;
    bool applying = false;
    bool editorOpensDuringPrepare = false;
    int prepares = 0;
    int reloads = 0;
    int finishes = 0;
};

// Joins a real controller and repository to a cloud held in memory. The controller is declared
// last and so destroyed first, while the space, clock and recorders it was given still exist.
class AutomaticRunTest : public ::testing::Test {
protected:
    AutomaticRunTest() : cloud(std::make_shared<FakeCloud>())
    {
        auto owned = std::make_unique<FakeCloudGateway>(cloud);
        // The pointer is taken before ownership moves into the controller. It stays usable for as
        // long as the controller lives, and lets a test switch on gateway faults.
        gateway = owned.get();
        controller = std::make_unique<CloudSyncController>(manual.callbacks(), std::move(owned), space.repository, clock,
                                                           RandomIdSource::instance());
    }

    CloudAutoSyncResult run() { return test::await(controller->synchronizeAutomatically(automatic.callbacks())); }
    void synchronised()
    {
        // The order matters: store raises the cloud's version, and seed then records that version
        // as the baseline this device has confirmed. Afterwards both sides hold the sample at
        // version 1.
        cloud->store(storedSample());
        space.seed(storedSample(), cloud->version);
    }
    // Number of merges recorded in the space, which a plain push does not add to.
    qint64 history() { return space.db.scalar(QStringLiteral("SELECT count(*) FROM cloud_sync_resolutions")).toLongLong(); }

    std::shared_ptr<FakeCloud> cloud;
    FakeCloudGateway* gateway = nullptr;
    SyncSpace space;
    ApplyRecorder manual;
    AutoRecorder automatic;
    FakeClock clock{1'750'000'000'000};
    std::unique_ptr<CloudSyncController> controller;
};

TEST_F(AutomaticRunTest, ASpaceWithoutAConfirmedFirstSyncNeedsSetup)
{
    // The rows are put in without a baseline, so the space has data but no confirmed first sync.
    space.insertAll(storedSample());
    const CloudAutoSyncResult result = run();
    EXPECT_EQ(result.status, CloudAutoSyncStatus::needsSetup);
    EXPECT_EQ(result.message, QStringLiteral("请先预览并确认一次云同步，再自动同步这个账号空间。"));
    // The run is turned down from local state alone, before the cloud is asked for anything.
    EXPECT_EQ(cloud->versionReads, 0);
}

TEST_F(AutomaticRunTest, NothingMovedReadsOnlyTheVersion)
{
    synchronised();
    EXPECT_EQ(run().status, CloudAutoSyncStatus::synced);
    // With the cloud's version equal to the baseline and no local edits, one version read is
    // enough to report synced.
    EXPECT_EQ(cloud->versionReads, 1);
    EXPECT_EQ(cloud->pulls, 0);
    EXPECT_FALSE(controller->busy());
}

TEST_F(AutomaticRunTest, LocalChangesArePushedWithoutAPull)
{
    synchronised();
    space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
    EXPECT_EQ(run().status, CloudAutoSyncStatus::synced);
    EXPECT_EQ(cloud->pulls, 0);
    // Version 1 comes from the setup and 2 from this push. No pull was needed because the cloud
    // had not moved past the baseline.
    EXPECT_EQ(cloud->version, 2);
    EXPECT_TRUE(sameSyncTables(cloud->tables, space.local()));
    EXPECT_EQ(history(), 0);
}

TEST_F(AutomaticRunTest, ChangesOnBothSidesInDifferentRowsAreMergedRecordedAndPushed)
{
    synchronised();
    space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
    Dataset remote = storedSample();
    // This touches a different row from the local edit, so the two changes can be merged without
    // asking the user.
    remote.set("schedules", "sc2", {{"base_title", "看牙医"}, {"revision", 2}});
    cloud->store(remote);
    EXPECT_EQ(run().status, CloudAutoSyncStatus::synced);
    EXPECT_EQ(automatic.prepares, 1);
    EXPECT_EQ(automatic.reloads, 1);
    EXPECT_EQ(automatic.finishes, 1);
    EXPECT_EQ(history(), 1);
    EXPECT_EQ(space.db.scalar(QStringLiteral("SELECT status FROM cloud_sync_resolutions")).toString(),
              QStringLiteral("confirmed"));
    // The versions run 1 for the setup, 2 for the remote edit and 3 for the pushed merge. The
    // comparison below then shows that both sides ended with the same rows.
    EXPECT_EQ(cloud->version, 3);
    EXPECT_TRUE(sameSyncTables(cloud->tables, space.local()));
}

TEST_F(AutomaticRunTest, ConflictsAndRowsCreatedTwiceAreLeftToTheUser)
{
    synchronised();
    // Both sides change the title of the same exam to different texts, which no merge can settle
    // by itself.
    space.edit("exams", "ex1", "title", QStringLiteral("本机期中"));
    Dataset remote = storedSample();
    remote.set("exams", "ex1", {{"title", "云端期中"}, {"revision", 2}});
    cloud->store(remote);
    const QString before = space.dump();
    const CloudAutoSyncResult result = run();
    EXPECT_EQ(result.status, CloudAutoSyncStatus::conflict);
    EXPECT_EQ(result.message, QStringLiteral("有需要核对的云端修改，请进入云同步处理；双方资料已保留。"));
    // A conflict must leave the space exactly as it was, and the workspace is never asked to
    // prepare for an apply.
    EXPECT_EQ(space.dump(), before);
    EXPECT_EQ(automatic.prepares, 0);
}

TEST_F(AutomaticRunTest, AnEditorOpeningBeforeTheCommitRollsTheApplyBack)
{
    synchronised();
    Dataset remote = storedSample();
    remote.set("schedules", "sc2", {{"base_title", "看牙医"}, {"revision", 2}});
    cloud->store(remote);

    // First the simple case: the editor is already open when the run starts.
    automatic.mayApply = false;
    EXPECT_EQ(run().status, CloudAutoSyncStatus::deferred);

    automatic.mayApply = true;
    // Now the editor opens after prepare has succeeded. The dump taken below must match the one
    // after the run, so nothing of the apply may remain.
    automatic.editorOpensDuringPrepare = true;
    const QString before = space.dump();
    EXPECT_EQ(run().status, CloudAutoSyncStatus::deferred);
    EXPECT_EQ(space.dump(), before);
    // Only the second run got through prepare, so one finish is counted although both runs were
    // deferred.
    EXPECT_EQ(automatic.finishes, 1);
}

// An assignment task without its instance stops the run before it writes: on this device before
// anything is pulled, in the cloud's dataset once pulled.
TEST_F(AutomaticRunTest, AssignmentsWithoutTheirInstanceStopTheRunBeforeItWrites)
{
    struct Case {
        const char* name;
        bool local;
        const char* text;
        // Pulls expected by the time the run stops: 0 if the local check fails first, 1 if the
        // fault shows up in the pulled dataset.
        int pulls;
    };
    const Case cases[] = {
        {"on this device", true, "这台设备有 1 条作业的关联资料不完整，请查看下方提示。", 0},
        {"in the cloud", false, "云端有 1 条作业的关联资料不完整，请查看下方提示。", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncSpace fresh;
        auto cloudOfCase = std::make_shared<FakeCloud>();
        // Each case has its own controller, space and cloud, so pull counts and versions start
        // afresh. Only the callbacks and the clock come from the fixture.
        CloudSyncController runner(manual.callbacks(), std::make_unique<FakeCloudGateway>(cloudOfCase), fresh.repository,
                                   clock, RandomIdSource::instance());
        cloudOfCase->store(storedSample());
        fresh.seed(storedSample(), cloudOfCase->version);
        if (c.local) {
            // Deleted directly in the database, leaving the assignment task behind without its
            // instance.
            fresh.db.execute(QStringLiteral("DELETE FROM assignment_instances WHERE id = 'ai1'"));
        } else {
            Dataset broken = storedSample();
            broken.remove("assignment_instances", "ai1");
            // Storing a second time also moves the cloud past the seeded baseline, which is what
            // makes the run pull.
            cloudOfCase->store(broken);
        }
        const QString before = fresh.dump();
        const int versionBefore = int(cloudOfCase->version);
        // Caught by hand because the text is checked too. An exception of another type escapes and
        // fails the test.
        try {
            test::await(runner.synchronizeAutomatically(automatic.callbacks()));
            ADD_FAILURE() << "ran on";
        } catch (const StateError& error) {
            EXPECT_EQ(error.text(), QString::fromUtf8(c.text));
        }
        EXPECT_EQ(cloudOfCase->pulls, c.pulls);
        EXPECT_EQ(cloudOfCase->version, versionBefore);
        EXPECT_EQ(fresh.dump(), before);
        // The controller must be free again after a run that ended in an exception, or later runs
        // could not start.
        EXPECT_FALSE(runner.busy());
    }
}

TEST_F(AutomaticRunTest, ACloudBehindTheBaselineIsRefused)
{
    synchronised();
    // The cloud stands at version 1 after the setup, so a baseline of 7 claims a state that the
    // cloud has never reached.
    space.db.execute(QStringLiteral("UPDATE cloud_sync_state SET base_version = 7"));
    try {
        run();
        ADD_FAILURE() << "accepted a cloud behind the baseline";
    } catch (const CloudSyncException& error) {
        EXPECT_EQ(error.kind(), CloudSyncErrorKind::rejected);
        EXPECT_EQ(error.text(), QStringLiteral("云端版本早于本机已确认版本，已暂停自动同步并保留资料。"));
    }
    EXPECT_FALSE(controller->busy());
}

TEST_F(AutomaticRunTest, APendingBatchIsSentFirstAndABusyOrPreviewingControllerDefers)
{
    synchronised();
    space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
    // The push reaches the cloud but its reply is lost, so this device cannot know that it was
    // accepted and keeps the batch as pending.
    gateway->loseAcknowledgement = true;
    EXPECT_THROW(run(), CloudSyncException);
    EXPECT_TRUE(space.repository.metadata().hasPending);
    EXPECT_EQ(run().status, CloudAutoSyncStatus::synced);
    EXPECT_FALSE(space.repository.metadata().hasPending);
    // Setup gave version 1 and the edit version 2. Sending the pending batch again did not count
    // as another change.
    EXPECT_EQ(cloud->version, 2);

    // An open preview holds the controller, so an automatic run steps aside instead of changing
    // data under it.
    ASSERT_TRUE(test::await(controller->preparePreview()));
    EXPECT_EQ(run().status, CloudAutoSyncStatus::deferred);
    controller->cancelPreview();
    // With the preview gone, stillValid returning false is now the one reason left to defer.
    automatic.valid = false;
    EXPECT_EQ(run().status, CloudAutoSyncStatus::deferred);
}

// ---- the scheduler ----

// The clock of the virtual timers, so that retries fall due as the test advances time.
class TimerClock final : public Clock {
public:
    // Keeps a reference, so the timer source has to be declared before this clock and outlive it.
    explicit TimerClock(const ManualTimerSource& timers) : timers_(timers) {}
    qint64 now() const override { return timers_.now(); }

private:
    const ManualTimerSource& timers_;
};

// Works on flags owned by the test. The scheduler takes ownership of the store, and through the
// pointers a test can still see what was saved or make writes fail.
class MemoryPreferences final : public AutoSyncPreferencesStore {
public:
    explicit MemoryPreferences(bool* enabled, bool* failWrites) : enabled_(enabled), failWrites_(failWrites) {}
    AutoSyncPreferences read() override { return {*enabled_}; }
    void write(AutoSyncPreferences preferences) override
    {
        // Thrown before the flag is touched, as a failed save must leave the stored choice
        // unchanged.
        if (*failWrites_)
            throw StateError(QStringLiteral("disk full"));
        *enabled_ = preferences.enabled;
    }

private:
    bool* enabled_;
    bool* failWrites_;
};

// Drives the scheduler with virtual time and a scripted run in place of a real sync. The scheduler
// is declared last, so it is destroyed before the timers, clock and lists that it and its run use.
class SchedulerTest : public ::testing::Test {
protected:
    // Loads the stored choice first and then enters the foreground, which starts the first check
    // at once if sync is enabled. Calling it again replaces the scheduler but keeps the timers and
    // recorded runs.
    void start(bool enabled = true)
    {
        stored = enabled;
        scheduler = std::make_unique<AutoSyncController>(
            std::make_unique<MemoryPreferences>(&stored, &failWrites),
            [this]() -> QCoro::Task<AutoSyncOutcome> {
                runs.append(timers.now());
                if (holdRun) {
                    // The coroutine keeps its own share of the event, so the event stays alive
                    // while the run is suspended even if the test replaces holdRun.
                    const std::shared_ptr<AsyncEvent> hold = holdRun;
                    auto waitTask = AsyncEvent::wait(hold);
                    co_await waitTask;
                }
                // Outcomes are used up in order and every run after that succeeds. With a held run
                // the outcome is picked on release, not at the start.
                co_return outcomes.isEmpty() ? AutoSyncOutcome::synced : outcomes.takeFirst();
            },
            timers, clock);
        test::await(scheduler->initialize());
        scheduler->setForeground(true);
    }
    void advance(std::chrono::milliseconds step)
    {
        // Moving the timers may queue work on the event loop, so the loop is run before the test
        // looks at the result.
        timers.advance(step);
        QCoreApplication::processEvents();
    }

    ManualTimerSource timers;
    TimerClock clock{timers};
    bool stored = true;
    bool failWrites = false;
    QList<qint64> runs;
    QList<AutoSyncOutcome> outcomes;
    std::shared_ptr<AsyncEvent> holdRun;
    std::unique_ptr<AutoSyncController> scheduler;
};

TEST_F(SchedulerTest, ChecksAtOnceInTheForegroundAndEveryMinute)
{
    start();
    EXPECT_EQ(runs, QList<qint64>({0}));
    EXPECT_EQ(scheduler->status(), AutoSyncStatus::synced);
    EXPECT_EQ(scheduler->message(), QStringLiteral("本机与云端资料已同步。"));
    advance(timings::kAutoSyncPeriod);
    EXPECT_EQ(runs.size(), 2);
    scheduler->setForeground(false);
    // Five minutes in the background would be time for several periodic checks, yet none may run.
    advance(300s);
    EXPECT_EQ(runs.size(), 2);
}

TEST_F(SchedulerTest, DebouncesEditsAndWaitsNoLongerThanTheMaximumWait)
{
    start();
    runs.clear();
    for (int i = 0; i < 5; ++i) {
        scheduler->localChanged();
        // Each edit comes 800 ms after the one before, sooner than the debounce ends, so the wait
        // keeps restarting and nothing runs during these 4 seconds.
        advance(800ms);
    }
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_EQ(scheduler->status(), AutoSyncStatus::waiting);
    advance(timings::kAutoSyncDebounce);
    EXPECT_EQ(runs.size(), 1);

    runs.clear();
    const qint64 first = timers.now();
    for (int i = 0; i < 10; ++i) {
        scheduler->localChanged();
        // One second short of the debounce, so the edits alone would postpone the run for as long
        // as they continue.
        advance(timings::kAutoSyncDebounce - 1s);
    }
    ASSERT_EQ(runs.size(), 1);
    // The maximum wait counts from the first edit of the series, not the latest, and the run
    // starts exactly when it ends.
    EXPECT_EQ(runs.front() - first, timings::kAutoSyncMaxWait.count());
}

TEST_F(SchedulerTest, RetriesFailuresAfterEachRetryWaitInTurnThenTheLastAgain)
{
    outcomes = {AutoSyncOutcome::failed, AutoSyncOutcome::failed, AutoSyncOutcome::failed, AutoSyncOutcome::failed,
                AutoSyncOutcome::failed};
    start();
    // Fifteen minutes in steps of one second, so that a retry timer set by a finished run is in
    // place before time moves on.
    for (int i = 0; i < 15 * 60; ++i)
        advance(1s);
    QList<qint64> gaps;
    for (qsizetype i = 1; i < runs.size(); ++i)
        gaps.append(runs[i] - runs[i - 1]);
    ASSERT_GE(gaps.size(), 6);
    // Five failures, then a success.
    const auto& retries = timings::kAutoSyncRetries;
    // The fifth failure has no wait of its own and reuses the fourth. The first gap is the wait
    // after the first failure, and so on in turn.
    EXPECT_EQ(gaps.mid(0, 5), QList<qint64>({retries[0].count(), retries[1].count(), retries[2].count(),
                                             retries[3].count(), retries[3].count()}));
    EXPECT_EQ(scheduler->failureCount(), 0);
}

TEST_F(SchedulerTest, OutcomesThatNeedTheUserBlockUntilAManualSync)
{
    for (AutoSyncOutcome outcome : {AutoSyncOutcome::conflict, AutoSyncOutcome::needsSetup, AutoSyncOutcome::unavailable,
                                    AutoSyncOutcome::authentication}) {
        runs.clear();
        outcomes = {outcome};
        start();
        EXPECT_TRUE(scheduler->blocked());
        // While blocked, neither an edit nor two minutes of periodic checks may start a run, so
        // the count stays at the one from start.
        scheduler->localChanged();
        advance(120s);
        EXPECT_EQ(runs.size(), 1);
        scheduler->manualSyncCompleted();
        scheduler->localChanged();
        advance(timings::kAutoSyncDebounce);
        // The manual sync lifts the block, and the edit after it brings exactly one more run.
        EXPECT_EQ(runs.size(), 2);
    }
}

TEST_F(SchedulerTest, FollowsUpFiveSecondsAfterLocalPending)
{
    outcomes = {AutoSyncOutcome::localPending};
    start();
    // Stops one second before the follow-up is due, and the next second must start it. This pins
    // the delay from both sides.
    advance(timings::kAutoSyncFollowUp - 1s);
    EXPECT_EQ(runs.size(), 1);
    advance(1s);
    EXPECT_EQ(runs.size(), 2);
}

TEST_F(SchedulerTest, TurningItOffDuringARunIgnoresItsOutcome)
{
    start();
    // Set after start, so the first check completes normally and only the requested one is held.
    holdRun = std::make_shared<AsyncEvent>();
    outcomes = {AutoSyncOutcome::conflict};
    scheduler->requestCheck();
    EXPECT_TRUE(scheduler->running());
    // Turning off must finish while the run is still suspended, without waiting for it.
    EXPECT_TRUE(test::await(scheduler->setEnabled(false)));
    holdRun->set();
    // The loop is run twice so that the late conflict has time to arrive. Without that, the checks
    // below could pass merely because the outcome was still on its way.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(scheduler->status(), AutoSyncStatus::idle);
    EXPECT_FALSE(scheduler->blocked());
    EXPECT_EQ(scheduler->message(), QStringLiteral("自动同步已关闭。"));
    EXPECT_FALSE(stored);
}

TEST_F(SchedulerTest, AFailedSaveKeepsTheChoiceAndPauses)
{
    start();
    failWrites = true;
    EXPECT_FALSE(test::await(scheduler->setEnabled(false)));
    // The choice and the permission to run differ here: enabled still reports the old choice,
    // while allowedToRun is false until a save succeeds.
    EXPECT_TRUE(scheduler->enabled());
    EXPECT_FALSE(scheduler->allowedToRun());
    EXPECT_EQ(scheduler->message(), QStringLiteral("未能保存自动同步设置，原选择已保留；自动同步已暂停，请重试保存。"));
    failWrites = false;
    // Saving the same choice again is enough to resume, although enabled was true all along.
    EXPECT_TRUE(test::await(scheduler->setEnabled(true)));
    EXPECT_TRUE(scheduler->allowedToRun());
}

// ---- the settings file ----

TEST(AutoSyncPreferencesFile, ReadsOnlyItsOwnSmallFile)
{
    TempDir dir;
    FakeIdSource ids;
    const QString path = dir.file(QStringLiteral("space/auto_sync.json"));
    FileAutoSyncPreferencesStore store(path, ids);
    // A file that does not exist yet reads as off rather than as an error.
    EXPECT_FALSE(store.read().enabled);
    store.write({true});
    EXPECT_TRUE(store.read().enabled);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"schema_version\":1,\"enabled\":true}"));
    file.close();
    // The settings file must be alone in its folder, so writing may leave no temporary file
    // behind.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("space"))).entryList(QDir::Files), QStringList({"auto_sync.json"}));
    // The student's alone, and one an earlier version left readable to others is narrowed when read.
    const auto own = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    EXPECT_EQ(QFile::permissions(path), own);
    // Opens the file to group and others, to show that a plain read puts the owner's permissions
    // back.
    QFile::setPermissions(path, own | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_TRUE(store.read().enabled);
    EXPECT_EQ(QFile::permissions(path), own);

    // Each entry breaks one rule. The first is a valid 35-byte object padded with spaces to 1025
    // bytes, so only its size can be the reason. The others have an extra key, an unknown schema
    // version, a number in place of a boolean, and text that is not JSON.
    const QByteArray refused[] = {
        "{\"schema_version\":1,\"enabled\":true}" + QByteArray(1025 - 35, ' '),
        "{\"schema_version\":1,\"enabled\":true,\"x\":1}",
        "{\"schema_version\":2,\"enabled\":true}",
        "{\"schema_version\":1,\"enabled\":1}",
        "not json",
    };
    for (const QByteArray& content : refused) {
        SCOPED_TRACE(content.left(40).toStdString());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        out.close();
        EXPECT_THROW(store.read(), FormatError);
    }
    QFile exact(path);
    ASSERT_TRUE(exact.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The same object padded to exactly 1024 bytes, 35 plus 989 spaces, is still accepted, which
    // fixes the limit between 1024 and 1025.
    exact.write("{\"schema_version\":1,\"enabled\":true}" + QByteArray(1024 - 35, ' '));
    exact.close();
    EXPECT_TRUE(store.read().enabled);
}

TEST(AutoSyncPreferencesFile, AnUnreadableFilePausesAutomaticSync)
{
    TempDir dir;
    FakeIdSource ids;
    const QString path = dir.file(QStringLiteral("auto_sync.json"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("{\"schema_version\":2,\"enabled\":true}");
    out.close();
    ManualTimerSource timers;
    TimerClock clock(timers);
    int runs = 0;
    // Uses the real file store. The scheduler is declared after the counter, timers and clock it
    // refers to, so it is destroyed before them.
    AutoSyncController scheduler(
        std::make_unique<FileAutoSyncPreferencesStore>(path, ids),
        [&runs]() -> QCoro::Task<AutoSyncOutcome> {
            ++runs;
            co_return AutoSyncOutcome::synced;
        },
        timers, clock);
    // The store's format error must not escape from here; the scheduler stays off instead.
    test::await(scheduler.initialize());
    scheduler.setForeground(true);
    EXPECT_FALSE(scheduler.allowedToRun());
    EXPECT_EQ(scheduler.message(), QStringLiteral("自动同步已关闭。"));
    // Turning it on by hand replaces the unreadable file and lets sync run again.
    EXPECT_TRUE(test::await(scheduler.setEnabled(true)));
    EXPECT_TRUE(scheduler.allowedToRun());
    // The single run comes from turning it on in the foreground, which also shows that none
    // started while the file was unreadable.
    EXPECT_EQ(runs, 1);
}

} // namespace
