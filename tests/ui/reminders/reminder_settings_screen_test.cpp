/*
 * Exercises the reminder settings screen from first load to saving, reloading, status display and
 * leaving the page. Most cases start the controller with chosen settings, open the screen, act on
 * it by object name, and then compare its messages with the repository and the fake gateway. Edits
 * stay in the screen until saved, and the stored revision shows whether a write took place. Status
 * lines follow the controller's passes, so a changed gateway shows up after a refresh.
 */
#include "application/reminders/reminder_controller.h"
#include "platform/async_event.h"
#include "platform/detached.h"
#include "reminder_screen_fixture.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/confirm_dialog.h"

#include <QCheckBox>

using namespace velorin;
using namespace velorin::test;

namespace {

const QString kBadMinutes = QStringLiteral("提前时间须为 0–1440 分钟的整数。");

class ReminderSettingsScreenTest : public ReminderScreenTest {
protected:
    // Uses QAbstractButton so that it reads check boxes and preset chips alike.
    bool checked(const QString& key) { return find<QAbstractButton>(key)->isChecked(); }
    bool enabled(const QString& key) { return find<QWidget>(key)->isEnabled(); }
};

TEST_F(ReminderSettingsScreenTest, BeforeTheSettingsAreReadNothingCanBeChangedAndReCheckLoads)
{
    gateway.initializeFailure = QStringLiteral("初始化系统通知失败，请重试。");
    // Removes the settings row and replaces the controller with one that has not loaded, so the
    // screen opens with neither settings nor a notification status.
    db.execute(QStringLiteral("DELETE FROM reminder_settings"));
    reminders =
        std::make_unique<ReminderController>(*academic, gateway, *personal, *repository, *tasks, clock, zone, timers);
    open();
    // Takes a switch, a minutes field, a preset and the save button, across the three groups.
    for (const QString& key : {QStringLiteral("reminder-course-enabled"), QStringLiteral("reminder-task-minutes"),
                               QStringLiteral("reminder-personal-preset-15"), QStringLiteral("save-reminder-settings")})
        EXPECT_FALSE(enabled(key)) << key.toStdString();
    EXPECT_EQ(text(QStringLiteral("reminder-not-loaded")),
              QStringLiteral("提醒设置尚未读取完成，请重新检查后再修改。"));
    EXPECT_EQ(text(QStringLiteral("reminder-save-state")), QStringLiteral("等待读取设置"));
    EXPECT_EQ(text(QStringLiteral("reminder-status-waiting")), QStringLiteral("等待读取本机通知状态。"));

    // "重新检查并更新" runs a load, which fails here.
    click(QStringLiteral("reminder-refresh"));
    EXPECT_EQ(text(QStringLiteral("reminder-error")), QStringLiteral("提醒设置缺失，请重新打开应用。"));
    // The wording differs from before the attempt: a status still awaited has become one that
    // could not be read.
    EXPECT_EQ(text(QStringLiteral("reminder-status-waiting")), QStringLiteral("尚未读取到系统通知状态，请重试。"));
    EXPECT_TRUE(text(QStringLiteral("reminder-notice")).isEmpty());

    // Just the id is given, so the other columns take the table's defaults. Both obstacles have to
    // go before the retry can succeed.
    db.execute(QStringLiteral("INSERT INTO reminder_settings (id) VALUES (1)"));
    gateway.initializeFailure.reset();
    click(QStringLiteral("reminder-retry"));
    EXPECT_TRUE(enabled(QStringLiteral("reminder-course-enabled")));
    EXPECT_EQ(text(QStringLiteral("reminder-notice")), QStringLiteral("已重新检查并更新本机提醒。"));
    EXPECT_EQ(text(QStringLiteral("reminder-save-state")), QStringLiteral("设置已保存"));
}

TEST_F(ReminderSettingsScreenTest, SwitchingAGroupOnAndSavingWritesItAndAsksForPermission)
{
    // Due in three hours. With the 30 minute lead saved below, the reminder falls two and a half
    // hours from now, so it can still be registered.
    addTask(QStringLiteral("交报告"), std::nullopt, kNow + 3 * 3'600'000);
    start(ReminderSettings());
    open();
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("reminder-course-minutes"))->text(), QStringLiteral("15"));
    EXPECT_TRUE(checked(QStringLiteral("reminder-course-preset-15")));
    // Nothing has been edited yet, so there is nothing to save.
    EXPECT_FALSE(enabled(QStringLiteral("save-reminder-settings")));

    click(QStringLiteral("reminder-task-enabled"));
    // The surrounding spaces are ignored: " 30 " selects the 30 minute preset and is saved as 30.
    type(QStringLiteral("reminder-task-minutes"), QStringLiteral(" 30 "));
    EXPECT_EQ(text(QStringLiteral("reminder-save-state")), QStringLiteral("有未保存的设置"));
    EXPECT_TRUE(checked(QStringLiteral("reminder-task-preset-30")));
    ASSERT_TRUE(enabled(QStringLiteral("save-reminder-settings")));
    click(QStringLiteral("save-reminder-settings"));

    // The revision goes from 1 to 2, the task lead from 5 to 30, and the last flag, for tasks, is
    // on. The course and personal values are unchanged.
    EXPECT_EQ(repository->loadSettings(), ReminderSettings(2, 15, 5, 30, false, false, true));
    // Saving with a group newly switched on asks the system for permission, once.
    EXPECT_EQ(gateway.permissionRequests, 1);
    EXPECT_EQ(text(QStringLiteral("reminder-notice")), QStringLiteral("设置已保存。"));
    EXPECT_EQ(text(QStringLiteral("reminder-save-state")), QStringLiteral("设置已保存"));
    EXPECT_FALSE(screen->edited());
    EXPECT_EQ(text(QStringLiteral("reminder-status-task")), QStringLiteral("任务：已登记 1 条"));
    EXPECT_EQ(text(QStringLiteral("reminder-status-course")), QStringLiteral("课程：提醒已关闭"));
}

