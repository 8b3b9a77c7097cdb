/*
 * Shows the account page and turns its buttons into operations of the workspace controller. The
 * constructor builds the sections once; from then on rebuild() reads the controller's state and
 * updates texts, visibility and enabled states, driven by the controller's changed signal and by
 * the page's own steps. Sign-in, space switching, sign-out and import are started without waiting
 * for them, so the page's coroutines hold guarded pointers and test them after a wait before
 * touching the page again. The result of the import check is cached under a key that must be reset
 * to force a new check.
 */
#include "ui/sync/account_screen.h"

#include "application/workspace/account_workspace_controller.h"
#include "platform/detached.h"
#include "platform/text.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/sync/cloud_sync_screen.h"
#include "ui/sync/space_import_dialog.h"
#include "ui/sync/sync_widgets.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/segmented_switch.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace velorin {

using syncui::button;
using syncui::showLine;
using syncui::textLine;

namespace {

// These keys tie the switch's options to setMode(): the handler compares the chosen key with
// kSignUp and treats anything else as sign-in.
const QString kSignIn = QStringLiteral("sign-in");
const QString kSignUp = QStringLiteral("sign-up");

// Shown when the configured service address equals the built-in relay address; a different relay
// gets the text below, which makes no promise about what that relay stores.
const QString kBuiltInRelayNote = QStringLiteral(
    "注册、登录时的邮箱和密码，以及账号验证和云同步请求，经 Velorin 中转服务转发到 Supabase。两段连接均使用 "
    "HTTPS；中转只临时处理请求，不保存或记录密码、登录凭据和业务资料。账号验证与云同步不消耗 AI 额度，附件文件仍留在本机。");
const QString kOtherRelayNote = QStringLiteral(
    "账号验证和云同步请求将通过此中转服务发送到上方项目，两段连接均使用 HTTPS。注册与登录会传输邮箱和密码，"
    "请仅使用可信的中转服务；数据保留规则由其维护者说明。账号验证与云同步不消耗 AI 额度。");

// Non-space characters, "@", non-space characters, ".", non-space characters.
bool looksLikeEmail(const QString& trimmed)
{
    static const QRegularExpression pattern(QStringLiteral("^\\S+@\\S+\\.\\S+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(trimmed).hasMatch();
}

} // namespace

// The order of the build calls is the order of the sections on the page. setMode() has to come
// last: it clears the form's fields and then runs rebuild(), which writes to widgets of each
// section and would meet unset pointers if one were not built yet.
AccountScreen::AccountScreen(AccountWorkspaceController& controller, bool signUp, QWidget* parent)
    : QWidget(parent), controller_(&controller), register_(signUp)
{
    setObjectName(QStringLiteral("account-screen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new PageScaffold(QStringLiteral("账号与数据空间"), this);
    scaffold_->setMaxContentWidth(760);
    root->addWidget(scaffold_);
    QWidget* column = scaffold_->column();
    buildHeader(column);
    buildForm(column);
    buildSignedIn(column);
    buildImportSection(column);
    buildFooter(column);

    connect(&controller, &AccountWorkspaceController::changed, this, &AccountScreen::rebuild);
    setMode(register_);
}

// The open space and how the app reaches the backend, or why it cannot.
void AccountScreen::buildHeader(QWidget* column)
{
    // The labels that depend on the controller's state start empty here and get their text in
    // rebuild(); only the fixed sentences are set while building.
    spaceLabel_ = textLine(QStringLiteral("account-space-label"), column, theme::TextRole::Headline);
    scaffold_->addWidget(spaceLabel_);
    QLabel* intro = textLine(QString(), column, theme::TextRole::Body);
    intro->setText(QStringLiteral("资料自动保存在本机。进入账号空间后，可在「云同步」中预览并确认业务资料同步。"));
    scaffold_->addWidget(intro);
    project_ = textLine(QStringLiteral("account-project"), column, theme::TextRole::Hint);
    scaffold_->addWidget(project_);
    channel_ = textLine(QStringLiteral("account-channel"), column, theme::TextRole::Hint);
    scaffold_->addWidget(channel_);
    relayNote_ = new CollapsibleSection(QStringLiteral("账号与同步的传输说明"), false, column);
    relayNote_->setObjectName(QStringLiteral("account-relay-note"));
    relayText_ = textLine(QString(), relayNote_->contentWidget(), theme::TextRole::Hint);
    relayNote_->contentLayout()->addWidget(relayText_);
    scaffold_->addWidget(relayNote_);
    configError_ = textLine(QStringLiteral("account-config-error"), column, theme::TextRole::Body);
    scaffold_->addWidget(configError_);
    statusMessage_ = textLine(QStringLiteral("account-status-message"), column, theme::TextRole::Body);
    scaffold_->addWidget(statusMessage_);
}

// The sign-up / sign-in form.
void AccountScreen::buildForm(QWidget* column)
{
    form_ = new QWidget(column);
    form_->setObjectName(QStringLiteral("account-form"));
    auto* formLayout = new QVBoxLayout(form_);
    formLayout->setContentsMargins(0, 8, 0, 0);
    formLayout->setSpacing(12);
    QLabel* appAccount = textLine(QString(), form_, theme::TextRole::Hint);
    appAccount->setText(QStringLiteral("这是 Velorin App 的账号，与 Supabase 网站的项目管理账号不同。"));
    formLayout->addWidget(appAccount);
    mode_ = new SegmentedSwitch(form_);
    mode_->setObjectName(QStringLiteral("account-mode"));
    mode_->setOptions({{kSignIn, QStringLiteral("登录"), QStringLiteral("sign-in"), {}},
                       {kSignUp, QStringLiteral("注册 App 账号"), QStringLiteral("sign-up"), {}}});
    // The starting mode goes straight to the switch instead of through setMode(), which uses the
    // email and password fields that are created further down.
    mode_->setCurrentKey(register_ ? kSignUp : kSignIn);
    connect(mode_, &SegmentedSwitch::chosen, this, [this](const QString& key) { setMode(key == kSignUp); });
    formLayout->addWidget(mode_, 0, Qt::AlignLeft);
    email_ = new QLineEdit(form_);
    email_->setObjectName(QStringLiteral("account-email"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    emailField_ = new FormField(QStringLiteral("邮箱"), email_, form_);
    formLayout->addWidget(emailField_);
    password_ = new QLineEdit(form_);
    password_->setObjectName(QStringLiteral("account-password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    passwordField_ = new FormField(QStringLiteral("密码"), password_, form_);
    formLayout->addWidget(passwordField_);
    // Return in the password field bypasses the submit button, so its disabled state does not stop
    // a second request. The busy test does, and submit() repeats it for both routes.
    connect(password_, &QLineEdit::returnPressed, this, [this] {
        if (controller_ && !controller_->busy())
            submit();
    });
    // The caption stays empty because it depends on the mode; rebuild() sets it together with the
    // accessible name.
    submit_ = button(QString(), QStringLiteral("account-submit"), form_, theme::ButtonKind::Filled);
    connect(submit_, &QPushButton::clicked, this, &AccountScreen::submit);
    formLayout->addWidget(submit_, 0, Qt::AlignLeft);
    signUpNote_ = textLine(QStringLiteral("account-sign-up-note"), form_, theme::TextRole::Hint);
    formLayout->addWidget(signUpNote_);
    scaffold_->addWidget(form_);
}

// Signed in: who, the space switch and signing out; then the door to cloud sync.
void AccountScreen::buildSignedIn(QWidget* column)
{
    signedIn_ = new QWidget(column);
    signedIn_->setObjectName(QStringLiteral("account-signed-in"));
    auto* signedLayout = new QVBoxLayout(signedIn_);
    signedLayout->setContentsMargins(0, 8, 0, 0);
    signedLayout->setSpacing(12);
    who_ = textLine(QStringLiteral("account-who"), signedIn_, theme::TextRole::Title);
    signedLayout->addWidget(who_);
    restored_ = textLine(QStringLiteral("account-restored"), signedIn_, theme::TextRole::Hint);
    restored_->setText(QStringLiteral("已恢复本机登录状态；网络不可用时仍可编辑本机资料。"));
    signedLayout->addWidget(restored_);
    auto* actionRow = new QWidget(signedIn_);
    auto* actions = new FlowLayout(8, 8, actionRow);
    actions->setContentsMargins(0, 0, 0, 0);
    switchSpace_ = button(QString(), QStringLiteral("account-switch-space"), actionRow, theme::ButtonKind::Filled);
    connect(switchSpace_, &QPushButton::clicked, this, &AccountScreen::switchSpace);
    actions->addWidget(switchSpace_);
    signOut_ = button(QStringLiteral("退出登录"), QStringLiteral("account-sign-out"), actionRow);
    connect(signOut_, &QPushButton::clicked, this, &AccountScreen::signOut);
    actions->addWidget(signOut_);
    signedLayout->addWidget(actionRow);
    QLabel* signOutNote = textLine(QString(), signedIn_, theme::TextRole::Hint);
    signOutNote->setText(
        QStringLiteral("退出登录保留账号资料，并返回原来的仅本机空间；切换账号请先退出，再登录另一账号。"));
    signedLayout->addWidget(signOutNote);
    scaffold_->addWidget(signedIn_);

    // This button sits in the column and not in the signed-in block because it follows a different
    // rule: it needs an open, unlocked account space with cloud sync, whereas the block only needs
    // a signed-in identity.
    cloudSync_ = button(QStringLiteral("云同步"), QStringLiteral("account-cloud-sync"), column);
    cloudSync_->setIcon(icons::icon(QStringLiteral("sync"), theme::kPrimary));
    connect(cloudSync_, &QPushButton::clicked, this, &AccountScreen::openCloudSync);
    scaffold_->addWidget(cloudSync_, 0, Qt::AlignLeft);
}

// First import into an empty account space.
void AccountScreen::buildImportSection(QWidget* column)
{
    importSection_ = new QWidget(column);
    importSection_->setObjectName(QStringLiteral("account-first-import"));
    auto* importLayout = new QVBoxLayout(importSection_);
    importLayout->setContentsMargins(0, 8, 0, 0);
    importLayout->setSpacing(12);
    importLayout->addWidget(theme::divider(importSection_));
    QLabel* importHeading = textLine(QStringLiteral("account-import-heading"), importSection_, theme::TextRole::Title);
    importHeading->setText(QStringLiteral("首次带入离线资料"));
    importLayout->addWidget(importHeading);
    QLabel* importIntro = textLine(QString(), importSection_, theme::TextRole::Body);
    importIntro->setText(QStringLiteral("账号空间尚未录入资料时，可导入之前导出的 Velorin ZIP "
                                        "备份，也可直接复制这台设备的离线资料。两种方式都会先预览，再确认。"));
    importLayout->addWidget(importIntro);
    importCheckLine_ = textLine(QStringLiteral("account-import-check"), importSection_, theme::TextRole::Body);
    importLayout->addWidget(importCheckLine_);
    recheck_ = button(QStringLiteral("重新检查导入条件"), QStringLiteral("account-import-recheck"), importSection_);
    // Retrying changes nothing that the key is made of, so a plain rebuild() would keep the failed
    // result. Dropping the key makes the comparison in updateImportSection() fail and the check
    // run again.
    connect(recheck_, &QPushButton::clicked, this, [this] {
        importKey_.reset();
        rebuild();
    });
    importLayout->addWidget(recheck_, 0, Qt::AlignLeft);
    auto* importRow = new QWidget(importSection_);
    auto* importActions = new FlowLayout(8, 8, importRow);
    importActions->setContentsMargins(0, 0, 0, 0);
    importBackup_ = button(QStringLiteral("导入离线备份"), QStringLiteral("import-offline-backup"), importRow);
    importBackup_->setIcon(icons::icon(QStringLiteral("folder_zip"), theme::kPrimary));
    // Both import buttons share one path; true previews a backup file, false a copy of the offline
    // space.
    connect(importBackup_, &QPushButton::clicked, this, [this] { startImport(true); });
    importActions->addWidget(importBackup_);
    copyOffline_ = button(QStringLiteral("复制本机资料"), QStringLiteral("copy-offline-data"), importRow);
    connect(copyOffline_, &QPushButton::clicked, this, [this] { startImport(false); });
    importActions->addWidget(copyOffline_);
    importLayout->addWidget(importRow);
    QLabel* importNote = textLine(QStringLiteral("account-import-note"), importSection_, theme::TextRole::Hint);
    importNote->setText(QStringLiteral(
        "这两个入口仅用于空账号首次带入资料，暂不支持合并或覆盖。已归档、已删除的记录也算已有资料。Mac "
        "与手机之间更新资料请使用「云同步」。提醒设置及系统通知编号不复制。"));
    importLayout->addWidget(importNote);
    scaffold_->addWidget(importSection_);
}

// The controller's notice and error, and its progress.
void AccountScreen::buildFooter(QWidget* column)
{
    notice_ = textLine(QStringLiteral("account-notice"), column, theme::TextRole::Body);
    scaffold_->addWidget(notice_);
    error_ = textLine(QStringLiteral("account-error"), column, theme::TextRole::Error);
    scaffold_->addWidget(error_);
    progress_ = new QProgressBar(column);
    progress_->setObjectName(QStringLiteral("account-progress"));
    progress_->setAccessibleName(QStringLiteral("正在处理"));
    // An equal minimum and maximum of 0 puts the bar in its indeterminate state, as no measure of
    // progress is available here.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(4);
    scaffold_->addWidget(progress_);
}

// The field still exists at this point, since child widgets are deleted later, by the QWidget base
// destructor.
AccountScreen::~AccountScreen() { password_->clear(); }

// Switching modes discards the typed password and both field errors, because the length rule
// differs between the modes, but keeps the email. The constructor and the switch's handler both
// come through here, so register_ and the shown option stay in step.
void AccountScreen::setMode(bool signUp)
{
    register_ = signUp;
    password_->clear();
    emailField_->setError(QString());
    passwordField_->setError(QString());
    mode_->setCurrentKey(signUp ? kSignUp : kSignIn);
    rebuild();
}

// Derives the page's state afresh from the controller on each call, so it can be run at any time
// after construction and as often as wanted. With the controller gone it returns at once and
// leaves the widgets as they were.
void AccountScreen::rebuild()
{
    if (!controller_)
        return;
    AccountWorkspaceController& controller = *controller_;
    const bool busy = controller.busy();
    const AccountConfig config = controller.accountConfig();
    const AccountAuthStatus status = controller.account();
    const WorkspaceBundle* bundle = controller.bundle();
    // Written on each pass, not just when work begins, so that the end of an operation also resets
    // the flag.
    setProperty(PageStack::kBlocksBack, busy);

    spaceLabel_->setText(controller.spaceLabel());
    // Usable splits the header: a configured backend shows the project and channel lines,
    // otherwise the configuration error takes their place.
    const bool usable = config.configured();
    showLine(project_, usable, QStringLiteral("连接项目：") + syncui::hostOf(config.projectUrl));
    showLine(channel_, usable,
             QStringLiteral("连接通道：") +
                 syncui::channelText(config.projectUrl, config.serviceUrl, config.builtInRelayUrl));
    const bool relay = usable && config.usesRelay();
    // Without a relay this is false and the text for other relays is chosen, which does no harm
    // because the section holding it is hidden.
    const bool builtIn = relay && config.serviceUrl == config.builtInRelayUrl;
    relayNote_->setVisible(relay);
    relayText_->setText(builtIn ? kBuiltInRelayNote : kOtherRelayNote);
    showLine(configError_, !usable, config.configurationError.value_or(QString()));
    // The same sentence as the error line below is shown once.
    showLine(statusMessage_, status.message && !status.message->isEmpty() && status.message != controller.error(),
             status.message.value_or(QString()));

    // The identity decides between the form and the signed-in block. The form also needs a usable
    // configuration, so with neither identity nor configuration both are hidden, while someone
    // signed in keeps the block even if the configuration fails.
    const bool signedIn = status.identity.has_value();
    form_->setVisible(usable && !signedIn);
    passwordField_->setLabelText(register_ ? QStringLiteral("密码（至少 8 个字符）") : QStringLiteral("密码"));
    submit_->setText(register_ ? QStringLiteral("注册") : QStringLiteral("登录并打开账号空间"));
    submit_->setAccessibleName(submit_->text());
    showLine(signUpNote_, register_,
             relay ? QStringLiteral("注册后按邮件完成验证，再返回 App 登录。邮箱和密码经上方中转通道发送到项目的认证服务。")
                   : QStringLiteral("注册后按邮件完成验证，再返回 App 登录。邮箱和密码只发送到上方项目的认证服务。"));
    // The casts give the braced list a single element type, without which the loop would not
    // compile. Disabling the inputs keeps the form fixed while a request runs.
    for (QWidget* control : {static_cast<QWidget*>(mode_), static_cast<QWidget*>(email_),
                             static_cast<QWidget*>(password_), static_cast<QWidget*>(submit_)})
        control->setEnabled(!busy);

    signedIn_->setVisible(signedIn);
    // The identity may only be read when present; after signing out the old text stays in the
    // label, which is hidden along with its block.
    if (signedIn)
        who_->setText(QStringLiteral("已登录：") + status.identity->email);
    restored_->setVisible(signedIn && status.restored);
    // With no bundle this is false and the caption offers the way back to the offline space, but
    // the button is then hidden, so that wording is not seen.
    const bool offlineOpen = bundle && bundle->space.isOffline();
    switchSpace_->setText(offlineOpen ? QStringLiteral("进入账号空间") : QStringLiteral("返回仅本机空间"));
    switchSpace_->setAccessibleName(switchSpace_->text());
    switchSpace_->setVisible(bundle != nullptr);
    switchSpace_->setEnabled(!busy);
    signOut_->setEnabled(!busy);

    // An account space counts as open only if a bundle exists, it is not the offline one and the
    // workspace is not locked. The import section and the cloud sync button both depend on this.
    const bool accountOpen = bundle && !bundle->space.isOffline() && !controller.locked();
    cloudSync_->setVisible(accountOpen && bundle->cloudSync);
    cloudSync_->setEnabled(!busy);
    updateImportSection(accountOpen);

    showLine(notice_, controller.notice() && !controller.notice()->isEmpty(), controller.notice().value_or(QString()));
    showLine(error_, controller.error() && !controller.error()->isEmpty(), controller.error().value_or(QString()));
    progress_->setVisible(busy);
}

// Checks both fields before returning, so a bad email and a bad password are reported in one go. A
// field that passes has its earlier error removed by the empty string.
bool AccountScreen::validate()
{
    const QString email = trimText(email_->text());
    const bool emailOk = looksLikeEmail(email);
    emailField_->setError(emailOk ? QString() : QStringLiteral("请输入完整邮箱地址。"));
    QString passwordError;
    // Signing in only requires some password, while signing up also requires a length of 8. A
    // password of 7 characters therefore passes in sign-in mode and sets an error in sign-up mode.
    if (password_->text().isEmpty())
        passwordError = QStringLiteral("请输入密码。");
    else if (register_ && password_->text().size() < 8)
        passwordError = QStringLiteral("注册密码至少 8 个字符。");
    passwordField_->setError(passwordError);
    return emailOk && passwordError.isEmpty();
}

// Common end of the button and the Return key. The busy test comes before validation, so the field
// errors do not change while an operation is under way.
void AccountScreen::submit()
{
    if (!controller_ || controller_->busy())
        return;
    if (!validate())
        return;
    startDetached(authenticate(), "Signing in from the account page");
}

// Relies on submit() having checked the controller, which is used here without a test. Mode, email
// and password are read before the wait, so the request reflects the form as it was submitted.
QCoro::Task<> AccountScreen::authenticate()
{
    // A running coroutine does not keep its widget alive. The page can be closed during the wait,
    // so this pointer, and not the members, tells whether it still exists.
    QPointer<AccountScreen> self(this);
    QPointer<AccountWorkspaceController> controller = controller_;
    const QString email = email_->text();
    QString password = password_->text();
    auto task = register_ ? controller->signUp(email, password) : controller->signIn(email, password);
    // Emptied before the wait, so that this coroutine's own copy is not held for as long as the
    // request takes.
    password.fill(QChar(u' '));
    password.clear();
    co_await task;
    if (!self)
        co_return;
    // The field is cleared whatever the outcome, so another attempt after a failure needs the
    // password typed again; the email stays.
    password_->clear();
    rebuild();
}

// Takes the direction from the bundle at the moment of the click, by the same offline test that
// chose the button's caption: from the offline space to the account's, from an account space back
// to the offline one. Without a bundle there is nothing to switch from.
void AccountScreen::switchSpace()
{
    if (!controller_ || controller_->busy() || !controller_->bundle())
        return;
    if (controller_->bundle()->space.isOffline())
        startDetached(controller_->useAccount(), "Opening the account space");
    else
        startDetached(controller_->useOffline(), "Opening the offline space");
}

// Nothing here waits for the result or calls rebuild(); the page catches up through the
// controller's changed signal.
void AccountScreen::signOut()
{
    if (!controller_ || controller_->busy())
        return;
    startDetached(controller_->signOut(), "Signing out");
}

// Only rebuild() calls this, after its own null check, which is why the controller is dereferenced
// directly. It first brings the cached check up to date, then sets the line, the recheck button
// and the import buttons from it.
void AccountScreen::updateImportSection(bool accountOpen)
{
    AccountWorkspaceController& controller = *controller_;
    importSection_->setVisible(accountOpen);
    const bool busy = controller.busy();
    const bool locked = controller.locked();
    const WorkspaceBundle* bundle = controller.bundle();
    // The check reads the space's tables: it runs again only when the workspace moved on.
    const ImportCheckKey key{bundle, controller.viewGeneration(), busy, locked};
    // The key holds the bundle, view generation, busy and locked. When an operation starts, busy
    // turns true, the key differs and the result falls back to Checking; when it ends, busy turns
    // false, the key differs again and the check runs. Rebuilds in between with an equal key reuse
    // the result.
    if (importKey_ != key) {
        importKey_ = key;
        importCheck_ = ImportCheck::Checking;
        // While busy or locked, or with the offline space open, the tables are not read and the
        // result stays at Checking, which keeps both import buttons disabled.
        if (!busy && !locked && bundle && !bundle->space.isOffline()) {
            // An exception must not escape into rebuild(), which would leave the rest of the page
            // without its update. It becomes a state of its own that offers the recheck button.
            try {
                importCheck_ = controller.canImportOffline() ? ImportCheck::Possible : ImportCheck::HasData;
            } catch (...) {
                importCheck_ = ImportCheck::Failed;
            }
        }
    }
    switch (importCheck_) {
    case ImportCheck::Checking:
        importCheckLine_->setText(QStringLiteral("正在检查账号空间是否可以首次导入…"));
        break;
    case ImportCheck::Possible:
        importCheckLine_->setText(QStringLiteral("当前账号空间为空，可以选择离线备份或复制本机资料。"));
        break;
    case ImportCheck::HasData:
        importCheckLine_->setText(QStringLiteral("当前账号已有资料，首次导入不可用。"));
        break;
    case ImportCheck::Failed:
        importCheckLine_->setText(QStringLiteral("暂时无法检查账号空间，首次导入尚不可用。请重试。"));
        break;
    }
    recheck_->setVisible(importCheck_ == ImportCheck::Failed);
    recheck_->setEnabled(!busy);
    // Only a positive check enables the imports; Checking, HasData and Failed all leave them
    // disabled.
    const bool open = importCheck_ == ImportCheck::Possible && !busy && !locked;
    importBackup_->setEnabled(open);
    copyOffline_->setEnabled(open);
}

// Tests busy and the cached check again instead of relying on the buttons being disabled, as the
// preview must not start on a space that was found to hold data.
void AccountScreen::startImport(bool backup)
{
    if (!controller_ || controller_->busy() || importCheck_ != ImportCheck::Possible)
        return;
    startDetached(runImport(backup), backup ? "Previewing a backup import" : "Previewing a copy of the offline space");
}

// Runs in three steps: build a preview, ask the user, then confirm or cancel. The page and the
// controller can each disappear during a wait, so both pointers are tested after each one.
QCoro::Task<> AccountScreen::runImport(bool backup)
{
    QPointer<AccountScreen> self(this);
    QPointer<AccountWorkspaceController> controller = controller_;
    auto previewing = backup ? controller->previewBackupImport() : controller->previewOfflineCopy();
    const bool previewed = co_await previewing;
    if (!self || !controller)
        co_return;
    // Drops the cached check so that the rebuild looks at the space anew before the question is
    // asked.
    importKey_.reset();
    rebuild();
    const SpaceImportPreview* preview = controller->importPreview();
    // A cancelled file picker succeeds without a preview: nothing to ask.
    if (!previewed || !preview)
        co_return;
    // Whether the controller holds a previewed backup tells the dialog which of the two sources
    // the preview came from.
    auto asking = confirmSpaceImport(this, *preview, controller->previewedBackup() != nullptr, controller->spaceLabel());
    const bool confirmed = co_await asking;
    if (!self || !controller)
        co_return;
    if (confirmed) {
        auto importing = controller->confirmImport();
        co_await importing;
        if (!self || !controller)
            co_return;
    } else {
        // Declining has to be passed on as well: with page and controller still there, an answered
        // dialog leads to exactly one of confirmImport() or cancelImportPreview().
        controller->cancelImportPreview();
    }
    // After an import the cached Possible may be out of date. Resetting the key makes the rebuild
    // check again, and if the space now has data the result becomes HasData and the buttons are
    // disabled.
    importKey_.reset();
    rebuild();
}

// Works only while this page is on a page stack; without one, or while the controller is busy, a
// click has no effect. The new screen gets the controller and no pointer to this page.
void AccountScreen::openCloudSync()
{
    PageStack* stack = PageStack::of(this);
    if (!controller_ || controller_->busy() || !stack)
        return;
    stack->push(new CloudSyncScreen(*controller_));
}

} // namespace velorin
