// The account page: the configuration sentence of an unconfigured build, sign-up and sign-in
// from the welcome screen of a configured build against the local backend, the field checks and
// the signed-in block with the space switch.

#include "sync_ui_fixture.h"

#include "support/screenshot.h"
#include "ui/shell/welcome_screen.h"
#include "ui/shell/workspace_pages.h"
#include "ui/sync/account_screen.h"
#include "ui/sync/cloud_sync_screen.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/segmented_switch.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

using namespace velorin;
using namespace velorin::test;

namespace {

// Drives the account page by the object names of its widgets and compares texts, visibility and
// the state of the workspace after each step. One test builds its own workspace on an unconfigured
// gateway; the others enter from the welcome screen of a fixture device. The steps of a test
// depend on their order, as each goes on from the form and the space that the last one left.
// fieldError reads the message from the FormField that is the input's direct parent; if either is
// missing it returns a marker text, so a failed lookup cannot pass for "no error".
QString fieldError(const QWidget* root, const char* key)
{
    auto* field = findByName<QWidget>(root, QLatin1String(key));
    auto* form = field ? qobject_cast<FormField*>(field->parentWidget()) : nullptr;
    return form ? form->error() : QStringLiteral("<no field>");
}

class AccountScreenTest : public SyncUiTest {
protected:
    // The welcome screen of the device in a page stack; a button opens the account page.
    AccountScreen* openFromWelcome(SyncDevice& device, const char* button)
    {
        show(new WelcomeScreen(*device.workspace, WorkspacePages::standIn()));
        // ASSERT_* can stand only in a function that returns void, so failures here are recorded
        // with EXPECT_* and the caller stops on a null page.
        EXPECT_TRUE(visible(window.get(), "welcome-account-actions"));
        EXPECT_TRUE(clickByName(window.get(), QLatin1String(button)));
        flushEvents();
        // The cast gives null when something other than the account page is on top, such as the
        // welcome screen after a click that did nothing.
        return qobject_cast<AccountScreen*>(stack->top());
    }

