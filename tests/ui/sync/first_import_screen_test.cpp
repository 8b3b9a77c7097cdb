// The account page's first import over real spaces of one data folder: the section only in an
// account space, the copy of the offline space and the import of a backup exported here, each
// through its preview; a source changed between preview and commit, a target that is not empty,
// a cancelled preview, a failed check, a running preview and a workspace that locks during the
// commit, each leaving every record where it was.

#include "unit/backup/backup_space.h"
#include "unit/workspace/workspace_test_support.h"

#include "support/screenshot.h"
#include "support/widget_driver.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/sync/account_screen.h"
#include "ui/sync/space_import_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace velorin;
using namespace velorin::test;

namespace {

// Shown after both ways of importing, the copy and the backup. The test of a cancelled preview
// uses it to check that the notice is absent.
const QString kImported =
    QStringLiteral("资料已复制到当前账号的本机空间。原资料保留，尚未上传云端；提醒请按需要重新开启。");
// The answer of the check that goes with both import buttons being enabled.
const QString kEmpty = QStringLiteral("当前账号空间为空，可以选择离线备份或复制本机资料。");
// The answer once the account space holds a row, even a deleted one; both buttons are then
// disabled.
const QString kHasData = QStringLiteral("当前账号已有资料，首次导入不可用。");

// Keeps the file picker open until the gate opens, then answers cancelled.
class HeldDialogs final : public FileDialogs {
public:
    // The caller stays suspended here, which keeps the controller busy for as long as a test wants
    // to look at the page in that state.
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup>) override
    {
        // The task is a named local, so it lives in the coroutine's frame until the wait is over.
        auto waiting = gate.wait();
        co_await waiting;
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup>, QString) override { co_return std::nullopt; }
    // Belongs to this object, so the test must keep the object alive until the gate has opened and
    // the picker has answered.
    Gate gate;
};

// Drives the real account page over a controller whose offline space is already filled. A test
// usually signs in, opens the page, starts an import with previewWith() and settles it with
// answer(). Results are read twice: from the page's labels and from the databases of both spaces.
// The page helpers need open() to have run.
class FirstImportScreenTest : public WorkspaceFixture {
protected:
    // The theme belongs to the whole application, so it is applied once for the suite and not per
    // test.
    static void SetUpTestSuite()
    {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    void SetUp() override
    {
        // The queued dialogs and the backup channel are in place before the controller starts.
        // Seeding comes last, as it writes through the controller's open space, which is the
        // offline one until signIn().
        FileDialogs::install(dialogs);
        installSavingBackupChannel();
        start();
        seedOffline();
    }
    void TearDown() override
    {
        // The page refers to the controller and so goes first. Events left by its destruction are
        // delivered while the controller still exists, and then the process-wide dialogs and
        // channel are removed so that the next test doesn't inherit them.
        window.reset();
        flushEvents();
        controller.reset();
        FileDialogs::install(nullptr);
        MethodChannelRegistry::instance().remove(channels::localBackup);
    }

    // Writes to whichever space is open, so it must be called before signIn(); afterwards the row
    // would land in the account space.
    void insertOffline(const QString& table, const RowMap& row)
    {
        insertRow(controller->bundle()->database, table, ownerless(row));
    }

    // A term with a course, its page with two attachments (one of them without its file) and
    // two tasks, in the offline space.
    void seedOffline()
    {
        // Attachment paths in the rows are relative to this folder.
        const QString files = controller->store().filesRoot(DataSpace::offline());
        // Parents go in before the rows that refer to them. The rows add up to the total in the
        // preview: 1 term, 4 periods, 1 course, 1 page, 2 attachments and 2 tasks make 11.
        insertOffline("semesters", term().toMap());
        for (const SemesterPeriod& p : fourPeriods())
            insertOffline("semester_periods", p.toMap());
        insertOffline("courses", course("c1", "MATH101", "高等数学").toMap());
        insertOffline("course_pages", page("p1", "c1", QStringLiteral("![板书](attachment:a1)")).toMap());
        insertOffline("local_attachments", attachment("a1", "p1", "attachments/a1.png").toMap());
        insertOffline("local_attachments", attachment("a2", "p1", "attachments/a2.pdf").toMap());
        // 1,572,864 bytes are 1.5 × 1024 × 1024, which the preview shows as 1.5 MB. No file is
        // written for a2, so it is counted as a record without a file.
        writeFile(QDir(files).filePath("attachments/a1.png"), QByteArray(1'572'864, 'b'));
        for (const char* id : {"t1", "t2"})
            insertOffline("tasks", taskRow(id));
    }

    // Tasks made here differ only in their id, so tests tell them apart by id or by count.
    static RowMap taskRow(const char* id)
    {
        return VeloTask(id, QStringLiteral("交报告"), QString(), TaskCategory::study, TaskStatus::todo, std::nullopt,
                        std::nullopt, std::nullopt, 1000, 1000, std::nullopt, std::nullopt, std::nullopt, 1,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)
            .toMap();
    }

    // Exports the open (offline) space to a file of the test folder.
    QString exportOffline(const QString& name)
    {
        // The answer is queued before the export asks for it.
        const QString path = dir.file(name);
        dialogs->answers.push_back(path);
        // An expectation and not an assertion, because a function that returns a value can't use
        // the asserting macros.
        EXPECT_TRUE(await(controller->bundle()->backup->exportBackup()));
        return path;
    }

    // From here on the controller's bundle is the account space. A reference to the earlier bundle
    // or its database must not be kept across this call.
    void signIn()
    {
        ASSERT_TRUE(await(controller->signIn(QStringLiteral("a@example.com"), QStringLiteral("password-1"))));
        ASSERT_FALSE(controller->bundle()->space.isOffline());
    }

    // May run before or after signIn(). The first order also checks that the open page follows the
    // change of space.
    void open(int width = 1120, int height = 780)
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Owned by the window, so the pointer is good until TearDown() resets the window.
        stack = new PageStack(window.get());
        layout->addWidget(stack);
        screen = new AccountScreen(*controller, false);
        stack->push(screen);
        window->resize(width, height);
        window->show();
        flushEvents();
    }