TEST_F(ReminderSettingsScreenTest, LeadTimesThatAreNotWholeMinutesFrom0To1440AreRefused)
{
    start(ReminderSettings());
    open();
    // Covers a fraction, one past the upper limit, one below the lower, an empty field, and two
    // forms that are not plain digits. "1e2" would be 100 to a floating-point parser but is
    // refused here.
    for (const QString& value : {QStringLiteral("30.5"), QStringLiteral("1441"), QStringLiteral("-1"), QString(),
                                 QStringLiteral("1e2"), QStringLiteral("十")}) {
        SCOPED_TRACE(value.toStdString());
        // The personal group is switched off in these settings, yet its minutes are still checked
        // on save.
        type(QStringLiteral("reminder-personal-minutes"), value);
        click(QStringLiteral("save-reminder-settings"));
        EXPECT_EQ(text(QStringLiteral("reminder-error")), kBadMinutes);
        // Still revision 1, so the refused value never reached the repository. The field keeps it
        // for correction.
        EXPECT_EQ(repository->loadSettings().revision(), 1);
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("reminder-personal-minutes"))->text(), value);
    }
}

TEST_F(ReminderSettingsScreenTest, PresetsFillTheInputAndATypedNumberSelectsItsPreset)
{
    start(ReminderSettings());
    open();
    click(QStringLiteral("reminder-course-preset-60"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("reminder-course-minutes"))->text(), QStringLiteral("60"));
    EXPECT_TRUE(checked(QStringLiteral("reminder-course-preset-60")));
    EXPECT_FALSE(checked(QStringLiteral("reminder-course-preset-15")));
    EXPECT_TRUE(screen->edited());
    type(QStringLiteral("reminder-course-minutes"), QStringLiteral("0"));
    EXPECT_TRUE(checked(QStringLiteral("reminder-course-preset-0")));
    // 7 matches no preset, so the chip selected before must be cleared and none takes its place.
    type(QStringLiteral("reminder-course-minutes"), QStringLiteral("7"));
    for (int minutes : ReminderSettingsScreen::kPresets)
        EXPECT_FALSE(checked(QStringLiteral("reminder-course-preset-%1").arg(minutes))) << minutes;
    EXPECT_EQ(find<Chip>(QStringLiteral("reminder-course-preset-0"))->text(), QStringLiteral("准时"));
    EXPECT_EQ(find<Chip>(QStringLiteral("reminder-course-preset-30"))->text(), QStringLiteral("30 分钟"));
}

