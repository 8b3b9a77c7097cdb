// A whole manual sync of the data of a student with two terms (8,000 tasks): the work that grows
// with the data, the writes included, runs beside the window's thread, which spends a small share
// of the process's processor time on it. Processor times, not wall-clock times: a loaded machine slows both sides
// alike. bench_sync_window gives the window's longest wait.

#include "sync_space.h"

#include "application/sync/cloud_sync_controller.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"
#include "support/student_terms.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace velorin;
using namespace velorin::test;

namespace {

qint64 cpuNanoseconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The processor time this thread and the whole process spent between start and stop.
class CpuShare {
public:
    CpuShare() : thread_(cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID)), process_(cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID)) {}
    double threadShare() const
    {
        const double thread = double(cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID) - thread_);
        const double process = double(cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID) - process_);
        return process > 0 ? thread / process : 1.0;
    }

private:
    qint64 thread_;
    qint64 process_;
};

TEST(SyncWindowTest, TheWindowsThreadLeavesTheMergeOfTwoTermsToWorkers)
{
    const JsonValue terms = studentTerms(kOwner, 2);
    const TermEdits edits = diverging(300);
    auto cloud = std::make_shared<FakeCloud>();
    cloud->tables = normalizeSyncTables(terms, kOwner);
    cloud->version = 1;
    SyncSpace space;
    await(space.repository.finish([] {}, await(space.repository.capture()).generation, 1, cloud->tables));
    applyEdits(space.db, edits.local, 1'750'000'000'000);
    cloud->tables = normalizeSyncTables(edited(terms, edits.remote, 1'750'000'100'000), kOwner);
    cloud->version = 2;

    ApplyRecorder recorder;
    FakeClock clock(1'760'000'000'000);
    FakeIdSource ids(QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-"));
    CloudSyncController controller(recorder.callbacks(), std::make_unique<FakeCloudGateway>(cloud), space.repository,
                                   clock, ids);

    const CpuShare share;
    ASSERT_TRUE(await(controller.preparePreview())) << controller.message().value_or(QString()).toStdString();
    ASSERT_TRUE(controller.preview()->merge());
    ASSERT_EQ(controller.preview()->merge()->conflicts().size(), 300u);
    bool local = true;
    for (const CloudMergeConflict& conflict : controller.preview()->merge()->conflicts()) {
        controller.chooseConflict(conflict.groupId, local ? CloudConflictSide::local : CloudConflictSide::remote);
        local = !local;
    }
    ASSERT_TRUE(await(controller.confirm())) << controller.message().value_or(QString()).toStdString();
    const double windowShare = share.threadShare();

    EXPECT_EQ(cloud->version, 3);
    EXPECT_TRUE(sameSyncTables(space.local(), cloud->tables));
    EXPECT_FALSE(space.repository.metadata().hasPending);
    // With the capture, the plan, the merge, the encodings and the writes on workers, what is left
    // on the window's thread is the controller's own bookkeeping: under 1 % when measured.
    EXPECT_LT(windowShare, 0.05) << "the window's thread did " << windowShare * 100 << " % of the work";
}

} // namespace
