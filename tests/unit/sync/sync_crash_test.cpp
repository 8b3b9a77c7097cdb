// kill -9 during a sync, at any point, leaves the space as it was before the sync, as its local
// write left it or as its end left it, never half of a write: the sync runs in the crash driver
// (tests/drivers/sync_crash_driver.cpp), which dies on a chosen row write or whenever the test
// kills it, and the space is then opened again and compared with the three states.

#include "sync_space.h"

#include "support/child_signal.h"
#include "support/student_terms.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace velorin;
using namespace velorin::test;

namespace {

const QString kSpaceFile = QStringLiteral("velorin_data.db");

struct DriverRun {
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = 0;
    QString output;
    bool killed() const { return status == QProcess::CrashExit && code == SIGKILL; }
};

DriverRun runDriver(const QString& folder, const QStringList& arguments)
{
    QProcess driver;
    driver.start(QStringLiteral(VELORIN_SYNC_CRASH_DRIVER), QStringList{folder} + arguments);
    EXPECT_TRUE(driver.waitForFinished(120'000)) << "the crash driver did not end";
    return {driver.exitStatus(), driver.exitCode(),
            QString::fromUtf8(driver.readAllStandardOutput() + driver.readAllStandardError())};
}

// Every synchronised row, the state row and the history of the space's file, once SQLite has
// recovered it; the file must be whole.
QString spaceState(const QString& folder)
{
    Database db = Database::openQueryOnly(QDir(folder).filePath(kSpaceFile));
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_TRUE(db.query(QStringLiteral("PRAGMA foreign_key_check")).isEmpty());
    QStringList tables{QStringLiteral("cloud_sync_state"), QStringLiteral("cloud_sync_generation"),
                       QStringLiteral("cloud_sync_resolutions")};
    for (const CloudTableSpec& spec : cloudSyncTables())
        tables.append(spec.table);
    QString text;
    for (const QString& table : tables) {
        // The names are the contract's own.
        for (const RowMap& row : db.query(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY 1, 2"))) {
            text += table + u':';
            for (const auto& [column, value] : row)
                text += column + u'=' + value.toString() + u';';
            text += u'\n';
        }
    }
    return text;
}

// A space that synchronised `base` at version 1 and then changed, with the cloud's dataset at
// version 2 beside it; copies of the folder are the driver's runs.
class CrashFolder {
public:
    CrashFolder(const SyncTables& base, const std::function<void(SyncSpace&)>& editLocally, const SyncTables& remote)
    {
        SyncSpace space;
        await(space.repository.finish([] {}, await(space.repository.capture()).generation, 1, base));
        editLocally(space);
        space.db.close();
        QFile::copy(space.dir.file(kSpaceFile), dir_.file(kSpaceFile));
        QFile cloud(dir_.file(QStringLiteral("cloud.json")));
        EXPECT_TRUE(cloud.open(QIODevice::WriteOnly));
        cloud.write(JsonValue(JsonObject{{QStringLiteral("version"), 2}, {QStringLiteral("tables"), remote.toJson()}})
                        .toUtf8());
    }

    // A fresh copy of the space for one run.
    QString copy()
    {
        const QString folder = dir_.file(QStringLiteral("run-%1").arg(++runs_));
        QDir().mkpath(folder);
        QFile::copy(dir_.file(kSpaceFile), QDir(folder).filePath(kSpaceFile));
        QFile::copy(dir_.file(QStringLiteral("cloud.json")), QDir(folder).filePath(QStringLiteral("cloud.json")));
        return folder;
    }

private:
    TempDir dir_;
    int runs_ = 0;
};

// The sample synchronised at version 1, then edited here (the exam and a task) and in the cloud
// (the exam and a course); more is the rest of what the device did meanwhile.
CrashFolder sampleMerge(const std::function<void(SyncSpace&)>& more = {})
{
    Dataset remote = storedSample();
    remote.set("exams", "ex1", {{"title", "云端期中"}, {"revision", 2}});
    remote.set("courses", "c2", {{"name", "大学物理（下）"}, {"revision", 2}});
    return CrashFolder(
        storedSample().tables(),
        [more](SyncSpace& space) {
            space.edit("exams", "ex1", "title", QStringLiteral("本机期中"));
            space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
            if (more)
                more(space);
        },
        remote.tables());
}

// Every row write of the driver's sync killed in turn: each leaves the state before the sync or
// the one its local write left.
void expectWholeStatesAtEveryRowWrite(CrashFolder& folder)
{
    const QString before = spaceState(folder.copy());
    const QString committedFolder = folder.copy();
    ASSERT_TRUE(runDriver(committedFolder, {QStringLiteral("kill-after-commit")}).killed());
    const QString committed = spaceState(committedFolder);
    const QString syncedFolder = folder.copy();
    const DriverRun full = runDriver(syncedFolder, {QStringLiteral("run")});
    ASSERT_EQ(full.status, QProcess::NormalExit);
    ASSERT_EQ(full.code, 0) << full.output.toStdString();
    const QString synced = spaceState(syncedFolder);
    ASSERT_NE(before, committed);
    ASSERT_NE(committed, synced);
    const int writes = full.output.section(QStringLiteral("writes="), 1).trimmed().toInt();
    ASSERT_GT(writes, 10) << full.output.toStdString();

    int sawBefore = 0;
    int sawCommitted = 0;
    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE(n);
        const QString run = folder.copy();
        ASSERT_TRUE(runDriver(run, {QStringLiteral("kill-at-write"), QString::number(n)}).killed());
        const QString after = spaceState(run);
        sawBefore += after == before;
        sawCommitted += after == committed;
        EXPECT_TRUE(after == before || after == committed) << "a half-written state after a kill at write " << n;
    }
    // Kills fell into the write of the merge and into that of its acknowledgement.
    EXPECT_GT(sawBefore, 0);
    EXPECT_GT(sawCommitted, 0);
}

TEST(SyncCrashTest, AKillOnAnyRowWriteOfAMergeLeavesTheStateBeforeOrAfterAWholeWrite)
{
    CrashFolder folder = sampleMerge();
    expectWholeStatesAtEveryRowWrite(folder);
}

// A space whose history is full: the merge's write deletes the oldest records as well, and a kill
// among those deletions leaves the whole history of before.
TEST(SyncCrashTest, AKillWhileTheMergesWriteTrimsTheHistoryLeavesTheStateBeforeOrAfter)
{
    CrashFolder folder = sampleMerge([](SyncSpace& space) { fillHistory(space.db, 25, 1'600'000'000'000); });
    const QString synced = folder.copy();
    ASSERT_EQ(runDriver(synced, {QStringLiteral("run")}).code, 0);
    Database trimmed = Database::openQueryOnly(QDir(synced).filePath(kSpaceFile));
    EXPECT_EQ(trimmed.scalar(QStringLiteral("SELECT count(*) FROM cloud_sync_resolutions")).toLongLong(), 20);
    expectWholeStatesAtEveryRowWrite(folder);
}

// Kills at moments spread over a sync of a whole term: during the reads on the worker, the merge,
// the writes and the checkpoints.
TEST(SyncCrashTest, AKillAtAnyMomentOfASyncOfATermLeavesAWholeState)
{
    const JsonValue term = studentTerms(kOwner, 1);
    const TermEdits edits = diverging(50);
    CrashFolder folder(
        normalizeSyncTables(term, kOwner),
        [&](SyncSpace& space) { applyEdits(space.db, edits.local, 1'750'000'000'000); },
        normalizeSyncTables(edited(term, edits.remote, 1'750'000'100'000), kOwner));
    const QString before = spaceState(folder.copy());
    const QString committedFolder = folder.copy();
    ASSERT_TRUE(runDriver(committedFolder, {QStringLiteral("kill-after-commit")}).killed());
    const QString committed = spaceState(committedFolder);
    const QString syncedFolder = folder.copy();
    QElapsedTimer timer;
    timer.start();
    const DriverRun full = runDriver(syncedFolder, {QStringLiteral("run")});
    const qint64 duration = timer.elapsed();
    ASSERT_EQ(full.code, 0) << full.output.toStdString();
    const QString synced = spaceState(syncedFolder);

    for (int step = 1; step <= 6; ++step) {
        const qint64 after = duration * step / 7;
        SCOPED_TRACE(after);
        const QString run = folder.copy();
        QProcess driver;
        driver.start(QStringLiteral(VELORIN_SYNC_CRASH_DRIVER), {run, QStringLiteral("run")});
        ASSERT_TRUE(driver.waitForStarted());
        QTest::qWait(int(after));
        // A driver that has already finished (on a busy machine the wait can outlast the run) is
        // left alone; waitForFinished answers false for a process that has ended.
        signalRunningChild(driver, SIGKILL);
        ASSERT_TRUE(driver.state() == QProcess::NotRunning || driver.waitForFinished(120'000));
        const QString state = spaceState(run);
        EXPECT_TRUE(state == before || state == committed || state == synced)
            << "a half-written state after a kill at " << after << " ms";
    }
}

} // namespace