TEST_F(ReminderSettingsScreenTest, AnEditUndoneStillCountsAndSavesWithoutWriting)
{
    start(ReminderSettings());
    open();
    click(QStringLiteral("reminder-course-enabled"));
    // The second click restores the original value. The screen tracks that something was touched,
    // not whether it differs from what is stored.
    click(QStringLiteral("reminder-course-enabled"));
    EXPECT_TRUE(screen->edited());
    click(QStringLiteral("save-reminder-settings"));
    EXPECT_EQ(text(QStringLiteral("reminder-notice")), QStringLiteral("设置已保存。"));
    // The values equal the stored ones, so the save reports success without raising the revision
    // or asking for permission.
    EXPECT_EQ(repository->loadSettings().revision(), 1);
    EXPECT_EQ(gateway.permissionRequests, 0);
}

TEST_F(ReminderSettingsScreenTest, UnsavedInputSurvivesControllerChangesAndAReloadAsksFirst)
{
    start(ReminderSettings());
    open();
    type(QStringLiteral("reminder-task-minutes"), QStringLiteral("45"));
    // A pass ends and the controller notifies: the typed value stays.
    drive(reminders->refresh());
    flushEvents();
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("reminder-task-minutes"))->text(), QStringLiteral("45"));

    // Uses clickByName because the click helper would wait for the screen to settle, which cannot
    // happen until the question is answered.
    ASSERT_TRUE(clickByName(screen.get(), QStringLiteral("reminder-reload")));
    auto* question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->noButton()->text(), QStringLiteral("继续编辑"));
    clickCentre(question->noButton());
    settleScreen();
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("reminder-task-minutes"))->text(), QStringLiteral("45"));
    EXPECT_TRUE(screen->edited());

    ASSERT_TRUE(clickByName(screen.get(), QStringLiteral("reminder-reload")));
    question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->yesButton()->text(), QStringLiteral("重新载入"));
    clickCentre(question->yesButton());
    settleScreen();
    // 5 is the stored task lead, so the typed 45 has been discarded along with the edited state.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("reminder-task-minutes"))->text(), QStringLiteral("5"));
    EXPECT_FALSE(screen->edited());
    EXPECT_EQ(text(QStringLiteral("reminder-notice")), QStringLiteral("已重新载入保存的设置。"));
}

TEST_F(ReminderSettingsScreenTest, AStaleRevisionKeepsTheInputAndShowsTheControllersSentence)
{
    start(ReminderSettings());
    open();
    type(QStringLiteral("reminder-task-minutes"), QStringLiteral("20"));
    // Saved elsewhere meanwhile.
    repository->saveSettings(ReminderSettings(2, 15, 5, 5, false, false, false), 1);
    // The controller now holds revision 2, while the typed 20 was entered over revision 1. The
    // save must be refused even though the controller is up to date, or it would overwrite the
    // other change.
    drive(reminders->load());
    flushEvents();
    click(QStringLiteral("save-reminder-settings"));
    EXPECT_EQ(text(QStringLiteral("reminder-error")), QStringLiteral("提醒设置已变化，请重新读取后再保存。"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("reminder-task-minutes"))->text(), QStringLiteral("20"));
    EXPECT_TRUE(screen->edited());
}