    // Gives the work up to 400 rounds with a pause of 5 ms each, about two seconds. It doesn't
    // fail when the time runs out; the expectations after it do.
    void wait()
    {
        for (int i = 0; i < 400; ++i) {
            // Events go first, so that work queued by a click can start before busy() is asked.
            flushEvents();
            if (!controller->busy())
                break;
            QTest::qWait(5);
        }
        // One more pass lets the page show what the end of the work posted.
        flushEvents();
    }

    // A missing label, a hidden label and an empty one all give an empty string, so comparing with
    // QString() means that nothing is shown to the user.
    QString line(const char* key) const
    {
        auto* label = findByName<QLabel>(screen, QLatin1String(key));
        return label && label->isVisible() ? label->text() : QString();
    }
    bool enabled(const char* key) const { return controlEnabled(screen, QLatin1String(key)); }
    // False both when the section was never built and when it is hidden.
    bool sectionShown() const
    {
        const QWidget* section = findByName(screen, "account-first-import");
        return section && section->isVisible();
    }

    // Clicks an import button and waits for the preview dialog.
    SpaceImportPreviewDialog* previewWith(const char* key)
    {
        // The click is only expected to work, as this function returns a value. Callers assert
        // that the dialog isn't null before using it.
        EXPECT_TRUE(clickByName(screen, QLatin1String(key)));
        return waitForDialog<SpaceImportPreviewDialog>();
    }

    // Returns after the dialog has closed and the commit or the cancel has run its course. The
    // dialog pointer must not be used afterwards.
    void answer(SpaceImportPreviewDialog* dialog, bool confirm)
    {
        // A QPointer turns null when its widget is destroyed, so closing can be watched even if
        // the dialog deletes itself.
        QPointer<QWidget> guard(dialog);
        clickCentre(confirm ? dialog->confirmButton() : dialog->cancelButton());
        EXPECT_TRUE(waitUntilClosed(guard));
        wait();
    }

    qint64 count(Database& db, const char* table)
    {
        // Table names can't be bound as parameters, so the name is joined into the statement.
        // Callers pass literals.
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)).toLongLong();
    }
    // Counts in the open space, which is the account's only after signIn().
    qint64 accountCount(const char* table) { return count(controller->bundle()->database, table); }
    // The offline space's rows, read from its own file.
    qint64 offlineCount(const char* table)
    {
        // A second store over the same root, because the controller has the account space open at
        // this point.
        auto store = storeIn(root());
        store->initialize();
        Database offline = store->open(DataSpace::offline());
        return count(offline, table);
    }
    // Changes the offline file behind the controller's back, through a connection of its own, as
    // needed between a preview and its commit.
    void changeOffline(const QString& sql)
    {
        auto store = storeIn(root());
        store->initialize();
        Database offline = store->open(DataSpace::offline());
        offline.execute(sql);
    }

    // Holds the paths that the file pickers will answer, in the order they were pushed. With
    // nothing queued a picker counts as cancelled.
    std::shared_ptr<QueuedDialogs> dialogs = std::make_shared<QueuedDialogs>();
    // Reset in TearDown() before the controller. The two pointers below don't own their widgets
    // and are null until open().
    std::unique_ptr<QWidget> window;
    PageStack* stack = nullptr;
    AccountScreen* screen = nullptr;
};

