// The reminder settings page with a term's reminders registered in a queue that keeps fewer than
// asked, and its two notification dialogs, at both widths for a person to look at.
#include "reminder_screen_fixture.h"
#include "support/screenshot.h"
#include "ui/reminders/notification_settings_dialog.h"
#include "ui/widgets/confirm_dialog.h"

#include <QFileInfo>

using namespace velorin;
using namespace velorin::test;

namespace {

// Saves pictures of the reminder page and of its two dialogs, checking just that the picture files
// have content; how they look is left to a person. Both tests start the fixture's reminders with
// chosen settings before they use a page, and pass the saved paths to expectWritten.
class ReminderScreenshotTest : public ReminderScreenTest {
protected:
    static void expectWritten(const QStringList& paths)
    {
        // One path for each of the two widths. A failed ASSERT ends only this helper, so the
        // calling test goes on to its next picture.
        ASSERT_EQ(paths.size(), 2);
        // QFileInfo::size() is 0 for a missing file as well as for an empty one, so one check
        // covers both.
        for (const QString& path : paths)
            EXPECT_TRUE(QFileInfo(path).size() > 0) << path.toStdString();
    }
};

TEST_F(ReminderScreenshotTest, TheSettingsPageAtBothWidths)
{
    // Set before start(), so that the reminders meet the small queue from the beginning.
    gateway.capacity = 12;
    scheduleMath();
    addWeeklyRun();
    addTask(QStringLiteral("交实验报告"), wall("2026-09-10", "14:00"), wall("2026-09-11", "23:59"));
    start(allOn(15, 5, 30));
    screen = std::make_unique<ReminderSettingsScreen>(*reminders);
    screen->setDeviceZone(zone);
    expectWritten(saveScreenshots(*screen, QStringLiteral("reminders"), QStringLiteral("reminder-settings"),
                                  ScreenshotHeight::Content));
}

TEST_F(ReminderScreenshotTest, TheNotificationDialogsOverThePage)
{
    start(ReminderSettings());
    open();
    auto* settings = new NotificationSettingsDialog({true, true, false}, screen.get());
    // Unlike exec(), open() returns at once, so the dialog can be drawn while it is shown.
    settings->open();
    expectWritten(saveDialogScreenshots(*screen, *settings, QStringLiteral("reminders"),
                                        QStringLiteral("notification-settings")));
    // Removed before the next dialog opens, so that the second picture has just one dialog over
    // the page.
    delete settings;
    auto* consent = new ConfirmDialog(
        {.title = QStringLiteral("允许 Velorin 发送通知？"),
         .text = QStringLiteral(
             "开启提醒后，Velorin 会在课程、个人安排和任务开始前按你设定的提前时间发送系统通知，应用关闭时也会送达。"),
         .noText = QStringLiteral("不允许"),
         .yesText = QStringLiteral("允许")},
        screen.get());
    consent->open();
    expectWritten(
        saveDialogScreenshots(*screen, *consent, QStringLiteral("reminders"), QStringLiteral("notification-consent")));
    delete consent;
}

} // namespace
