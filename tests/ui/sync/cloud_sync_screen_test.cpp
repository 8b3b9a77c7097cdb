// The cloud sync page against the local backend: two devices edit the same course, the conflict
// shows baseline, this device and the cloud, the cloud's side is chosen and confirmed, and the
// history entry is recovered back to this device's side; an upload whose acknowledgement the
// front dropped is retried; automatic sync stops at a conflict and its panels say so.

#include "sync_ui_fixture.h"

#include "models/sync/cloud_sync_protocol.h"
#include "platform/json_value.h"
#include "support/screenshot.h"
#include "ui/shell/workspace_pages.h"
#include "ui/sync/auto_sync_panel.h"
#include "ui/sync/cloud_sync_screen.h"
#include "ui/sync/snapshot_panel.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/confirm_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using namespace velorin;
using namespace velorin::test;

namespace {

// Takes the cloud sync page through previews, conflicts, recovery, retry and automatic sync with
// devices of one account on a local backend. Test data is written straight into a device's
// database, so its revisions and times are known. Where two devices are needed, both first reach a
// common synced state, and later edits on each side then become conflicts on the phone, where the
// page is opened. Work started by a click runs on after it, so the tests settle the device or poll
// before they read the result. kEmail is the account that each signedIn() device uses.
const QString kEmail = QStringLiteral("ada@example.com");

// Waits for the question, clicks one of its buttons and waits until it has closed. False means
// that no dialog came or that it stayed open. The QPointer turns null if the dialog is deleted on
// closing, so the wait never touches a dead object.
bool answerDialog(bool yes)
{
    auto* dialog = waitForDialog<ConfirmDialog>();
    if (!dialog)
        return false;
    clickCentre(yes ? dialog->yesButton() : dialog->noButton());
    return waitUntilClosed(QPointer<QWidget>(dialog));
}

class CloudSyncScreenTest : public SyncUiTest {
protected:
    // Makes a device and brings it into the account. The first device of a test passes true to
    // register the address; a second one passes false and signs in to the same account.
    std::unique_ptr<SyncDevice> signedIn(bool signUp)
    {
        auto device = this->device();
        const bool ok = test::await(signUp ? device->workspace->signUp(kEmail, kPassword)
                                           : device->workspace->signIn(kEmail, kPassword));
        // A value is returned, so ASSERT_* cannot be used; a failure is recorded with the
        // workspace's error text and the device is returned all the same.
        EXPECT_TRUE(ok) << device->workspace->error().value_or(QString()).toStdString();
        return device;
    }

    // Runs a whole manual sync without the page. The confirmation acts on the preview made just
    // before it, so the order is fixed. No side is chosen in between, so this fits only states
    // without a conflict.
    static void syncByHand(SyncDevice& device)
    {
        ASSERT_TRUE(test::await(device.workspace->previewCloudSync()))
            << device.workspace->error().value_or(QString()).toStdString();
        ASSERT_TRUE(test::await(device.workspace->confirmCloudSync()))
            << device.workspace->error().value_or(QString()).toStdString();
    }

    // Writes a semester, a course in it and the course's page, in that order because each row
    // names the one before it: the course refers to 's1' and the page to 'c1'. The device must be
    // signed in first, as its user id becomes the owner of the rows.
    static void addCourse(SyncDevice& device)
    {
        const QString owner = device.userId();
        device.execute(QStringLiteral("INSERT INTO semesters (id, created_at, updated_at, user_id, revision, name, "
                                      "start_date, end_date, week1_monday, week_count, timezone) VALUES ('s1', 1000, "
                                      "1000, ?, 1, '2026 秋', '2026-09-07', '2027-01-15', '2026-09-07', 19, "
                                      "'Asia/Shanghai')"),
                       {owner});
        device.execute(QStringLiteral("INSERT INTO courses (id, created_at, updated_at, user_id, revision, semester_id, "
                                      "code, name, color) VALUES ('c1', 1000, 1000, ?, 1, 's1', 'MA101', '高等数学', "
                                      "4281558681)"),
                       {owner});
        device.execute(QStringLiteral("INSERT INTO course_pages (id, created_at, updated_at, user_id, revision, course_id) "
                                      "VALUES ('pg1', 1000, 1000, ?, 1, 'c1')"),
                       {owner});
    }