    // Replaces both texts, so nothing of an earlier case is left in the fields. A missing field
    // ends only this helper; the test itself runs on with the failure recorded.
    void fill(AccountScreen* page, const QString& email, const QString& password)
    {
        auto* emailField = findByName<QLineEdit>(page, "account-email");
        auto* passwordField = findByName<QLineEdit>(page, "account-password");
        ASSERT_TRUE(emailField && passwordField) << "the account form is not shown";
        emailField->setText(email);
        passwordField->setText(password);
    }
};

TEST(AccountScreenUnconfigured, ShowsTheConfigurationSentenceAndNoForm)
{
    // A plain TEST has no fixture to prepare the look of the page, so the theme is applied here.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        theme::apply(*application);
    // Locals are destroyed in reverse order, so the timers, the directory and the log, declared
    // first, outlive the workspace built on them.
    ManualTimerSource timers;
    TempDir dir;
    CallLog log;
    AccountWorkspaceController workspace(std::make_unique<UnconfiguredAccountGateway>(),
                                         std::make_unique<FakeReminderGateway>(log), [] { return noFrame(); },
                                         storeIn(dir.path()), std::make_unique<StandInWorkspaceParts>(), timers);
    test::await(workspace.initialize());
    {
        // The page lives in an inner block so that it is destroyed before shutdown() and never
        // shows a workspace that has been shut down.
        AccountScreen page(workspace, true);
        page.resize(1120, 780);
        page.show();
        flushEvents();
        EXPECT_EQ(textOf(&page, "account-config-error"),
                  QStringLiteral("尚未配置 Supabase 项目，可继续使用本机离线空间。"));
        // Checked before hide(): Qt counts the children of a hidden window as not visible, which
        // would let such checks hold without saying anything about the page.
        EXPECT_FALSE(visible(&page, "account-form"));
        EXPECT_FALSE(visible(&page, "account-project"));
        EXPECT_FALSE(visible(&page, "account-channel"));
        EXPECT_FALSE(visible(&page, "account-signed-in"));
        EXPECT_FALSE(visible(&page, "account-cloud-sync"));
        page.hide();
        saveScreenshots(page, QStringLiteral("sync"), QStringLiteral("account-unconfigured"));
    }
    test::await(workspace.shutdown());
}

TEST_F(AccountScreenTest, RegisterFromTheWelcomeScreenChecksTheFieldsAndOpensTheAccountSpace)
{
    // The new variable is already in scope in its own initialiser, so this-> is needed to reach
    // the method of the same name.
    auto device = this->device();
    AccountScreen* page = openFromWelcome(*device, "welcome-register");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->signUpMode());
    EXPECT_TRUE(textOf(page, "account-project").startsWith(QStringLiteral("连接项目：127.0.0.1")));
    EXPECT_EQ(textOf(page, "account-channel"), QStringLiteral("连接通道：直接连接云服务"));
    EXPECT_FALSE(visible(page, "account-relay-note"));
    EXPECT_EQ(controlText(page, "account-submit"), QStringLiteral("注册"));
    EXPECT_EQ(textOf(page, "account-sign-up-note"),
              QStringLiteral("注册后按邮件完成验证，再返回 App 登录。邮箱和密码只发送到上方项目的认证服务。"));
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("account-sign-up"));

    // Refusals on the page: nothing reaches the backend.
    const struct {
        // An empty expected text means that the field must show no error. The first row expects
        // both messages at once, so a check that stopped at the first bad field would fail it. The
        // last row has 7 characters, one below the limit of 8.
        const char* email;
        const char* password;
        const char* emailError;
        const char* passwordError;
    } cases[] = {
        {"", "", "请输入完整邮箱地址。", "请输入密码。"},
        {"ada@example", "password-1", "请输入完整邮箱地址。", ""},
        {"ada @example.com", "password-1", "请输入完整邮箱地址。", ""},
        {"@example.com", "password-1", "请输入完整邮箱地址。", ""},
        {"ada@example.com", "1234567", "", "注册密码至少 8 个字符。"},
    };
    for (const auto& c : cases) {
        // Adds the address to the failure message, as all rows share the same checks.
        SCOPED_TRACE(c.email);
        fill(page, QString::fromUtf8(c.email), QString::fromUtf8(c.password));
        ASSERT_TRUE(clickByName(page, "account-submit"));
        flushEvents();
        EXPECT_EQ(fieldError(page, "account-email"), QString::fromUtf8(c.emailError));
        EXPECT_EQ(fieldError(page, "account-password"), QString::fromUtf8(c.passwordError));
        // An accepted submit leaves the workspace busy at this point, as the one further down
        // shows, so an idle workspace means that the page itself refused the input.
        EXPECT_FALSE(device->workspace->busy());
        EXPECT_FALSE(device->workspace->account().identity.has_value());
    }

    // Switching to sign-in clears the password and changes the label and the button.
    fill(page, QStringLiteral("ada@example.com"), QStringLiteral("123456"));
    ASSERT_TRUE(clickByName(page, "sign-in"));
    flushEvents();
    EXPECT_FALSE(page->signUpMode());
    EXPECT_TRUE(controlText(page, "account-password").isEmpty());
    EXPECT_EQ(controlText(page, "account-submit"), QStringLiteral("登录并打开账号空间"));
    EXPECT_FALSE(visible(page, "account-sign-up-note"));
    // Back to sign-up, because the next submit has to register the account.
    ASSERT_TRUE(clickByName(page, "sign-up"));
    flushEvents();

    // An e-mail with spaces around it is trimmed by the controller; Enter in the password submits.
    fill(page, QStringLiteral("  ada@example.com\u3000"), kPassword);
    // The address has two plain spaces before it and an ideographic space (U+3000) after it, so
    // stripping ASCII blanks alone would not be enough.
    pressKey(findByName<QLineEdit>(page, "account-password"), Qt::Key_Return);
    flushEvents();
    // Read after flushEvents() but before settle(), while the registration is still running; this
    // is the one moment at which the locked form and the progress can be seen.
    EXPECT_TRUE(device->workspace->busy());
    EXPECT_TRUE(visible(page, "account-progress"));
    EXPECT_FALSE(controlEnabled(page, "account-submit"));
    EXPECT_FALSE(controlEnabled(page, "account-email"));
    // Going back is refused as long as the request runs.
    EXPECT_FALSE(stack->requestBack());
    settle(*device);
    ASSERT_TRUE(device->workspace->account().identity.has_value()) << textOf(page, "account-error").toStdString();
    EXPECT_TRUE(controlText(page, "account-password").isEmpty());
    EXPECT_FALSE(visible(page, "account-form"));
    // The address appears without the blanks that were typed around it.
    EXPECT_EQ(textOf(page, "account-who"), QStringLiteral("已登录：ada@example.com"));
    EXPECT_EQ(textOf(page, "account-space-label"), QStringLiteral("账号空间 · ada@example.com"));
    EXPECT_EQ(controlText(page, "account-switch-space"), QStringLiteral("返回仅本机空间"));
    EXPECT_TRUE(visible(page, "account-cloud-sync"));
    EXPECT_FALSE(visible(page, "account-progress"));
    EXPECT_FALSE(textOf(page, "account-notice").isEmpty());
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("account-signed-in"));

    // Back to the offline space: the switch offers the account space, cloud sync goes.
    ASSERT_TRUE(clickByName(page, "account-switch-space"));
    // The switch finishes after the click returns, so the space and the button's text are read
    // once the device has settled.
    settle(*device);
    EXPECT_TRUE(device->workspace->bundle()->space.isOffline());
    EXPECT_EQ(controlText(page, "account-switch-space"), QStringLiteral("进入账号空间"));
    EXPECT_FALSE(visible(page, "account-cloud-sync"));
    ASSERT_TRUE(clickByName(page, "account-switch-space"));
    settle(*device);
    EXPECT_FALSE(device->workspace->bundle()->space.isOffline());

    // "云同步" opens the cloud sync page.
    ASSERT_TRUE(clickByName(page, "account-cloud-sync"));
    flushEvents();
    EXPECT_NE(qobject_cast<CloudSyncScreen*>(stack->top()), nullptr);
    // Lets work begun by the cloud sync page end before pop() takes that page away.
    settle(*device);
    // The account page was merely covered, so "page" is still valid for the steps below.
    stack->pop();
    flushEvents();

    // Signing out returns to the offline space and shows the form again.
    ASSERT_TRUE(clickByName(page, "account-sign-out"));
    settle(*device);
    EXPECT_FALSE(device->workspace->account().identity.has_value());
    EXPECT_TRUE(visible(page, "account-form"));
}

