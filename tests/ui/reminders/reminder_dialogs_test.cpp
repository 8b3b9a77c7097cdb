/*
 * Checks that the reminder dialogs turn button presses into results. Each call returns a pending
 * answer first; the test then finds the dialog, clicks in it and awaits that answer. The dialogs
 * open over the settings screen that SetUp has started and shown.
 */
#include "reminder_screen_fixture.h"
#include "support/async.h"
#include "ui/reminders/notification_settings_dialog.h"
#include "ui/reminders/reminder_dialogs.h"
#include "ui/widgets/confirm_dialog.h"

#include <QCheckBox>

using namespace velorin;
using namespace velorin::test;

namespace {

class ReminderDialogsTest : public ReminderScreenTest {
protected:
    // The base SetUp comes first, and start precedes open because the screen is built on the
    // reminder controller.
    void SetUp() override
    {
        ReminderScreenTest::SetUp();
        start(ReminderSettings());
        open();
        screen->activateWindow();
        flushEvents();
    }
    ReminderDialogs dialogs;
};

TEST_F(ReminderDialogsTest, TheConsentQuestionAnswersWithTheButtonChosen)
{
    for (const bool allow : {true, false}) {
        auto answer = dialogs.askConsent();
        auto* question = waitForDialog<ConfirmDialog>();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(findByName<QWidget>(question, QStringLiteral("confirm-title"))->property("text").toString(),
                  QStringLiteral("允许 Velorin 发送通知？"));
        clickByName(question,
                    allow ? QStringLiteral("notification-consent-allow") : QStringLiteral("notification-consent-deny"));
        EXPECT_EQ(await(std::move(answer)), allow);
        // Lets the answered question go away before the next round looks for a new dialog.
        flushEvents();
    }
}

TEST_F(ReminderDialogsTest, TheSettingsDialogHandsBackWhatWasSavedAndNothingWhenCancelled)
{
    auto saved = dialogs.editPreferences({false, true, true});
    auto* dialog = waitForDialog<NotificationSettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(findByName<QCheckBox>(dialog, QStringLiteral("notification-allowed"))->isChecked());
    // Two clicks flip the first and third values, so {false, true, true} becomes {true, true,
    // false}.
    clickByName(dialog, QStringLiteral("notification-allowed"));
    clickByName(dialog, QStringLiteral("notification-sound"));
    clickByName(dialog, QStringLiteral("editor-submit"));
    EXPECT_EQ(await(std::move(saved)), (NotificationPreferences{true, true, false}));
    flushEvents();

    auto cancelled = dialogs.editPreferences({true, true, true});
    dialog = waitForDialog<NotificationSettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    // A change is made before cancelling, to show that it is dropped and no preferences come back.
    clickByName(dialog, QStringLiteral("notification-banners"));
    clickByName(dialog, QStringLiteral("editor-cancel"));
    EXPECT_EQ(await(std::move(cancelled)), std::nullopt);
}

} // namespace