TEST_F(FirstImportScreenTest, AnOfflineCopyIsPreviewedAndCommittedIntoTheEmptyAccountSpace)
{
    // Opened before the sign-in here, so the section has to appear on a page that already exists.
    open();
    // The offline space has no first import.
    EXPECT_FALSE(sectionShown());
    signIn();
    wait();
    ASSERT_TRUE(sectionShown());
    EXPECT_EQ(line("account-import-check"), kEmpty);
    EXPECT_TRUE(enabled("import-offline-backup"));
    EXPECT_TRUE(enabled("copy-offline-data"));
    EXPECT_FALSE(findByName(screen, "account-import-recheck")->isVisible());
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("account-first-import"),
                    ScreenshotHeight::Content);

    SpaceImportPreviewDialog* dialog = previewWith("copy-offline-data");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("复制本机资料预览"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("确认复制"));
    // The order and the sentences are part of the check. The total counts records and not files: 2
    // + 1 + 4 + 1 + 1 + 2 = 11, with one of the two attachment records having a file.
    EXPECT_EQ(dialog->bodyTexts(),
              (QStringList{QStringLiteral("目标：账号空间 · a@example.com"),
                           QStringLiteral("只写入当前空的账号空间，保留原离线空间和备份文件。本次不会上传云端。"),
                           QStringLiteral("任务：2 条"), QStringLiteral("学期：1 条"), QStringLiteral("上课节次：4 条"),
                           QStringLiteral("课程：1 条"), QStringLiteral("课程主页：1 条"),
                           QStringLiteral("本机附件记录：2 条"),
                           QStringLiteral("共 11 条记录，包含归档、取消及删除记录。"),
                           QStringLiteral("附件文件：1 个 · 1.5 MB"),
                           QStringLiteral("另有 1 条附件记录没有可复制的文件，将保留记录并显示缺失。"),
                           QStringLiteral("记录编号、完成状态和单次修改保留。账号空间的提醒默认关闭，请按需要重新开启。")}));
    // A click beside the dialog keeps it open.
    clickOutside(dialog);
    flushEvents();
    EXPECT_TRUE(dialog->isVisible());
    saveDialogScreenshots(*window, *dialog, QStringLiteral("sync"), QStringLiteral("account-first-import-preview"));

    answer(dialog, true);
    EXPECT_EQ(accountCount("tasks"), 2);
    EXPECT_EQ(accountCount("local_attachments"), 2);
    // The seeded rows had gone through ownerless(); the copies must carry the signed-in user's id.
    EXPECT_EQ(controller->bundle()->database.scalar("SELECT COUNT(*) FROM tasks WHERE user_id = ?", {kUserA}).toLongLong(),
              2);
    EXPECT_EQ(line("account-notice"), kImported);
    EXPECT_EQ(line("account-error"), QString());
    // The offline space keeps its records; the account space has data now.
    EXPECT_EQ(offlineCount("tasks"), 2);
    // The commit uses up the pending preview, so it can't be committed twice.
    EXPECT_EQ(controller->importPreview(), nullptr);
    EXPECT_EQ(line("account-import-check"), kHasData);
    // The import itself filled the space, so neither way of importing is offered again.
    EXPECT_FALSE(enabled("import-offline-backup"));
    EXPECT_FALSE(enabled("copy-offline-data"));
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("account-first-import-done"),
                    ScreenshotHeight::Content);
}