    // Raises the revision and sets updated_at in the statement itself, since the edit goes
    // straight to the database and no controller does it.
    static void renameCourse(SyncDevice& device, const QString& name, qint64 at)
    {
        device.execute(QStringLiteral("UPDATE courses SET name = ?, revision = revision + 1, updated_at = ? WHERE id = 'c1'"),
                       {name, at});
    }

    // Reads the database of the device's current space rather than the page, so it shows whether a
    // sync was really applied and not just announced.
    static QString courseName(SyncDevice& device)
    {
        return device.workspace->bundle()
            ->database.scalar(QStringLiteral("SELECT name FROM courses WHERE id = 'c1'"))
            .toString();
    }

    CloudSyncScreen* openPage(SyncDevice& device)
    {
        auto* page = new CloudSyncScreen(*device.workspace);
        // The zone is set before the page is shown, so its first drawing already uses the
        // fixture's zone rather than the machine's.
        page->setDeviceZone(zone);
        show(page);
        settle(device);
        return page;
    }

    // Opens a panel and then the records inside it, so that their texts can be read and appear in
    // the picture. The search for records comes after the panel is opened and so would also find
    // sections built at that moment.
    static void expand(QWidget* root, const QString& panelKey)
    {
        auto* panel = findByName<SnapshotPanel>(root, panelKey);
        ASSERT_NE(panel, nullptr) << panelKey.toStdString();
        panel->setExpanded(true);
        // findChildren() searches the whole subtree and so also returns the panel's own section,
        // which is skipped because the panel handles it itself.
        for (CollapsibleSection* record : panel->findChildren<CollapsibleSection*>())
            if (record != panel->section())
                record->setExpanded(true);
        flushEvents();
    }

    // Two devices of one account that share a course; each then renames it.
    void conflictingDevices()
    {
        // The order makes the conflict. The phone must receive the course before anyone renames
        // it, which gives both devices the baseline 高等数学. The laptop then uploads 高等数学（上）, while
        // the phone's 高数 stays local, so the phone's next preview finds the same course changed on
        // both sides.
        laptop = signedIn(true);
        addCourse(*laptop);
        syncByHand(*laptop);
        phone = signedIn(false);
        syncByHand(*phone);
        // Proves that the phone has the shared course; without it the UPDATE further down would
        // match no row and no conflict would arise.
        ASSERT_EQ(courseName(*phone), QStringLiteral("高等数学"));
        renameCourse(*laptop, QStringLiteral("高等数学（上）"), 2000);
        syncByHand(*laptop);
        renameCourse(*phone, QStringLiteral("高数"), 3000);
    }

    // Kept in the fixture so that the devices outlive the helper that makes them and stay alive
    // while a page works on their workspace.
    std::unique_ptr<SyncDevice> laptop;
    std::unique_ptr<SyncDevice> phone;
};

TEST_F(CloudSyncScreenTest, OfflineSpaceShowsOnlyTheSignInSentence)
{
    // Nobody signs in here, so the device stays in its offline space.
    auto device = this->device();
    CloudSyncScreen* page = openPage(*device);
    EXPECT_EQ(textOf(page, "cloud-sync-offline"), QStringLiteral("请先登录并进入账号空间。"));
    EXPECT_FALSE(visible(page, "cloud-sync-status"));
    EXPECT_FALSE(visible(page, "auto-sync-switch"));
}

TEST_F(CloudSyncScreenTest, AConflictIsShownChosenConfirmedAndRecoveredFromHistory)
{
    conflictingDevices();
    CloudSyncScreen* page = openPage(*phone);
    // Version 1 is the laptop's first upload, which the phone took over. The laptop's rename was
    // uploaded later, and the phone has not asked the cloud since.
    EXPECT_EQ(textOf(page, "cloud-sync-base"), QStringLiteral("最近确认的云端版本：1"));
    EXPECT_EQ(textOf(page, "cloud-sync-state"), QStringLiteral("本机有尚未同步的修改。"));
    EXPECT_EQ(textOf(page, "cloud-sync-mode"),
              QStringLiteral("手动预览、确认后同步。登录或打开本页不会自动上传业务资料。"));
    EXPECT_EQ(textOf(page, "cloud-sync-channel"), QStringLiteral("连接通道：直接连接云服务"));
    EXPECT_TRUE(visible(page, "auto-sync-switch"));
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("cloud-sync-local-changes"));