TEST_F(AccountScreenTest, SignInFromTheWelcomeScreenPassesShortPasswordsAndShowsTheRefusal)
{
    {
        // Registers the account through a first device whose life ends with this block. The
        // backend then knows the address before the device under test is made, and that one has to
        // sign in.
        auto first = this->device();
        ASSERT_TRUE(test::await(first->workspace->signUp(QStringLiteral("bo@example.com"), kPassword)));
    }
    auto device = this->device();
    AccountScreen* page = openFromWelcome(*device, "welcome-login");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->signUpMode());
    EXPECT_EQ(controlText(page, "account-password-label"), QStringLiteral("密码"));

    // A six-character password passes the page in sign-in mode; the backend refuses it.
    fill(page, QStringLiteral("bo@example.com"), QStringLiteral("123456"));
    ASSERT_TRUE(clickByName(page, "account-submit"));
    flushEvents();
    // Read before settle(), so this is the page's own verdict; the minimum of 8 characters applies
    // to sign-up alone.
    EXPECT_TRUE(fieldError(page, "account-password").isEmpty());
    settle(*device);
    EXPECT_FALSE(device->workspace->account().identity.has_value());
    EXPECT_FALSE(textOf(page, "account-error").isEmpty());
    // A refusal empties the password but keeps the address, so the user need not type it again.
    EXPECT_TRUE(controlText(page, "account-password").isEmpty());
    EXPECT_EQ(controlText(page, "account-email"), QStringLiteral("bo@example.com"));
    saveScreenshots(*window, QStringLiteral("sync"), QStringLiteral("account-sign-in-refused"));

    fill(page, QStringLiteral("bo@example.com"), kPassword);
    ASSERT_TRUE(clickByName(page, "account-submit"));
    settle(*device);
    ASSERT_TRUE(device->workspace->account().identity.has_value()) << textOf(page, "account-error").toStdString();
    EXPECT_FALSE(device->workspace->bundle()->space.isOffline());
    // The message of the earlier refusal has to go once a sign-in succeeds.
    EXPECT_TRUE(textOf(page, "account-error").isEmpty());
}

} // namespace