TEST_F(FirstImportScreenTest, ABackupExportedHereIsImportedAndAReplacedFileIsRefused)
{
    // This backup holds two tasks and the later one three, so the task count tells which of them
    // was imported.
    const QString backup = exportOffline(QStringLiteral("学期备份.zip"));
    // Must come before signIn(), while the offline space is still the open one.
    insertOffline("tasks", taskRow("t3"));
    const QString other = exportOffline(QStringLiteral("另一份.zip"));
    // Kept to put the original file back later and to check that importing doesn't alter it.
    const QByteArray bytes = readFile(backup);
    signIn();
    open(390, 700);

    // A cancelled file picker opens no dialog and leaves nothing pending.
    ASSERT_TRUE(clickByName(screen, "import-offline-backup"));
    wait();
    EXPECT_EQ(controller->importPreview(), nullptr);
    EXPECT_EQ(line("account-error"), QString());
    EXPECT_TRUE(enabled("import-offline-backup"));

    // The same button that was cancelled above now finds a path in the queue.
    dialogs->answers.push_back(backup);
    SpaceImportPreviewDialog* dialog = previewWith("import-offline-backup");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("导入离线备份预览"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("确认导入"));
    EXPECT_TRUE(dialog->bodyTexts().contains(QStringLiteral("任务：2 条")));
    // The dialog fits the narrow window.
    EXPECT_LE(dialog->width(), 390);
    saveDialogScreenshots(*window, *dialog, QStringLiteral("sync"), QStringLiteral("account-backup-import-preview"));

    // Another valid backup put in its place before the commit.
    QFile::remove(backup);
    // QFile::copy doesn't overwrite an existing file, which is why the old one is removed first.
    QFile::copy(other, backup);
    // The replacement is a valid backup, so it can be refused only because it differs from the one
    // previewed.
    answer(dialog, true);
    EXPECT_EQ(line("account-error"), QStringLiteral("备份文件已变化，请重新选择并预览。"));
    EXPECT_EQ(accountCount("tasks"), 0);
    EXPECT_EQ(line("account-import-check"), kEmpty);

    // The original file again: imported, and the file left as it was.
    QFile::remove(backup);
    {
        QFile file(backup);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    dialogs->answers.push_back(backup);
    // The refused preview isn't reused: the file has to be chosen and previewed again, even with
    // its first content back.
    dialog = previewWith("import-offline-backup");
    ASSERT_NE(dialog, nullptr);
    answer(dialog, true);
    EXPECT_EQ(line("account-error"), QString());
    EXPECT_EQ(line("account-notice"), kImported);
    // Two and not three, so the rows come from the original file.
    EXPECT_EQ(accountCount("tasks"), 2);
    EXPECT_EQ(accountCount("courses"), 1);
    EXPECT_EQ(readFile(backup), bytes);
    EXPECT_EQ(line("account-import-check"), kHasData);
    EXPECT_FALSE(enabled("import-offline-backup"));
}

TEST_F(FirstImportScreenTest, AnOfflineSpaceChangedAfterThePreviewIsRefusedAndNothingIsCopied)
{
    signIn();
    open();
    SpaceImportPreviewDialog* dialog = previewWith("copy-offline-data");
    ASSERT_NE(dialog, nullptr);
    // Only a title changes and the number of rows stays the same, so comparing counts would not
    // notice it.
    changeOffline(QStringLiteral("UPDATE tasks SET title = '改过' WHERE id = 't1'"));
    answer(dialog, true);
    EXPECT_EQ(line("account-error"), QStringLiteral("本机资料或附件已变化，请重新预览后复制。"));
    EXPECT_EQ(accountCount("tasks"), 0);
    EXPECT_EQ(accountCount("local_attachments"), 0);
    EXPECT_EQ(offlineCount("tasks"), 2);
    // Still empty: a fresh preview may be made.
    EXPECT_EQ(line("account-import-check"), kEmpty);
    EXPECT_TRUE(enabled("copy-offline-data"));
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("account-first-import-refused"),
                    ScreenshotHeight::Content);

    // The second preview takes the changed row as its new starting point, and its commit goes
    // through.
    dialog = previewWith("copy-offline-data");
    ASSERT_NE(dialog, nullptr);
    answer(dialog, true);
    EXPECT_EQ(accountCount("tasks"), 2);
    EXPECT_EQ(controller->bundle()->database.scalar("SELECT title FROM tasks WHERE id = 't1'").toString(),
              QStringLiteral("改过"));
}

TEST_F(FirstImportScreenTest, ACancelledPreviewIsDroppedAndTheCheckRunsAgain)
{
    signIn();
    open();
    SpaceImportPreviewDialog* dialog = previewWith("copy-offline-data");
    ASSERT_NE(dialog, nullptr);
    // Between the preview and the answer the controller holds the pending import; cancelling has
    // to clear it.
    ASSERT_NE(controller->importPreview(), nullptr);
    answer(dialog, false);
    EXPECT_EQ(controller->importPreview(), nullptr);
    EXPECT_EQ(accountCount("tasks"), 0);
    EXPECT_EQ(line("account-error"), QString());
    // Rules out the success sentence only, as the notice line may hold other words.
    EXPECT_EQ(line("account-notice") == kImported, false);
    EXPECT_EQ(line("account-import-check"), kEmpty);
    EXPECT_TRUE(enabled("copy-offline-data"));
    EXPECT_TRUE(enabled("import-offline-backup"));
}