TEST_F(ReminderSettingsScreenTest, TheStatusCardShowsWhatThePassConfirmed)
{
    scheduleMath();
    addWeeklyRun();
    start();
    open();
    EXPECT_EQ(text(QStringLiteral("reminder-status-permission")), QStringLiteral("系统通知权限：已允许"));
    EXPECT_EQ(text(QStringLiteral("reminder-status-alerts")), QStringLiteral("横幅/提醒：已开启"));
    EXPECT_EQ(text(QStringLiteral("reminder-status-sound")), QStringLiteral("声音：已开启"));
    // The total is the sum of the groups below: 16 course, 4 personal and 0 task reminders.
    EXPECT_EQ(text(QStringLiteral("reminder-status-count")), QStringLiteral("已登记 20 条提醒"));
    EXPECT_EQ(text(QStringLiteral("reminder-status-course")), QStringLiteral("课程：已登记 16 条"));
    EXPECT_EQ(text(QStringLiteral("reminder-status-course-next")),
              QStringLiteral("下一条：2026/09/14 07:45 · 高等数学 · 上课提醒"));
    EXPECT_EQ(text(QStringLiteral("reminder-status-personal")), QStringLiteral("个人安排：已登记 4 条"));
    // Zero registered is not the same as switched off, so the group also gets a hint on why
    // nothing is due.
    EXPECT_EQ(text(QStringLiteral("reminder-status-task")), QStringLiteral("任务：已登记 0 条"));
    EXPECT_EQ(text(QStringLiteral("reminder-status-task-empty")),
              QStringLiteral("任务暂无已登记的未来提醒。请核对开始／截止时间及提前分钟；提醒时刻已经过去的不会补发，超"
                             "出本次覆盖范围的需等待补充。"));
    // The end of coverage fits the course count: weekly dates from 09/14 to 12/28 are 15 weeks
    // apart, which makes 16.
    EXPECT_EQ(text(QStringLiteral("reminder-status-coverage")), QStringLiteral("覆盖至 2026/12/28 07:45（本机时区）"));
    EXPECT_EQ(text(QStringLiteral("reminder-status-checked")), QStringLiteral("上次检查：2026/09/01 08:00"));
    EXPECT_TRUE(text(QStringLiteral("reminder-status-capacity")).isEmpty());
    EXPECT_TRUE(text(QStringLiteral("reminder-status-blocked")).isEmpty());

    gateway.current.allowed = false;
    gateway.current.soundEnabled = false;
    // Changing the gateway alone does not reach the screen; a pass has to read the permission
    // again.
    drive(reminders->refresh());
    flushEvents();
    EXPECT_EQ(text(QStringLiteral("reminder-status-permission")), QStringLiteral("系统通知权限：尚未允许"));
    EXPECT_EQ(text(QStringLiteral("reminder-status-blocked")),
              QStringLiteral("提醒偏好已开启，但系统尚未允许通知，提醒还未生效。请请求权限或打开系统通知设置。"));
    // Sound is off too, but its hint stays hidden while notifications are not allowed at all.
    EXPECT_TRUE(text(QStringLiteral("reminder-status-sound-hint")).isEmpty());

    gateway.current = ReminderPermission::unsupported();
    drive(reminders->refresh());
    flushEvents();
    EXPECT_EQ(text(QStringLiteral("reminder-status-unsupported")),
              QStringLiteral("当前平台暂不支持本地提醒，课程、个人安排和任务仍可正常使用。"));
    // There is no permission to ask for on an unsupported platform, so the button goes away.
    EXPECT_FALSE(find<QWidget>(QStringLiteral("reminder-request-permission"))->isVisible());
}

TEST_F(ReminderSettingsScreenTest, AQueueThatKeepsFewerShowsTheWarningAndReCheckStartsFromSixty)
{
    // The fake system queue will keep 40 reminders, fewer than the 60 tasks created below.
    gateway.capacity = 40;
    addTask(QStringLiteral("很多"), std::nullopt, kNow + 3'600'000);
    db.transaction([&](Transaction&) {
        // Together with the task above this makes 60, due hourly: the first here after 2 hours,
        // the last (i = 58) after 60. Zero-padded ids run from t-00 to t-58.
        for (int i = 0; i < 59; ++i)
            insertRow(db, QStringLiteral("tasks"),
                      taskWith(QStringLiteral("t-%1").arg(i, 2, 10, QLatin1Char('0')),
                               {.due = kNow + qint64(i + 2) * 3'600'000})
                          .toMap());
    });
    start(ReminderSettings(1, 15, 5, 0, false, false, true));
    open();
    EXPECT_TRUE(text(QStringLiteral("reminder-status-capacity"))
                    .startsWith(QStringLiteral("本机系统本次仅保留 40 条待发提醒")));
    // 60 wanted minus 40 kept leaves 20 to be added later.
    EXPECT_EQ(text(QStringLiteral("reminder-status-remaining")),
              QStringLiteral("还有 20 条需在应用打开时补充。每次最多登记最近的 40 条，并核对系统实际保存的结果。"));
    // Remembers the call count so that the re-check can be seen to schedule again rather than
    // settle for the 40 already kept.
    const int schedules = gateway.schedules;
    click(QStringLiteral("reminder-refresh"));
    EXPECT_GT(gateway.schedules, schedules) << "the re-check offered sixty again";
    EXPECT_EQ(text(QStringLiteral("reminder-notice")), QStringLiteral("已重新检查并更新本机提醒。"));
}

