#include "../workspace/workspace_test_support.h"
#include "backup_space.h"

#include "data/backup/local_backup_service.h"
#include "platform/file_dialogs.h"
#include "platform/method_channel.h"
#include "support/table_rows.h"

#include <QSaveFile>

#include <deque>

namespace velorin::test {
namespace {

const QString kImported =
    QStringLiteral("资料已复制到当前账号的本机空间。原资料保留，尚未上传云端；提醒请按需要重新开启。");

// The workspace over a real store: the offline space with a few rows, then account A.
class FirstImportTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        FileDialogs::install(dialogs);
        installSavingBackupChannel();
        start();
        addOfflineTask("t1");
    }
    void TearDown() override
    {
        controller.reset();
        FileDialogs::install(nullptr);
        MethodChannelRegistry::instance().remove(channels::localBackup);
    }

    void addOfflineTask(const QString& id)
    {
        controller->bundle()->database.execute(
            "INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, revision) "
            "VALUES (?, '读书', '', 'study', 'todo', 1, 1, 1)",
            {id});
    }

    // Exports the open (offline) space to a file of the test folder.
    QString exportOffline(const QString& name)
    {
        const QString path = dir.file(name);
        dialogs->answers.push_back(path);
        EXPECT_TRUE(await(controller->bundle()->backup->exportBackup()));
        return path;
    }

    void signIn() { ASSERT_TRUE(await(controller->signIn("a@example.com", "pw"))); }

    qint64 accountTasks()
    {
        return controller->bundle()->database.scalar("SELECT COUNT(*) FROM tasks WHERE user_id = ?", {kUserA}).toLongLong();
    }

    std::shared_ptr<QueuedDialogs> dialogs = std::make_shared<QueuedDialogs>();
};

TEST_F(FirstImportTest, OfflineCopyIsPreviewedThenCommittedForTheAccount)
{
    EXPECT_FALSE(controller->canImportOffline());
    signIn();
    EXPECT_TRUE(controller->canImportOffline());
    EXPECT_FALSE(await(controller->confirmImport()));
    EXPECT_EQ(controller->error(), "请先预览资料。");

    ASSERT_TRUE(await(controller->previewOfflineCopy()));
    ASSERT_NE(controller->importPreview(), nullptr);
    EXPECT_EQ(controller->importPreview()->recordCount(), 1);
    EXPECT_EQ(controller->previewedBackup(), nullptr);
    const QString reminders = accountSpace().key().left(6) + ".reminders";
    world.log.clear();
    const int generation = controller->viewGeneration();

    ASSERT_TRUE(await(controller->confirmImport()));
    EXPECT_EQ(accountTasks(), 1);
    EXPECT_EQ(controller->notice(), kImported);
    // The open pages stay, so the notice is seen where the import was started.
    EXPECT_EQ(controller->viewGeneration(), generation);
    EXPECT_EQ(controller->importPreview(), nullptr);
    EXPECT_FALSE(controller->canImportOffline());
    // Reminders held back while writing and resumed after.
    EXPECT_LT(world.log.indexOf(reminders + ".suspendAndClear"), world.log.indexOf(reminders + ".resume"));
    EXPECT_FALSE(await(controller->previewOfflineCopy()));
    EXPECT_EQ(controller->error(), "只能把本机资料复制到尚未录入资料的账号空间。");
}

// The data is in once the copy is committed: a failed read of the views afterwards leaves the
// import done, its notice shown and the views waiting for a retried read.
TEST_F(FirstImportTest, AFailedReloadAfterTheCommitCountsTheImportAsDone)
{
    signIn();
    ASSERT_TRUE(await(controller->previewOfflineCopy()));
    world.tasks[accountSpace().key()]->failLoads = true;
    const QString reminders = accountSpace().key().left(6) + ".reminders";
    world.log.clear();

    EXPECT_TRUE(await(controller->confirmImport()));
    EXPECT_EQ(accountTasks(), 1);
    EXPECT_EQ(controller->notice(), kImported);
    EXPECT_EQ(controller->importPreview(), nullptr);
    EXPECT_TRUE(controller->reloadPending());
    EXPECT_LT(world.log.indexOf(reminders + ".suspendAndClear"), world.log.indexOf(reminders + ".resume"));
}