TEST_F(FirstImportScreenTest, AnAccountSpaceWithAnyRowRefusesTheImport)
{
    signIn();
    open();
    // Fixes the starting point: the page has checked and still believes the space is empty.
    ASSERT_EQ(line("account-import-check"), kEmpty);

    // A deleted task arrives after the page checked (by sync, say): the preview is refused with
    // its sentence and the check answers no.
    controller->bundle()->database.execute(
        "INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, revision, user_id, deleted_at) "
        "VALUES ('gone', '读书', '', 'study', 'todo', 1, 1, 1, ?, 2)",
        {kUserA});
    // The button is still enabled from the earlier check, so the refusal has to come from a new
    // look at the database.
    ASSERT_TRUE(clickByName(screen, "copy-offline-data"));
    wait();
    // No dialog is expected, so a short wait is passed in place of the default one.
    EXPECT_EQ(waitForDialog<SpaceImportPreviewDialog>(50), nullptr);
    EXPECT_EQ(line("account-error"), QStringLiteral("只能把本机资料复制到尚未录入资料的账号空间。"));
    EXPECT_EQ(line("account-import-check"), kHasData);
    EXPECT_FALSE(enabled("copy-offline-data"));
    EXPECT_FALSE(enabled("import-offline-backup"));
    // The one row is the deleted task inserted above; nothing was added to it.
    EXPECT_EQ(accountCount("tasks"), 1);
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("account-first-import-has-data"),
                    ScreenshotHeight::Content);

    // Back in the offline space the section goes.
    ASSERT_TRUE(clickByName(screen, "account-switch-space"));
    wait();
    // The switch has to be complete first, or a hidden section would prove nothing about the
    // offline space.
    ASSERT_TRUE(controller->bundle()->space.isOffline());
    EXPECT_FALSE(sectionShown());
}

TEST_F(FirstImportScreenTest, AFailedCheckOffersToCheckAgain)
{
    signIn();
    // A table the check cannot read.
    controller->bundle()->database.execute("ALTER TABLE exams RENAME TO exams_away");
    open();
    EXPECT_EQ(line("account-import-check"), QStringLiteral("暂时无法检查账号空间，首次导入尚不可用。请重试。"));
    ASSERT_TRUE(findByName(screen, "account-import-recheck")->isVisible());
    // A failed check counts as no permission: both ways in stay closed until a check succeeds.
    EXPECT_FALSE(enabled("copy-offline-data"));
    EXPECT_FALSE(enabled("import-offline-backup"));
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("account-first-import-check-failed"),
                    ScreenshotHeight::Content);

    // Gives the table its name back, so that the next check can read it. The page learns of this
    // only through the recheck button.
    controller->bundle()->database.execute("ALTER TABLE exams_away RENAME TO exams");
    ASSERT_TRUE(clickByName(screen, "account-import-recheck"));
    flushEvents();
    EXPECT_EQ(line("account-import-check"), kEmpty);
    EXPECT_FALSE(findByName(screen, "account-import-recheck")->isVisible());
    EXPECT_TRUE(enabled("copy-offline-data"));
}

TEST_F(FirstImportScreenTest, WhileAPreviewRunsTheSectionWaitsAndNothingCanBeStarted)
{
    signIn();
    open();
    // Held by the test as well, since its gate is opened further down while the picker is still
    // suspended.
    auto held = std::make_shared<HeldDialogs>();
    FileDialogs::install(held);
    ASSERT_TRUE(clickByName(screen, "import-offline-backup"));
    flushEvents();
    // The open picker alone makes the controller busy, so the page is locked before a file has
    // been chosen.
    ASSERT_TRUE(controller->busy());
    EXPECT_EQ(line("account-import-check"), QStringLiteral("正在检查账号空间是否可以首次导入…"));
    EXPECT_FALSE(enabled("import-offline-backup"));
    EXPECT_FALSE(enabled("copy-offline-data"));
    // Changing the space would pull the target away from under the running preview, so this is
    // blocked too, as is leaving the page below.
    EXPECT_FALSE(enabled("account-switch-space"));
    EXPECT_TRUE(findByName(screen, "account-progress")->isVisible());
    EXPECT_FALSE(stack->requestBack());
    // A second start is ignored while the first runs.
    clickCentre(findByName<QPushButton>(screen, "copy-offline-data"));
    flushEvents();

    // The picker now answers as cancelled. The page must return to its idle state without showing
    // a dialog.
    held->gate.open();
    wait();
    EXPECT_EQ(waitForDialog<SpaceImportPreviewDialog>(50), nullptr);
    EXPECT_EQ(controller->importPreview(), nullptr);
    EXPECT_EQ(line("account-import-check"), kEmpty);
    EXPECT_TRUE(enabled("import-offline-backup"));
    EXPECT_FALSE(findByName(screen, "account-progress")->isVisible());
}