TEST_F(ReminderSettingsScreenTest, TheStatusActionsReportTheirOutcome)
{
    // With a 5 minute lead this reminder is due 5 seconds from now, close enough for the test
    // notification to be refused.
    addTask(QStringLiteral("马上截止"), std::nullopt, kNow + 5000 + 5 * 60'000);
    start(ReminderSettings(1, 15, 5, 5, false, false, true));
    open();
    click(QStringLiteral("reminder-send-test"));
    EXPECT_EQ(text(QStringLiteral("reminder-error")),
              QStringLiteral("已有正式提醒即将触发，请等这条提醒送达后再发送测试提醒。"));

    click(QStringLiteral("reminder-open-settings"));
    EXPECT_EQ(gateway.settingsOpened, 1);
    EXPECT_EQ(text(QStringLiteral("reminder-notice")), QStringLiteral("已打开系统通知设置。修改后返回此页重新检查。"));

    click(QStringLiteral("reminder-request-permission"));
    EXPECT_EQ(text(QStringLiteral("reminder-notice")), QStringLiteral("已检查通知权限，请核对上方系统状态。"));

    // Permission is now missing and the request will not grant it, so the same button ends in an
    // error instead of a notice.
    gateway.current.allowed = false;
    gateway.grantOnRequest = false;
    click(QStringLiteral("reminder-request-permission"));
    EXPECT_EQ(text(QStringLiteral("reminder-error")), QStringLiteral("操作尚未完成，请检查系统通知设置后重试。"));
}

TEST_F(ReminderSettingsScreenTest, ThePageCannotBeLeftWhileItsOperationRuns)
{
    start(ReminderSettings());
    PageStack stack;
    stack.resize(1120, 780);
    // A page underneath gives requestBack something to return to.
    stack.push(new QWidget);
    screen = std::make_unique<ReminderSettingsScreen>(*reminders);
    // The raw pointer is taken out so the fixture does not also delete a page handed to the stack.
    // From here screen is null, so the helpers that go through it, such as click and find, cannot
    // be used.
    ReminderSettingsScreen* page = screen.release();
    stack.push(page);
    stack.show();
    flushEvents();

    // The gate holds the gateway's pending query until it is set, which keeps the operation
    // running for the checks below.
    gateway.pendingGate = std::make_shared<AsyncEvent>();
    ASSERT_TRUE(clickByName(page, QStringLiteral("reminder-refresh")));
    flushEvents();
    EXPECT_TRUE(page->working());
    EXPECT_FALSE(stack.requestBack());
    EXPECT_FALSE(findByName<QWidget>(page, QStringLiteral("page-back"))->isEnabled());
    EXPECT_FALSE(findByName<QWidget>(page, QStringLiteral("save-reminder-settings"))->isEnabled());
    EXPECT_EQ(findByName<QPushButton>(page, QStringLiteral("save-reminder-settings"))->text(),
              QStringLiteral("处理中…"));

    // Set first to wake the waiting operation, then dropped so that later queries do not wait on
    // it.
    gateway.pendingGate->set();
    gateway.pendingGate.reset();
    // Stands in for settleScreen, which needs screen. It gives up after 400 rounds of 50 ms, 20
    // seconds of virtual time.
    for (int i = 0; i < 400 && page->working(); ++i) {
        flushEvents();
        timers.advance(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(page->working());
    // The refusal was tied to the running operation: once that ends, going back works again.
    EXPECT_TRUE(stack.requestBack());
}

} // namespace
