/*
 * Builds one of two sets of widgets once and refills them from the workspace and its sync
 * controller whenever either signals a change. rebuild() does all of the refilling and also moves
 * its connection when the workspace hands out another controller. Input on the switch runs through
 * toggled() into toggle(), which asks before turning sync on and then writes the setting to the
 * controller. The display follows from the controller's state and not from the click.
 */
#include "ui/sync/auto_sync_panel.h"

#include "application/sync/auto_sync_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "models/common/timings.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/sync/cloud_sync_screen.h"
#include "ui/sync/sync_widgets.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/toggle_switch.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

using syncui::button;
using syncui::showLine;
using syncui::textLine;

namespace {

// The first match wins. A controller that is off reads as disabled even if its preferences failed,
// and failed preferences outrank a run in progress. The controller's own status counts only when
// none of these applies.
AutoSyncStatus effectiveStatus(const AutoSyncController& control)
{
    if (!control.enabled())
        return AutoSyncStatus::disabled;
    if (control.preferencesFailed())
        return AutoSyncStatus::failed;
    if (control.running())
        return AutoSyncStatus::syncing;
    return control.status();
}

bool present(const std::optional<QString>& text) { return text && !text->isEmpty(); }

} // namespace

// Creates only the widgets of the chosen form and leaves the pointers of the other form null, so
// code that touches them must look at compact_ first. The closing rebuild() fills in the first
// state, which no signal announces.
AutoSyncPanel::AutoSyncPanel(AccountWorkspaceController& workspace, bool compact, QWidget* parent)
    : QWidget(parent), workspace_(&workspace), compact_(compact), zone_(&SystemDeviceZone::instance())
{
    setObjectName(QStringLiteral("auto-sync-panel"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    card_ = new Card(this);
    root->addWidget(card_);
    QVBoxLayout* layout = card_->contentLayout();
    if (compact_) {
        card_->setObjectName(QStringLiteral("auto-sync-status"));
        card_->setClickable(true);
        // StrongFocus makes the row reachable with Tab as well as by a click.
        card_->setFocusPolicy(Qt::StrongFocus);
        connect(card_, &Card::clicked, this, &AutoSyncPanel::openCloudSync);
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        icon_ = new QLabel(card_);
        icon_->setObjectName(QStringLiteral("auto-sync-icon"));
        icon_->setFixedSize(24, 24);
        row->addWidget(icon_, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title_ = textLine(QStringLiteral("auto-sync-title"), card_, theme::TextRole::Title);
        subtitle_ = textLine(QStringLiteral("auto-sync-subtitle"), card_, theme::TextRole::Hint);
        texts->addWidget(title_);
        texts->addWidget(subtitle_);
        row->addLayout(texts, 1);
        auto* chevron = new QLabel(card_);
        chevron->setPixmap(icons::pixmap(QStringLiteral("chevron_right"), 20, theme::kOnSurfaceVariant,
                                         devicePixelRatioF()));
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        layout->addLayout(row);
    } else {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = textLine(QString(), card_, theme::TextRole::Title);
        title->setText(QStringLiteral("自动云同步"));
        QLabel* subtitle = textLine(QString(), card_, theme::TextRole::Hint);
        subtitle->setText(QStringLiteral("仅此设备、当前账号；默认关闭"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        switch_ = new ToggleSwitch(card_);
        switch_->setObjectName(QStringLiteral("auto-sync-switch"));
        switch_->setAccessibleName(QStringLiteral("自动云同步"));
        // Switched by a click, the keyboard or a screen reader alike; the panel sets it quietly.
        connect(switch_, &QCheckBox::toggled, this, &AutoSyncPanel::toggled);
        row->addWidget(switch_, 0, Qt::AlignVCenter);
        layout->addLayout(row);
        message_ = textLine(QStringLiteral("auto-sync-message"), card_, theme::TextRole::Body);
        layout->addWidget(message_);
        note_ = textLine(QStringLiteral("auto-sync-note"), card_, theme::TextRole::Hint);
        static_assert(timings::kAutoSyncDebounce == std::chrono::seconds(5)
                          && timings::kAutoSyncPeriod == std::chrono::minutes(1),
                      "the note below says 约 5 秒 for timings::kAutoSyncDebounce and 每分钟 for "
                      "timings::kAutoSyncPeriod: change its sentence with them");
        note_->setText(QStringLiteral("保存后约 5 秒同步；前台每分钟检查云端。编辑中暂缓应用云端更新，返回主页面后继续。"
                                      "后台、锁屏或退出后可能暂停。"));
        layout->addWidget(note_);
        last_ = textLine(QStringLiteral("auto-sync-last"), card_, theme::TextRole::Hint);
        layout->addWidget(last_);
        auto* buttonRow = new QWidget(card_);
        auto* buttons = new FlowLayout(8, 8, buttonRow);
        buttons->setContentsMargins(0, 0, 0, 0);
        now_ = button(QStringLiteral("立即检查"), QStringLiteral("auto-sync-now"), buttonRow, theme::ButtonKind::Text);
        now_->setIcon(icons::icon(QStringLiteral("sync"), theme::kPrimary));
        // The controller is looked up at the click and not captured here, because the workspace
        // may have replaced or dropped it since the panel was built.
        connect(now_, &QPushButton::clicked, this, [this] {
            if (AutoSyncController* control = this->control())
                control->syncNow();
        });
        buttons->addWidget(now_);
        retryOff_ = button(QStringLiteral("重试保存关闭设置"), QStringLiteral("auto-sync-retry-off"), buttonRow,
                           theme::ButtonKind::Text);
        // Writes "off" once more. rebuild() shows this button only while the setting already reads
        // off and a message is present, a state in which the switch itself offers no way to repeat
        // the write.
        connect(retryOff_, &QPushButton::clicked, this, [this] {
            if (AutoSyncController* control = this->control())
                startDetached(control->setEnabled(false), "Saving the automatic sync setting");
        });
        buttons->addWidget(retryOff_);
        layout->addWidget(buttonRow);
    }
    connect(&workspace, &AccountWorkspaceController::changed, this, &AutoSyncPanel::rebuild);
    rebuild();
}

// Only the address is kept, so the zone must outlive the panel or be replaced by another call
// before it goes.
void AutoSyncPanel::setDeviceZone(const DeviceZone& zone)
{
    zone_ = &zone;
    rebuild();
}

// Null when the workspace is gone, has no automatic sync, or holds one that is not an
// AutoSyncController. Callers have to test for it on every use.
AutoSyncController* AutoSyncPanel::control() const
{
    return workspace_ ? qobject_cast<AutoSyncController*>(workspace_->autoSync()) : nullptr;
}

QString AutoSyncPanel::statusText() const
{
    const AutoSyncController* control = this->control();
    if (!control)
        return {};
    const AutoSyncStatus status = effectiveStatus(*control);
    // workspace_ needs no test of its own here, since control() returns a controller only while
    // the workspace exists.
    const std::optional<QString>& workspaceMessage = workspace_->autoSyncMessage();
    // The promise of a later retry is added only to a failure that is neither a blocked controller
    // nor failed preferences. Those two fall through to the messages below.
    if (status == AutoSyncStatus::failed && !control->blocked() && !control->preferencesFailed() &&
        present(workspaceMessage))
        return *workspaceMessage + QStringLiteral("\n将稍后自动重试，也可在云同步中点击「立即检查」。");
    // A message about saving the setting comes before one about a run, and both come before the
    // general sentences for the status.
    if (control->preferencesMessage())
        return *control->preferencesMessage();
    if (control->runMessage())
        return *control->runMessage();
    switch (status) {
    case AutoSyncStatus::conflict:
    case AutoSyncStatus::unavailable:
    case AutoSyncStatus::authentication:
    case AutoSyncStatus::needsSetup:
    case AutoSyncStatus::deferred:
        // In these five states the workspace's message replaces the controller's. Without one, the
        // controller's own message is used, as in the remaining states.
        if (workspaceMessage)
            return *workspaceMessage;
        break;
    default:
        break;
    }
    return control->message();
}

// Blocked and failed preferences are tested separately because effectiveStatus() answers disabled
// while sync is off, which would hide both from the error colour.
bool AutoSyncPanel::errorStyle() const
{
    const AutoSyncController* control = this->control();
    return control && (control->blocked() || control->preferencesFailed() ||
                       effectiveStatus(*control) == AutoSyncStatus::failed);
}

void AutoSyncPanel::rebuild()
{
    AutoSyncController* control = this->control();
    // Reconnecting only when the controller differs keeps repeated rebuilds from stacking up
    // connections to the same one. watched_ turns null if the old controller was destroyed, so
    // disconnect() never sees a dead object.
    if (control != watched_) {
        if (watched_)
            disconnect(watched_, nullptr, this, nullptr);
        watched_ = control;
        if (control)
            connect(control, &AutoSyncControl::changed, this, &AutoSyncPanel::rebuild);
    }
    // Only the card is hidden. The panel keeps listening to the workspace, so the card comes back
    // when a controller appears.
    card_->setVisible(control != nullptr);
    if (!control)
        return;
    const bool workspaceBusy = workspace_->busy() || workspace_->locked();
    // The setting must not be changed before it has been loaded, while a write is pending, or
    // while the workspace is busy or locked.
    const bool controlsLocked = !control->loaded() || control->writeCount() > 0 || workspaceBusy;
    const bool error = errorStyle();
    const QString text = statusText();
    if (compact_) {
        // An error outranks a run in progress, so cloud_off stays visible during a retry.
        const QString iconName = error               ? QStringLiteral("cloud_off")
                                 : control->running() ? QStringLiteral("sync")
                                                      : QStringLiteral("cloud");
        icon_->setPixmap(icons::pixmap(iconName, 24, error ? theme::kError : theme::kPrimary, devicePixelRatioF()));
        // The pixmap does not carry its name, so the name is kept as a property that can be read
        // back.
        icon_->setProperty("iconName", iconName);
        title_->setText(control->enabled() ? QStringLiteral("自动云同步") : QStringLiteral("云同步 · 手动模式"));
        // The invitation appears only when sync is off and there is nothing to report. Otherwise a
        // message left from switching off would be lost behind it.
        const bool invite = !control->enabled() && !control->preferencesMessage() && !control->runMessage();
        subtitle_->setText(invite ? QStringLiteral("开启后，已保存的修改自动同步到同一账号。") : text);
        theme::setTextRole(subtitle_, error ? theme::TextRole::Error : theme::TextRole::Hint);
        // The row only navigates, so it ignores loading and pending writes and follows the same
        // two workspace states that openCloudSync() tests.
        card_->setEnabled(!workspaceBusy);
        card_->setAccessibleName(title_->text() + QStringLiteral("，") + subtitle_->text());
        return;
    }
    {
        // Without the blocker, setChecked() would emit toggled and a plain refresh would start
        // toggle() as if the user had acted.
        const QSignalBlocker quiet(switch_);
        switch_->setChecked(control->enabled());
    }
    switch_->setEnabled(!controlsLocked);
    message_->setText(text);
    theme::setTextRole(message_, error ? theme::TextRole::Error : theme::TextRole::Body);
    const bool enabled = control->enabled();
    note_->setVisible(enabled);
    if (enabled && control->lastSyncedAt()) {
        // Date parts are not padded but the time is: 3 May 2024, 09:05 reads 最近同步：2024/5/3 09:05.
        const QDateTime local = zone_->local(*control->lastSyncedAt());
        const QDate date = local.date();
        showLine(last_, true,
                 QStringLiteral("最近同步：%1/%2/%3 ").arg(date.year()).arg(date.month()).arg(date.day()) +
                     local.time().toString(QStringLiteral("HH:mm")));
    } else {
        last_->setVisible(false);
    }
    now_->setVisible(enabled);
    now_->setEnabled(!controlsLocked && !control->running());
    retryOff_->setVisible(!enabled && (control->preferencesMessage() || control->runMessage()));
    retryOff_->setEnabled(!controlsLocked);
}

void AutoSyncPanel::openCloudSync()
{
    PageStack* stack = PageStack::of(this);
    // The state is tested again at the click, and a panel that sits in no page stack does nothing.
    if (!workspace_ || workspace_->busy() || workspace_->locked() || !stack)
        return;
    stack->push(new CloudSyncScreen(*workspace_));
}

void AutoSyncPanel::toggled(bool on)
{
    // The switch shows the controller's value until the controller changes it.
    if (AutoSyncController* control = this->control()) {
        // When a click turns the switch from off to on, this sets it back to off at once, while
        // the wanted value travels on in the argument. A refused or failed change therefore needs
        // no undoing.
        const QSignalBlocker quiet(switch_);
        switch_->setChecked(control->enabled());
    }
    startDetached(toggle(on), "Switching automatic sync");
}

QCoro::Task<> AutoSyncPanel::toggle(bool on)
{
    // The panel and the controller can both be destroyed while the dialog is open, so the
    // coroutine reaches them through guarded pointers after it resumes.
    QPointer<AutoSyncPanel> self(this);
    QPointer<AutoSyncController> control = this->control();
    if (!control)
        co_return;
    if (on) {
        const QString text = workspace_->spaceLabel() + QStringLiteral("\n\n") +
                             QStringLiteral("在这台设备上，已保存的课程、任务、学习记录和个人安排会自动上传；"
                                            "云端更新会在退出编辑页面和 AI 页面后应用。") +
                             QStringLiteral("\n\n") +
                             QStringLiteral("首次同步和双方冲突仍需你核对确认。附件文件、提醒设置和 API Key 不同步。") +
                             QStringLiteral("\n\n") +
                             QStringLiteral("应用在前台时运行；锁屏、后台或退出后不保证继续同步。其他设备需分别开启。");
        auto asking = ConfirmDialog::ask(this, {.title = QStringLiteral("开启自动云同步？"),
                                                .text = text,
                                                .noText = QStringLiteral("取消"),
                                                .yesText = QStringLiteral("开启自动同步"),
                                                .yesKey = QStringLiteral("confirm-auto-sync")});
        const bool yes = co_await asking;
        // The question named one data space, so a yes counts only while the same controller is
        // still the workspace's current one. self has to be tested before its members are read.
        if (!yes || !self || !self->isVisible() || !control || !self->workspace_ ||
            self->workspace_->autoSync() != control.data() || self->workspace_->locked())
            co_return;
    }
    // Switching off arrives here directly, without a question.
    auto writing = control->setEnabled(on);
    co_await writing;
}

} // namespace velorin