// The co_return is never reached, but it makes this a coroutine. The exception is therefore kept
// in the task and surfaces where the task is awaited, not at the call.
QCoro::Task<> windowsStayOpen()
{
    throw std::runtime_error("a preview window would not close");
    co_return;
}

TEST_F(FirstImportScreenTest, ALockedWorkspaceHidesTheSectionAndCopiesNothing)
{
    signIn();
    open();
    // Shows that the cloud part is visible before the lock, so that its absence further down means
    // something.
    EXPECT_TRUE(findByName(screen, "account-cloud-sync")->isVisible());
    // The commit must close the file windows first; they stay open, so the workspace locks.
    controller->setCloseFileUi([] { return windowsStayOpen(); });
    SpaceImportPreviewDialog* dialog = previewWith("copy-offline-data");
    ASSERT_NE(dialog, nullptr);
    // Confirming starts the commit, which runs into the exception from closing the windows.
    answer(dialog, true);
    ASSERT_TRUE(controller->locked());
    EXPECT_EQ(line("account-error"), AccountWorkspaceController::fileWindowsText());
    EXPECT_FALSE(sectionShown());
    EXPECT_FALSE(findByName(screen, "account-cloud-sync")->isVisible());
    // The lock comes before any row is written, and the source keeps its two tasks.
    EXPECT_EQ(accountCount("tasks"), 0);
    EXPECT_EQ(offlineCount("tasks"), 2);
}

// Builds the preview by hand, without a workspace, to check how counts become lines.
TEST(SpaceImportPreviewDialog, ListsOnlyTablesWithRowsAndAlwaysTheAttachmentLine)
{
    // Counts are given in the copy order, and zero is a valid count. In the second case 2 + 3 + 4
    // gives the total of 9, and the three files plus one missing match the four attachment
    // records.
    const struct {
        BackupTableCounts counts;
        int files;
        int missing;
        qint64 bytes;
        QStringList lines;
    } cases[] = {
        // Nothing to copy but one course: the empty tables are left out, the files line stays.
        {{{"semesters", 0}, {"courses", 1}, {"tasks", 0}},
         0,
         0,
         0,
         {QStringLiteral("课程：1 条"), QStringLiteral("共 1 条记录，包含归档、取消及删除记录。"),
          QStringLiteral("附件文件：0 个 · 0.0 MB")}},
        // Listed in the inventory's order, not the copy order; 20 MiB reads as 20.0 MB.
        {{{"semesters", 2}, {"tasks", 3}, {"local_attachments", 4}},
         3,
         1,
         20 * 1024 * 1024,
         {QStringLiteral("任务：3 条"), QStringLiteral("学期：2 条"), QStringLiteral("本机附件记录：4 条"),
          QStringLiteral("共 9 条记录，包含归档、取消及删除记录。"), QStringLiteral("附件文件：3 个 · 20.0 MB"),
          QStringLiteral("另有 1 条附件记录没有可复制的文件，将保留记录并显示缺失。")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.first().toStdString());
        const SpaceImportPreview preview(QStringLiteral("account-key"), QString(64, u'a'), c.counts, c.files, c.missing,
                                         c.bytes);
        SpaceImportPreviewDialog dialog(preview, false, QStringLiteral("账号空间 · li@example.com"));
        QStringList texts = dialog.bodyTexts();
        // Three texts surround the listed lines: the target and the sentence on what is written
        // come before them, the closing sentence after. The second case has 6 lines and so 9
        // texts.
        ASSERT_EQ(texts.size(), c.lines.size() + 3);
        EXPECT_EQ(texts.first(), QStringLiteral("目标：账号空间 · li@example.com"));
        // Skips the two leading texts and stops before the closing one.
        EXPECT_EQ(texts.mid(2, c.lines.size()), c.lines);
    }
}

} // namespace
