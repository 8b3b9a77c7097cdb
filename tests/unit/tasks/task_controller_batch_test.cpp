/*
 * Checks what the task controller makes of a batch: its result, its message, its task list and the
 * receipt callback that gets the stored tasks. Each test starts with t1 stored and loaded, so a
 * refused batch leaves one row and a stored one leaves three. The controller passes on the reasons
 * of rule refusals, but words a database failure as an unclear outcome, and it starts no batch
 * while its last load has failed.
 */
#include "task_controller_fixture.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

const QString kBatchChanged = QStringLiteral("方案或数据空间已变化，请重新核对后再保存。");
const QString kUnclear = QStringLiteral("未能确认本批任务的保存结果，请保留草稿并重试。");

// A new plain to-do of the batch, due in the future.
VeloTask draft(const QString& id, const QString& title, qint64 due)
{
    return VeloTask(id, title, QString(), TaskCategory::study, TaskStatus::todo, due, std::nullopt,
                    std::nullopt, kNow, kNow, std::nullopt, kUser, std::nullopt, 1);
}

class TaskBatchControllerTest : public TaskControllerTest {
protected:
    void SetUp() override
    {
        TaskControllerTest::SetUp();
        // Stored before startTasks(), whose load puts it in the controller's list.
        put(plainTask("t1", "已有任务"));
        startTasks();
    }

    bool create(
        const QList<VeloTask>& batch, std::function<bool()> isCurrent = [] { return true; })
    {
        return run(
            tasks->createBatch(batch, std::move(isCurrent),
                               [this](const QList<VeloTask>& stored) { received = stored; }));
    }

    const QList<VeloTask> batch{draft("b1", "背单词", kNow + kHour),
                                draft("b2", "交作业", kNow + 2 * kHour)};
    // Stays empty until the receipt is called, which tells a receipt that never came from one with
    // no tasks.
    std::optional<QList<VeloTask>> received;
};

} // namespace

TEST_F(TaskBatchControllerTest, StoresAllAndAReplayFindsTheSameRows)
{
    ASSERT_TRUE(create(batch)) << tasks->message().value_or("").toStdString();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(idsOf(*received), (QStringList{"b1", "b2"}));
    EXPECT_EQ(idsOf(tasks->tasks()), (QStringList{"t1", "b1", "b2"}));
    EXPECT_EQ(taskRows(), 3);

    // Confirming again after an unclear outcome writes nothing and lists nothing
    // twice.
    received.reset();
    // The receipt must come again on a replay, as the caller needs it to learn that the drafts are
    // stored.
    ASSERT_TRUE(create(batch));
    EXPECT_EQ(idsOf(*received), (QStringList{"b1", "b2"}));
    EXPECT_EQ(idsOf(tasks->tasks()), (QStringList{"t1", "b1", "b2"}));
    EXPECT_EQ(taskRows(), 3);
}

TEST_F(TaskBatchControllerTest, RefusalsNameTheirReasonAndStoreNothing)
{
    // Each draft is valid by itself, so the refusal comes from the size of the batch.
    QList<VeloTask> eleven;
    for (int n = 1; n <= 11; ++n)
        eleven.append(draft(QStringLiteral("n%1").arg(n), QStringLiteral("任务 %1").arg(n),
                            kNow + n * kHour));
    EXPECT_FALSE(create(eleven));
    EXPECT_EQ(tasks->message(), QStringLiteral("每批请选择 1–10 条任务。"));

    // The preview on screen is no longer the current one.
    EXPECT_FALSE(create(batch, [] { return false; }));
    EXPECT_EQ(tasks->message(), kBatchChanged);

    // It stops being current between the inserts: nothing of the batch stays.
    EXPECT_FALSE(
        create(batch, [&] { return count("SELECT count(*) FROM tasks WHERE id='b1'") == 0; }));
    // The callback turns false as soon as its own query finds b1, which has been inserted but not
    // committed. The rollback then has to remove b1 again.
    EXPECT_EQ(tasks->message(), kBatchChanged);

    // A database failure leaves the outcome open: the drafts stay and a repeat is
    // safe.
    DataSpaceStore::installGuards(db, kOtherUser);
    EXPECT_FALSE(create(batch));
    EXPECT_EQ(tasks->message(), kUnclear);
    // Restores the write gate of kUser's space, so the counts below are read in the normal state.
    DataSpaceStore::installGuards(db, kUser);

    // Just t1 is left after the four refusals, and none of them called the receipt.
    EXPECT_EQ(taskRows(), 1);
    EXPECT_EQ(idsOf(tasks->tasks()), (QStringList{"t1"}));
    EXPECT_FALSE(received.has_value());
}

TEST_F(TaskBatchControllerTest, AReceiptThatThrowsKeepsTheSuccess)
{
    // The receipt throws when the rows are already committed. Reporting a failure then would be
    // untrue, so the result stays true and no message is set.
    EXPECT_TRUE(run(tasks->createBatch(
        batch, [] { return true; },
        [](const QList<VeloTask>&) { throw std::runtime_error("gone"); })));
    EXPECT_FALSE(tasks->message().has_value());
    EXPECT_EQ(taskRows(), 3);
}

TEST_F(TaskBatchControllerTest, NoBatchStartsAfterAFailedLoad)
{
    // Hides the table to make the load fail, then brings it back, so the refusal below comes from
    // the failed load and not from a missing table.
    db.execute(QStringLiteral("ALTER TABLE tasks RENAME TO tasks_away"));
    await(tasks->load());
    db.execute(QStringLiteral("ALTER TABLE tasks_away RENAME TO tasks"));
    EXPECT_TRUE(tasks->loadFailed());
    EXPECT_TRUE(tasks->loaded());
    // A failed load keeps the earlier list instead of emptying it.
    EXPECT_EQ(idsOf(tasks->tasks()), (QStringList{"t1"}));
    const QString failure = QStringLiteral("读取失败，你的数据没有被清空。请重试。");
    EXPECT_EQ(tasks->message(), failure);

    EXPECT_FALSE(create(batch));
    // The message of the failed load stays in place, which tells the user to reload first.
    EXPECT_EQ(tasks->message(), failure);
    EXPECT_EQ(taskRows(), 1);

    // A later good load clears the failure.
    await(tasks->load());
    EXPECT_FALSE(tasks->loadFailed());
    EXPECT_TRUE(create(batch));
}