TEST_F(FirstImportTest, CancelledPreviewAndChangedSourceCommitNothing)
{
    signIn();
    ASSERT_TRUE(await(controller->previewOfflineCopy()));
    controller->cancelImportPreview();
    EXPECT_EQ(controller->importPreview(), nullptr);

    ASSERT_TRUE(await(controller->previewOfflineCopy()));
    {
        auto offline = storeIn(root());
        offline->initialize();
        Database db = offline->open(DataSpace::offline());
        db.execute("UPDATE tasks SET title = '改过'");
    }
    EXPECT_FALSE(await(controller->confirmImport()));
    EXPECT_EQ(controller->error(), "本机资料或附件已变化，请重新预览后复制。");
    EXPECT_EQ(accountTasks(), 0);
    // The preview stays pending; a fresh one commits.
    EXPECT_NE(controller->importPreview(), nullptr);
    ASSERT_TRUE(await(controller->previewOfflineCopy()));
    EXPECT_TRUE(await(controller->confirmImport()));
    EXPECT_EQ(accountTasks(), 1);
}

TEST_F(FirstImportTest, BackupImportRereadsTheFileAtCommit)
{
    const QString first = exportOffline("first.zip");
    addOfflineTask("t2");
    const QString second = exportOffline("second.zip");
    signIn();

    // Cancelling the open dialog leaves nothing pending.
    EXPECT_TRUE(await(controller->previewBackupImport()));
    EXPECT_EQ(controller->importPreview(), nullptr);

    dialogs->answers.push_back(first);
    ASSERT_TRUE(await(controller->previewBackupImport()));
    ASSERT_NE(controller->previewedBackup(), nullptr);
    EXPECT_EQ(controller->importPreview()->recordCount(), 1);

    // Another valid backup put in its place.
    QFile::remove(first);
    QFile::copy(second, first);
    EXPECT_FALSE(await(controller->confirmImport()));
    EXPECT_EQ(controller->error(), "备份文件已变化，请重新选择并预览。");
    EXPECT_EQ(accountTasks(), 0);

    dialogs->answers.push_back(first);
    ASSERT_TRUE(await(controller->previewBackupImport()));
    ASSERT_TRUE(await(controller->confirmImport()));
    EXPECT_EQ(accountTasks(), 2);
    EXPECT_EQ(controller->notice(), kImported);
    EXPECT_EQ(controller->previewedBackup(), nullptr);

    // Not in an empty account space any more.
    EXPECT_FALSE(await(controller->previewBackupImport()));
    EXPECT_EQ(controller->error(), "请先进入空的账号空间，再导入本机备份。");
}

TEST_F(FirstImportTest, IdentityLostBeforeTheCommitLeavesTheAccountEmpty)
{
    signIn();
    ASSERT_TRUE(await(controller->previewOfflineCopy()));
    // The sign-in ends while the commit runs: its before-commit check refuses.
    world.reminders[accountSpace().key()]->onSuspend = [this] { auth->publish(std::nullopt); };
    EXPECT_FALSE(await(controller->confirmImport()));
    // The workspace leaves the account space for the offline one, once the offline space's
    // checks have come back from their worker.
    for (int wait = 0; wait < 200 && !(controller->bundle() && controller->bundle()->space.isOffline()); ++wait)
        QTest::qWait(10);
    ASSERT_NE(controller->bundle(), nullptr);
    EXPECT_TRUE(controller->bundle()->space.isOffline());
    auto store = storeIn(root());
    store->initialize();
    Database account = store->open(accountSpace());
    EXPECT_EQ(account.scalar("SELECT COUNT(*) FROM tasks").toLongLong(), 0);
}

} // namespace
} // namespace velorin::test
