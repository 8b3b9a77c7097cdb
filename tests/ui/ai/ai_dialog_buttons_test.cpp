// The assistant's dialogs follow the kit's one rule for buttons: "取消" (and the other secondary
// action) as text, the confirmation filled, in the settings of both modes and in a confirmation.

#include "ai_screen_fixture.h"

#include "support/async.h"
#include "ui/ai/ai_settings_dialog.h"
#include "ui/ai/ai_widgets.h"
#include "ui/widgets/open_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace velorin::test {
namespace {

QString buttonKind(const QWidget* root, const QString& key)
{
    const auto* button = findByName<QPushButton>(root, key);
    return button ? button->property("kind").toString() : QStringLiteral("<none>");
}

class AiDialogButtonsTest : public AiScreenTest {};

TEST_F(AiDialogButtonsTest, TheSettingsShowATextCancelBesideTheFilledConfirmationInBothModes)
{
    ownKey();
    show();
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-settings")));
    auto* dialog = waitForDialog<AiSettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    settle();
    // Own key with a stored key: "移除密钥", "取消", "保存密钥".
    EXPECT_TRUE(findByName(dialog, QStringLiteral("ai-remove-key"))->isVisibleTo(dialog));
    // buttonKind() doesn't look at visibility, so the buttons of both modes can be checked in one
    // opened dialog, whichever mode is showing.
    EXPECT_EQ(buttonKind(dialog, QStringLiteral("ai-remove-key")), QStringLiteral("text"));
    EXPECT_EQ(buttonKind(dialog, QStringLiteral("ai-settings-cancel")), QStringLiteral("text"));
    EXPECT_EQ(buttonKind(dialog, QStringLiteral("ai-save-key")), QStringLiteral("filled"));
    // The sponsored mode's "完成" is its confirmation.
    EXPECT_EQ(buttonKind(dialog, QStringLiteral("ai-settings-done")), QStringLiteral("filled"));
    // The QPointer turns null when the dialog is deleted, so the wait after the click doesn't
    // depend on a raw pointer that may dangle.
    QPointer<QWidget> guard(dialog);
    clickCentre(findByName(dialog, QStringLiteral("ai-settings-cancel")));
    EXPECT_TRUE(waitUntilClosed(guard));
}

TEST_F(AiDialogButtonsTest, AConfirmationShowsATextCancelBesideTheFilledConfirmation)
{
    show();
    AiConfirmDialog::Spec spec;
    spec.objectName = QStringLiteral("ai-buttons-confirm");
    spec.title = QStringLiteral("确认批量创建");
    spec.confirmName = QStringLiteral("ai-buttons-confirm-yes");
    spec.confirmText = QStringLiteral("确认创建");
    spec.busy = [] { return false; };
    spec.problem = [] { return std::optional<QString>(); };
    spec.canConfirm = [] { return true; };
    // This test leaves by the cancel button, so what commit returns plays no part in the Rejected
    // expected at the end.
    spec.commit = []() -> QCoro::Task<bool> { co_return false; };
    auto* dialog = AiConfirmDialog::create(spec, window.get(), [](QVBoxLayout*, QWidget*) {}, {});
    // The task is kept and awaited only after the click: awaiting it here would wait for a dialog
    // that nothing has closed yet.
    QCoro::Task<int> opening = openDialog(dialog);
    flushEvents();
    EXPECT_EQ(buttonKind(dialog, QStringLiteral("ai-confirm-cancel")), QStringLiteral("text"));
    EXPECT_EQ(buttonKind(dialog, QStringLiteral("ai-buttons-confirm-yes")), QStringLiteral("filled"));
    clickCentre(findByName(dialog, QStringLiteral("ai-confirm-cancel")));
    EXPECT_EQ(await(std::move(opening)), QDialog::Rejected);
}

// Return on a focused button does what a click does, in the settings and in a confirmation.
TEST_F(AiDialogButtonsTest, ReturnOnAFocusedButtonDoesWhatAClickDoes)
{
    ownKey();
    show();
    // Each button is paired with the code its dialog must finish with. Either one closes the
    // dialog, so each round opens it afresh.
    const struct {
        const char* button;
        int result;
    } settings[] = {{"ai-settings-cancel", QDialog::Rejected}, {"ai-save-key", QDialog::Accepted}};
    for (const auto& test : settings) {
        SCOPED_TRACE(test.button);
        ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-settings")));
        auto* dialog = waitForDialog<AiSettingsDialog>();
        ASSERT_NE(dialog, nullptr);
        settle();
        // Neither Rejected (0) nor Accepted (1), so a dialog that never reports a result can't
        // pass for a cancelled one.
        int result = -1;
        // The window opens this dialog itself, so there is no task to await for the code; it is
        // taken from the finished signal, connected before the key is pressed.
        QObject::connect(dialog, &QDialog::finished, dialog, [&result](int code) { result = code; });
        // Filled in for both buttons, so the two rounds differ only in which one has the focus.
        findByName<QLineEdit>(dialog, QStringLiteral("ai-api-key"))->setText(QStringLiteral("sk-return-key"));
        auto* button = findByName<QPushButton>(dialog, QString::fromLatin1(test.button));
        // If Return went to the confirmation whatever has the focus, the cancel round would end
        // Accepted and fail.
        button->setFocus(Qt::TabFocusReason);
        pressKey(button, Qt::Key_Return);
        QPointer<QWidget> guard(dialog);
        EXPECT_TRUE(waitUntilClosed(guard));
        EXPECT_EQ(result, test.result);
    }

    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "确认创建" : "取消");
        AiConfirmDialog::Spec spec;
        spec.objectName = QStringLiteral("ai-return-confirm");
        spec.title = QStringLiteral("确认批量创建");
        spec.confirmName = QStringLiteral("ai-return-confirm-yes");
        spec.confirmText = QStringLiteral("确认创建");
        spec.busy = [] { return false; };
        spec.problem = [] { return std::optional<QString>(); };
        spec.canConfirm = [] { return true; };
        // Unlike in the test above, commit succeeds: Return on the confirmation must end Accepted,
        // while the cancel round must end Rejected without it.
        spec.commit = []() -> QCoro::Task<bool> { co_return true; };
        auto* dialog = AiConfirmDialog::create(spec, window.get(), [](QVBoxLayout*, QWidget*) {}, {});
        QCoro::Task<int> opening = openDialog(dialog);
        flushEvents();
        auto* button = findByName<QPushButton>(
            dialog, confirm ? QStringLiteral("ai-return-confirm-yes") : QStringLiteral("ai-confirm-cancel"));
        button->setFocus(Qt::TabFocusReason);
        pressKey(button, Qt::Key_Return);
        EXPECT_EQ(await(std::move(opening)), confirm ? QDialog::Accepted : QDialog::Rejected);
    }
}

} // namespace
} // namespace velorin::test
