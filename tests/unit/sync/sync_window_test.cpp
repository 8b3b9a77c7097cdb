// A whole manual sync of the data of a student with two terms (8,000 tasks) while a timer on the
// window's thread ticks: the window keeps answering. The bound is coarse on purpose (the suite runs
// on loaded machines); bench_sync_window gives the figure.

#include "sync_space.h"

#include "application/sync/cloud_sync_controller.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"
#include "support/student_terms.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace velorin;
using namespace velorin::test;

namespace {

// The longest time between two ticks of a 1 ms timer on this thread while it runs.
class WindowTicks {
public:
    WindowTicks()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    qint64 longestGap()
    {
        timer_.stop();
        return std::max(longest_, clock_.elapsed() - last_);
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

TEST(SyncWindowTest, TheWindowKeepsAnsweringWhileTwoTermsAreMergedAndPushed)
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

    WindowTicks ticks;
    ASSERT_TRUE(await(controller.preparePreview())) << controller.message().value_or(QString()).toStdString();
    ASSERT_TRUE(controller.preview()->merge());
    ASSERT_EQ(controller.preview()->merge()->conflicts().size(), 300u);
    bool local = true;
    for (const CloudMergeConflict& conflict : controller.preview()->merge()->conflicts()) {
        controller.chooseConflict(conflict.groupId, local ? CloudConflictSide::local : CloudConflictSide::remote);
        local = !local;
    }
    ASSERT_TRUE(await(controller.confirm())) << controller.message().value_or(QString()).toStdString();
    const qint64 longest = ticks.longestGap();

    EXPECT_EQ(cloud->version, 3);
    EXPECT_TRUE(sameSyncTables(space.local(), cloud->tables));
    EXPECT_FALSE(space.repository.metadata().hasPending);
    // Planning and resolving this merge on the window's thread stopped it for 1.2 s and more; what
    // is left are the two short writes of the merge and of its acknowledgement.
    EXPECT_LT(longest, 1000) << "the window did not answer for " << longest << " ms";
}

} // namespace