    ASSERT_TRUE(clickByName(page, "preview-cloud-sync"));
    settle(*phone);
    ASSERT_TRUE(visible(page, "cloud-sync-preview")) << textOf(page, "cloud-sync-message").toStdString();
    EXPECT_EQ(textOf(page, "preview-title"), QStringLiteral("同步预览"));
    // One group, because only the course was renamed on both sides; the semester and the course
    // page are the same everywhere and need no choice.
    EXPECT_TRUE(textOf(page, "preview-summary").endsWith(QStringLiteral(" · 需选择 1 组")));
    EXPECT_EQ(textOf(page, "preview-unresolved"), QStringLiteral("还有 1 组未选择。"));
    // A group's key is the kind of record and its id. The names of its panels and buttons are
    // built from this key, so the same text finds all of them.
    const QString group = QStringLiteral("course:c1");
    ASSERT_TRUE(visible(page, QStringLiteral("conflict-") + group));
    // Confirming stays locked, and no merge result is shown, until the last group has a choice.
    EXPECT_FALSE(controlEnabled(page, "confirm-cloud-sync"));
    EXPECT_FALSE(visible(page, "merge-result"));

    // Three versions: the baseline, this device and the cloud, each readable.
    expand(page, QStringLiteral("base-") + group);
    expand(page, QStringLiteral("side-") + group + QStringLiteral("-local-rows"));
    expand(page, QStringLiteral("side-") + group + QStringLiteral("-remote-rows"));
    // Read after expanding, so that the record texts are open. The baseline must carry the name
    // from before both renames, which tells it apart from either side.
    const QString base = allText(findByName(page, QStringLiteral("base-") + group));
    const QString local = allText(findByName(page, QStringLiteral("side-") + group + QStringLiteral("-local")));
    const QString remote = allText(findByName(page, QStringLiteral("side-") + group + QStringLiteral("-remote")));
    EXPECT_TRUE(base.contains(QStringLiteral("课程 · 高等数学"))) << base.toStdString();
    EXPECT_TRUE(local.contains(QStringLiteral("课程 · 高数"))) << local.toStdString();
    EXPECT_TRUE(local.contains(QStringLiteral("这台设备")));
    EXPECT_TRUE(remote.contains(QStringLiteral("课程 · 高等数学（上）"))) << remote.toStdString();
    // The label and its value come on separate lines. The semester is shown by its name, 2026 秋,
    // and not by the id 's1' that the course row holds.
    EXPECT_TRUE(remote.contains(QStringLiteral("所属学期\n2026 秋"))) << remote.toStdString();
    EXPECT_EQ(controlText(page, QStringLiteral("choose-") + group + QStringLiteral("-remote")),
              QStringLiteral("采用云端"));
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("cloud-sync-conflict"), ScreenshotHeight::Content);

    // The cloud's side, then the merge result before confirming.
    ASSERT_TRUE(clickByName(page, QStringLiteral("choose-") + group + QStringLiteral("-remote")));
    flushEvents();
    // The merge is resolved on a worker; the result and the confirmation follow it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible(page, "merge-result"); }, 10'000));
    EXPECT_EQ(controlText(page, QStringLiteral("choose-") + group + QStringLiteral("-remote")),
              QStringLiteral("已选择云端"));
    // A choice can still be taken back before the confirmation.
    EXPECT_TRUE(visible(page, QStringLiteral("undo-") + group));
    EXPECT_EQ(textOf(page, "preview-unresolved"), QStringLiteral("所有冲突均已选择，请核对后确认。"));
    ASSERT_TRUE(visible(page, "merge-result"));
    expand(page, QStringLiteral("merge-result"));
    EXPECT_TRUE(allText(findByName(page, "merge-result")).contains(QStringLiteral("课程 · 高等数学（上）")));
    ASSERT_TRUE(controlEnabled(page, "confirm-cloud-sync"));

    // A cancelled confirmation changes nothing; a confirmed one takes the cloud's name.
    ASSERT_TRUE(clickByName(page, "confirm-cloud-sync"));
    ASSERT_TRUE(answerDialog(false));
    settle(*phone);
    // Read from the database, so the phone's own name is shown to be still stored, not just still
    // displayed.
    EXPECT_EQ(courseName(*phone), QStringLiteral("高数"));
    // Clicked again without a new preview or choice: saying no must leave both in place.
    ASSERT_TRUE(clickByName(page, "confirm-cloud-sync"));
    ASSERT_TRUE(answerDialog(true));
    settle(*phone);
    EXPECT_EQ(courseName(*phone), QStringLiteral("高等数学（上）")) << textOf(page, "cloud-sync-message").toStdString();
    EXPECT_FALSE(visible(page, "cloud-sync-preview"));

    // The history holds the merge; its own version comes back as a recovery.
    ASSERT_TRUE(clickByName(page, "open-sync-history"));
    settle(*phone);
    ASSERT_TRUE(visible(page, "sync-history"));
    // Taken from the controller because the entry's widget is named after its id. One entry is
    // expected although the phone has synced twice: its first sync had nothing to resolve and is
    // not listed.
    const QList<CloudResolutionSummary> history = phone->cloud()->history();
    ASSERT_EQ(history.size(), 1);
    const QString entry = QStringLiteral("history-entry-") + history.first().id();
    ASSERT_TRUE(visible(page, entry));
    EXPECT_TRUE(controlText(page, entry).startsWith(QStringLiteral("合并同步 · 已完成同步\n")));
    ASSERT_TRUE(clickByName(page, entry));
    settle(*phone);
    EXPECT_TRUE(textOf(page, "history-detail-title").startsWith(QStringLiteral("处理详情 · ")));
    EXPECT_TRUE(visible(page, history.first().id() + QStringLiteral("-result")));
    EXPECT_EQ(controlText(page, "recover-local"), QStringLiteral("预览恢复本机原版本"));
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("cloud-sync-history"), ScreenshotHeight::Content);

    ASSERT_TRUE(clickByName(page, "recover-local"));
    settle(*phone);
    ASSERT_TRUE(visible(page, "cloud-sync-preview")) << textOf(page, "cloud-sync-message").toStdString();
    // Recovery goes through the same preview and confirmation as a sync, with its own title and
    // button text; nothing is written before the confirmation.
    EXPECT_EQ(textOf(page, "preview-title"), QStringLiteral("恢复预览"));
    // Only this device changed since the merge, so the old version comes back without a choice.
    EXPECT_EQ(textOf(page, "preview-unresolved"), QStringLiteral("没有需要手动选择的冲突，可核对后确认。"));
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("cloud-sync-recovery"), ScreenshotHeight::Content);
    ASSERT_TRUE(controlEnabled(page, "confirm-cloud-sync"));
    EXPECT_EQ(controlText(page, "confirm-cloud-sync"), QStringLiteral("确认恢复到本机"));
    ASSERT_TRUE(clickByName(page, "confirm-cloud-sync"));
    ASSERT_TRUE(answerDialog(true));
    settle(*phone);
    // The phone's own name from before the merge is back, although the cloud's side had been
    // chosen and applied.
    EXPECT_EQ(courseName(*phone), QStringLiteral("高数")) << textOf(page, "cloud-sync-message").toStdString();
}

TEST_F(CloudSyncScreenTest, ConflictGroupsAreShownTwentyAtATime)
{
    laptop = signedIn(true);
    // 45 tasks give two full steps of 20 and a rest of 5. The number is padded to two digits, so 0
    // becomes t00 and 44 becomes t44; the button for t00 is clicked by name further down.
    for (int i = 0; i < 45; ++i)
        laptop->execute(QStringLiteral("INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, "
                                       "user_id, revision) VALUES (?, '任务', '', 'personal', 'todo', 1000, 1000, ?, 1)"),
                        {QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')), laptop->userId()});
    syncByHand(*laptop);
    phone = signedIn(false);
    syncByHand(*phone);
    // Without a WHERE the statement changes all 45 tasks. The phone does the same with another
    // title and does not sync, so each task becomes a conflict group of its own.
    laptop->execute(QStringLiteral("UPDATE tasks SET title = '电脑上的任务', revision = 2, updated_at = 2000"));
    syncByHand(*laptop);
    phone->execute(QStringLiteral("UPDATE tasks SET title = '手机上的任务', revision = 2, updated_at = 3000"));

    CloudSyncScreen* page = openPage(*phone);
    ASSERT_TRUE(clickByName(page, "preview-cloud-sync"));
    settle(*phone);
    // Counts the blocks a user can see. Hidden ones are left out, and the prefix with its colon
    // keeps the count to the blocks of task groups.
    auto blocks = [page] {
        int count = 0;
        for (const QWidget* widget : page->findChildren<QWidget*>())
            if (widget->objectName().startsWith(QStringLiteral("conflict-task:")) && widget->isVisible())
                ++count;
        return count;
    };
    EXPECT_EQ(blocks(), 20);
    EXPECT_EQ(controlText(page, "more-conflicts"), QStringLiteral("显示更多冲突（已显示 20 / 45 组）"));
    ASSERT_TRUE(clickByName(page, "more-conflicts"));
    flushEvents();
    EXPECT_EQ(blocks(), 40);
    ASSERT_TRUE(clickByName(page, "more-conflicts"));
    flushEvents();
    EXPECT_EQ(blocks(), 45);
    // With 45 of 45 shown there is nothing left to add, so the button goes.
    EXPECT_FALSE(visible(page, "more-conflicts"));

    // Choosing keeps the count; a new preview starts again at 20.
    ASSERT_TRUE(clickByName(page, "choose-task:t00-remote"));
    flushEvents();
    EXPECT_EQ(blocks(), 45);
    // 45 groups less the one just chosen.
    EXPECT_EQ(textOf(page, "preview-unresolved"), QStringLiteral("还有 44 组未选择。"));
    ASSERT_TRUE(clickByName(page, "cancel-cloud-preview"));
    flushEvents();
    ASSERT_TRUE(clickByName(page, "preview-cloud-sync"));
    settle(*phone);
    EXPECT_EQ(blocks(), 20);
}

TEST_F(CloudSyncScreenTest, AnAssignmentWithoutCourseOffersItsTaskEditor)
{
    laptop = signedIn(true);
    ASSERT_NE(laptop->workspace->bundle()->taskController, nullptr);
    // The category is assignment but the row names no course, which is the state that the preview
    // has to report.
    laptop->execute(QStringLiteral("INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, "
                                   "user_id, revision) VALUES ('t1', '交报告', '', 'assignment', 'todo', 1000, 1000, ?, 1)"),
                    {laptop->userId()});
    CloudSyncScreen* page = openPage(*laptop);
    ASSERT_TRUE(clickByName(page, "preview-cloud-sync"));
    settle(*laptop);
    ASSERT_TRUE(visible(page, "cloud-sync-assignments")) << textOf(page, "cloud-sync-message").toStdString();
    const QString text = allText(findByName(page, "cloud-sync-assignments"));
    EXPECT_TRUE(text.contains(QStringLiteral("「交报告」 · 这台设备\n未关联课程"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("请编辑任务并选择所属课程；若是普通事项，可改为「学习」或「个人」。")));
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("cloud-sync-assignments"), ScreenshotHeight::Content);

    // The editor opens for the task; closing it unsaved writes nothing and says nothing.
    ASSERT_TRUE(clickByName(page, "repair-assignment-t1"));
    // The editor opens some time after the click, so it is waited for. A null result ends the test
    // before reject() is called on it.
    auto* editor = waitForDialog<TaskEditor>();
    ASSERT_NE(editor, nullptr);
    editor->reject();
    settle(*laptop);
    flushEvents();
    // No message may appear here, or the wait for one further down would end at once on the old
    // text.
    EXPECT_FALSE(visible(page, "cloud-sync-page-message"));

    // A task gone in the meantime cannot be edited.
    laptop->execute(QStringLiteral("UPDATE tasks SET deleted_at = 2000, revision = 2, updated_at = 2000 WHERE id = 't1'"));
    // The row was marked as deleted behind the page's back. The preview still lists the task, so
    // its button can be clicked, and the change is noticed only then.
    ASSERT_TRUE(clickByName(page, "repair-assignment-t1"));
    settle(*laptop);
    // The message can come after the device has settled, so it is polled for: at most 50 waits of
    // 10 ms, about half a second, and fewer if it shows sooner.
    for (int i = 0; i < 50 && !visible(page, "cloud-sync-page-message"); ++i)
        QTest::qWait(10);
    EXPECT_EQ(textOf(page, "cloud-sync-page-message"),
              QStringLiteral("这条任务已变化或暂不可编辑。若课程或学期已归档，请先恢复后再修正；已有资料保持不变。"));
}

TEST_F(CloudSyncScreenTest, AnUnacknowledgedBatchIsRetried)
{
    laptop = signedIn(true);
    addCourse(*laptop);
    CloudSyncScreen* page = openPage(*laptop);
    // The rows exist on this device alone; nothing has been synced yet, so there is no confirmed
    // version.
    EXPECT_EQ(textOf(page, "cloud-sync-base"), QStringLiteral("尚未确认首次同步"));
    ASSERT_TRUE(clickByName(page, "preview-cloud-sync"));
    settle(*laptop);
    EXPECT_EQ(textOf(page, "preview-explanation"), QStringLiteral("将本机修改上传到当前账号的云端。"));
    EXPECT_TRUE(allText(page).contains(QStringLiteral("课程：1 条不同\n课程主页：1 条不同")));

    // The backend stores the upload and then drops its answer, so the device cannot tell whether
    // it arrived. The fault names just the push function and is set after the preview. It applies
    // once, so the retry gets through.
    backend.setFaults(JsonArray{JsonObject{
        {QStringLiteral("path"), QString(QStringLiteral("/rest/v1/rpc/") + syncFunctionName(SyncFunction::push))},
        {QStringLiteral("action"), QStringLiteral("drop_after_commit")},
        {QStringLiteral("times"), 1}}});
    ASSERT_TRUE(clickByName(page, "confirm-cloud-sync"));
    ASSERT_TRUE(answerDialog(true));
    settle(*laptop);
    EXPECT_FALSE(textOf(page, "cloud-sync-message").isEmpty());
    // While the outcome is open the batch is kept for a retry and a new preview is locked; the
    // history can still be opened.
    EXPECT_EQ(textOf(page, "cloud-sync-state"), QStringLiteral("有一个上传批次等待云端确认。"));
    EXPECT_TRUE(visible(page, "cloud-sync-pending-note"));
    EXPECT_FALSE(controlEnabled(page, "preview-cloud-sync"));
    EXPECT_FALSE(visible(page, "cloud-sync-preview"));
    EXPECT_TRUE(controlEnabled(page, "open-sync-history"));
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("cloud-sync-pending"));

    ASSERT_TRUE(clickByName(page, "retry-cloud-sync"));
    settle(*laptop);
    EXPECT_FALSE(visible(page, "retry-cloud-sync")) << textOf(page, "cloud-sync-message").toStdString();
    // The first attempt was already stored, so the retry must not count as a second upload: the
    // version is 1 and not 2, and the cloud holds a single course row.
    EXPECT_EQ(textOf(page, "cloud-sync-base"), QStringLiteral("最近确认的云端版本：1"));
    EXPECT_EQ(textOf(page, "cloud-sync-state"), QStringLiteral("可预览检查云端是否有更新。"));
    EXPECT_EQ(backend.sql(QStringLiteral("SELECT count(*) FROM velorin.courses")), QStringLiteral("1"));
}

TEST_F(CloudSyncScreenTest, AutomaticSyncStopsAtAConflictAndThePanelsSaySo)
{
    conflictingDevices();
    AutoSyncController* automatic = phone->automatic();
    ASSERT_NE(automatic, nullptr);
    CloudSyncScreen* page = openPage(*phone);
    // Kept for the check of its error style once the conflict has stopped the sync.
    AutoSyncPanel* full = page->autoSyncPanel();

    // Off: cancelling the question leaves it off; confirming switches it on.
    EXPECT_FALSE(controlChecked(page, "auto-sync-switch"));
    ASSERT_TRUE(clickByName(page, "auto-sync-switch"));
    ASSERT_TRUE(answerDialog(false));
    flushEvents();
    EXPECT_FALSE(automatic->enabled());
    // The click alone must not leave the switch on; it has to match the controller again after the
    // question is refused.
    EXPECT_FALSE(controlChecked(page, "auto-sync-switch"));
    ASSERT_TRUE(clickByName(page, "auto-sync-switch"));
    ASSERT_TRUE(answerDialog(true));
    // Switching on finishes after the dialog has closed, so the controller is polled for up to 100
    // waits of 10 ms, about one second.
    for (int i = 0; i < 100 && !automatic->enabled(); ++i)
        QTest::qWait(10);
    flushEvents();
    ASSERT_TRUE(automatic->enabled());
    EXPECT_TRUE(controlChecked(page, "auto-sync-switch"));
    EXPECT_EQ(textOf(page, "cloud-sync-mode"),
              QStringLiteral("自动同步已开启。首次同步、冲突和历史恢复仍需手动核对确认。"));

    phone->workspace->setAutoSyncNavigationSafe(true);
    test::await(automatic->syncNowAndWait());
    // Gives a run that is still going, or has started again, up to 100 waits of 20 ms, about two
    // seconds, so that the status below is a final one.
    for (int i = 0; i < 100 && automatic->running(); ++i)
        QTest::qWait(20);
    settle(*phone);
    ASSERT_EQ(automatic->status(), AutoSyncStatus::conflict) << automatic->message().toStdString();
    EXPECT_TRUE(full->errorStyle());
    // The workspace's own message comes first and the fixed sentence stands in when it has none.
    // The same text is then required of the full, the compact and the home panel, which keeps the
    // three from drifting apart.
    const QString expected =
        phone->workspace->autoSyncMessage().value_or(QStringLiteral("双方修改有冲突，请打开云同步核对并确认。"));
    EXPECT_EQ(textOf(page, "auto-sync-message"), expected);
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("cloud-sync-auto-conflict"));

    // The compact form says the same, with the crossed-out cloud, and opens the page.
    auto* compact = new AutoSyncPanel(*phone->workspace, true);
    // The name sets this panel apart from the one on the cloud sync page, which is still in the
    // stack below.
    compact->setObjectName(QStringLiteral("compact-panel"));
    auto* host = new QWidget;
    auto* layout = new QVBoxLayout(host);
    layout->addWidget(compact);
    // The stretch takes up the free height, so the panel stays at the top instead of being pulled
    // over the whole page.
    layout->addStretch(1);
    stack->push(host);
    flushEvents();
    EXPECT_EQ(textOf(compact, "auto-sync-title"), QStringLiteral("自动云同步"));
    EXPECT_EQ(textOf(compact, "auto-sync-subtitle"), expected);
    const QLabel* icon = findByName<QLabel>(compact, "auto-sync-icon");
    ASSERT_NE(icon, nullptr);
    // The property holds the icon's name, so the test can tell which icon is shown without
    // comparing pixels.
    EXPECT_EQ(icon->property("iconName").toString(), QStringLiteral("cloud_off"));
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("auto-sync-compact"));
    ASSERT_TRUE(clickByName(compact, "auto-sync-status"));
    flushEvents();
    EXPECT_NE(qobject_cast<CloudSyncScreen*>(stack->top()), nullptr);
    settle(*phone);

    // Two pops, one for the cloud sync page that the compact panel opened and one for its host
    // widget, bring the first page back to the top.
    stack->pop();
    stack->pop();
    flushEvents();

    // The home screen's 今日 view carries the same compact form, next to its cloud sync link.
    const WorkspacePages pages = WorkspacePages::standIn();
    QWidget* home = pages.space(*phone->workspace, pages, stack);
    stack->push(home);
    flushEvents();
    auto* homePanel = findByName<AutoSyncPanel>(home, "home-auto-sync");
    ASSERT_NE(homePanel, nullptr);
    EXPECT_TRUE(homePanel->isVisible());
    EXPECT_EQ(textOf(homePanel, "auto-sync-subtitle"), expected);
    EXPECT_TRUE(visible(home, QStringLiteral("cloud-sync")));
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("home-auto-sync-conflict"));
    // Uncovers the cloud sync page again, whose switch is clicked next.
    stack->pop();
    flushEvents();

    // Switching off needs no question.
    ASSERT_TRUE(clickByName(page, "auto-sync-switch"));
    // No dialog is answered here, so a question that held up the switch would leave the controller
    // enabled after about one second and fail the check below.
    for (int i = 0; i < 100 && automatic->enabled(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(automatic->enabled());
}

} // namespace
