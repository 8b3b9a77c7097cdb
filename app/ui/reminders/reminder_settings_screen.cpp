/*
 * Draws the reminder settings form, a status card and a save bar, and runs the controller
 * operations behind their buttons. The widgets are built once in the constructor; afterwards
 * rebuild() derives what is shown and enabled from the controller, the form input and the
 * working_, edited_, error_ and notice_ members. User input goes through markEdited(), which keeps
 * controller notifications from overwriting it until a save or reload succeeds. The operations are
 * detached coroutines that set working_, await the controller, record any outcome and call
 * setWorking(false), which redraws the page.
 */
#include "ui/reminders/reminder_settings_screen.h"

#include "application/reminders/reminder_controller.h"
#include "models/tasks/velo_task.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "platform/text.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/widgets/card.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/wrap_label.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

const QString kBadMinutes = QStringLiteral("提前时间须为 0–1440 分钟的整数。");

struct GroupText {
    QString title;
    QString description;
};

// The switch has no default branch, so a compiler can warn when a new group lacks its text. The
// empty result after it covers a value outside the enumerators.
GroupText textOf(ReminderGroup group)
{
    switch (group) {
    case ReminderGroup::course:
        return {QStringLiteral("课程提醒"), QStringLiteral("为有效课次设置开始提醒。")};
    case ReminderGroup::personal:
        return {QStringLiteral("个人安排提醒"), QStringLiteral("为有效个人安排设置开始提醒，与日历显示开关无关。")};
    case ReminderGroup::task:
        return {QStringLiteral("任务提醒"),
                QStringLiteral("适用于所有任务分类，包括“个人”、作业和复习行动。开始和截止都提醒，同一时刻只提醒一次；"
                               "未设置这两项时间的任务不提醒。")};
    }
    return {};
}

// The input as a whole number of minutes 0..1440, read after trimming; none otherwise.
std::optional<qint64> minutesOf(const QString& text)
{
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    // Admits ASCII digits and one leading sign, so inner spaces, decimals and digits of other
    // scripts are refused before the conversion. "+5" passes and gives 5, "1 5" and "1.5" stop
    // here, and a lone "+" gets through the loop but fails in toLongLong().
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (!(c.unicode() >= '0' && c.unicode() <= '9') && !(i == 0 && (c == u'+' || c == u'-')))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok, 10);
    // ok is false for a number too large for 64 bits, and validLead() then applies the range.
    // "1440" is returned as 1440, while "1441" and "-5" convert well but are refused here.
    if (!ok || !ReminderSettings::validLead(value))
        return std::nullopt;
    return value;
}

// Plain text matters because some of these lines show text from outside this page, such as the
// title of the next reminder or a controller message. Characters like "<" in them must appear as
// typed and not be read as markup.
QLabel* textLine(const QString& key, QWidget* parent, theme::TextRole role = theme::TextRole::Body)
{
    auto* label = new WrapLabel(parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    theme::setTextRole(label, role);
    return label;
}

QPushButton* button(const QString& text, const QString& key, QWidget* parent,
                    theme::ButtonKind kind = theme::ButtonKind::Outlined)
{
    auto* pushButton = new QPushButton(text, parent);
    pushButton->setObjectName(key);
    pushButton->setAccessibleName(text);
    theme::setButtonKind(pushButton, kind);
    return pushButton;
}

// A hidden label keeps its previous text. The text argument is evaluated even when visible is
// false, so a caller that builds it from an optional or a map iterator must guard that access
// itself.
void showLine(QLabel* label, bool visible, const QString& text = QString())
{
    label->setVisible(visible);
    if (visible)
        label->setText(text);
}

} // namespace

// The lines and buttons of the status card, made once and shown as the state asks.
struct ReminderSettingsScreen::StatusView {
    Card* card = nullptr;
    // rebuildStatus() shows exactly one of waiting, unsupported and details while the controller
    // exists. The refresh and reload buttons and the error and notice lines sit outside details
    // and so do not depend on which one it is.
    QLabel* waiting = nullptr;
    QLabel* unsupported = nullptr;
    QWidget* details = nullptr;
    QLabel* permission = nullptr;
    QLabel* alerts = nullptr;
    QLabel* sound = nullptr;
    QLabel* blocked = nullptr;
    QLabel* alertHint = nullptr;
    QLabel* soundHint = nullptr;
    QLabel* count = nullptr;
    // Both arrays use the positions of kReminderGroups, so groups[1] and next[1] describe the same
    // group. The loops that fill them run to kReminderGroups.size(), which must not exceed the 3
    // entries here.
    std::array<QLabel*, 3> groups{};
    std::array<QLabel*, 3> next{};
    QLabel* coverage = nullptr;
    QLabel* capacity = nullptr;
    QLabel* remaining = nullptr;
    QLabel* taskEmpty = nullptr;
    QLabel* unready = nullptr;
    QLabel* checked = nullptr;
    QPushButton* request = nullptr;
    QPushButton* openSettings = nullptr;
    QPushButton* test = nullptr;
    QLabel* note = nullptr;
    QPushButton* refresh = nullptr;
    QPushButton* reload = nullptr;
    QWidget* errorRow = nullptr;
    QLabel* error = nullptr;
    QPushButton* retry = nullptr;
    QLabel* notice = nullptr;
};

// Builds the whole page before the first rebuild(), which dereferences the progress bar, the group
// widgets, the status view and the save bar without null checks. A widget that rebuild() uses must
// therefore be created above that call.
ReminderSettingsScreen::ReminderSettingsScreen(ReminderController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller), zone_(&SystemDeviceZone::instance())
{
    setObjectName(QStringLiteral("reminder-settings-screen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    scaffold_ = new PageScaffold(QStringLiteral("提醒设置"), this);
    root->addWidget(scaffold_, 1);

    auto* list = new QWidget(scaffold_->column());
    list->setObjectName(QStringLiteral("reminder-settings-list"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(12);
    for (const QString& text :
         {QStringLiteral("课程、个人安排与任务分别设置提醒，默认都关闭。开启后按同组的提前时间提醒。"),
          QStringLiteral("首次开启并保存时会请求系统通知权限。修改输入不会立即改变提醒，点击“保存设置”后生效。")}) {
        QLabel* intro = textLine(QString(), list, theme::TextRole::Hint);
        intro->setText(text);
        column->addWidget(intro);
    }
    progress_ = new QProgressBar(list);
    progress_->setObjectName(QStringLiteral("reminder-progress"));
    // An equal minimum and maximum of 0 turns the bar into a moving busy indicator, since the
    // operations report no progress value.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(4);
    column->addWidget(progress_);
    notLoaded_ = textLine(QStringLiteral("reminder-not-loaded"), list);
    notLoaded_->setText(QStringLiteral("提醒设置尚未读取完成，请重新检查后再修改。"));
    column->addWidget(notLoaded_);
    buildGroups(column);
    column->addWidget(buildStatus());
    for (const QString& text :
         {QStringLiteral("修改时间、取消或删除日程，或完成任务后，已登记的通知会相应更新。已错过的提醒时间不补发。"),
          QStringLiteral(
              "已登记的未来通知交给本机系统处理。应用退出后不会继续补充未登记的提醒，请定期打开应用更新。")}) {
        QLabel* closing = textLine(QString(), list, theme::TextRole::Hint);
        closing->setText(text);
        column->addWidget(closing);
    }
    scaffold_->addWidget(list);
    root->addWidget(buildBottomBar());

    // Fills the form before the first rebuild(), which reads the minute fields to decide which
    // preset chips are checked.
    takeSettings();
    connect(&controller, &ReminderController::changed, this, &ReminderSettingsScreen::changed);
    rebuild();
}

// Defined here because StatusView is a complete type only in this file, and destroying status_
// needs its full definition.
ReminderSettingsScreen::~ReminderSettingsScreen() = default;

// Keeps only the address of zone, so the caller must keep the object alive as long as this screen
// uses it. The rebuild writes the times on the status card again in the new zone.
void ReminderSettingsScreen::setDeviceZone(const DeviceZone& zone)
{
    zone_ = &zone;
    rebuild();
}

// Creates one card per entry of kReminderGroups and stores its widgets at the same index in
// groups_. save() later reads groups_ by that index, so the order of the groups also decides which
// value goes to which setting.
void ReminderSettingsScreen::buildGroups(QVBoxLayout* column)
{
    for (std::size_t index = 0; index < kReminderGroups.size(); ++index) {
        const ReminderGroup group = kReminderGroups[index];
        const QString prefix = QStringLiteral("reminder-") + name(group);
        const GroupText text = textOf(group);
        GroupView& view = groups_[index];
        view.group = group;

        auto* card = new Card(scaffold_->column());
        card->setObjectName(prefix + QStringLiteral("-card"));
        view.enabled = new QCheckBox(text.title, card);
        view.enabled->setObjectName(prefix + QStringLiteral("-enabled"));
        view.enabled->setAccessibleName(text.title);
        view.enabled->setAccessibleDescription(text.description);
        QLabel* description = textLine(prefix + QStringLiteral("-description"), card, theme::TextRole::Hint);
        description->setText(text.description);
        card->contentLayout()->addWidget(view.enabled, 0, Qt::AlignLeft);
        card->contentLayout()->addWidget(description);

        view.minutes = new QLineEdit(card);
        view.minutes->setObjectName(prefix + QStringLiteral("-minutes"));
        view.minutes->setInputMethodHints(Qt::ImhDigitsOnly);
        view.minutes->setMaximumWidth(200);
        view.field = new FormField(QStringLiteral("提前时间（分钟）"), view.minutes, card);
        card->contentLayout()->addWidget(view.field);
        QLabel* help = textLine(prefix + QStringLiteral("-help"), card, theme::TextRole::Hint);
        help->setText(QStringLiteral("0 为准时提醒，可填 0–1440。"));
        card->contentLayout()->addWidget(help);

        auto* presets = new QWidget(card);
        auto* flow = new FlowLayout(8, 8, presets);
        for (int minutes : kPresets) {
            const QString label =
                minutes == 0 ? QStringLiteral("准时") : QString::number(minutes) + QStringLiteral(" 分钟");
            auto* chip = new Chip(label, Chip::Style::Filter, presets);
            chip->setCheckable(true);
            chip->setObjectName(prefix + QStringLiteral("-preset-") + QString::number(minutes));
            chip->setAccessibleName(text.title + QStringLiteral(" ") + label);
            flow->addWidget(chip);
            // Keyed by minutes so that rebuild() can compare each key with the number typed in the
            // field and check the matching chip.
            view.presets.insert(minutes, chip);
            // Toggled by a click, the keyboard or a screen reader, also when chosen already: the
            // preset's minutes go into the field; rebuild() sets the checks quietly.
            connect(chip, &Chip::toggled, this, [this, index, minutes] {
                // setText() does not emit textEdited, so the edit has to be marked by hand.
                // Clicking the chip that is already checked first unchecks it; the field then gets
                // the same number again, and the rebuild in markEdited() checks the chip once
                // more.
                groups_[index].minutes->setText(QString::number(minutes));
                markEdited();
            });
        }
        card->contentLayout()->addWidget(presets);

        // toggled also fires when code changes the box, which is why takeSettings() blocks the
        // signals of the box. textEdited on the next line fires for user input alone, so filling
        // the field from the settings needs no such block.
        connect(view.enabled, &QCheckBox::toggled, this, [this] { markEdited(); });
        connect(view.minutes, &QLineEdit::textEdited, this, [this] { markEdited(); });
        column->addWidget(card);
    }
}

// Creates status_ and every widget it points to, then returns the card for the caller to place.
// Texts that never change are set here; the others are left empty until rebuildStatus() fills
// them.
QWidget* ReminderSettingsScreen::buildStatus()
{
    status_ = std::make_unique<StatusView>();
    StatusView& s = *status_;
    s.card = new Card(scaffold_->column());
    s.card->setObjectName(QStringLiteral("reminder-status"));
    QVBoxLayout* layout = s.card->contentLayout();
    QLabel* heading = textLine(QStringLiteral("reminder-status-heading"), s.card, theme::TextRole::Subtitle);
    heading->setText(QStringLiteral("本机通知状态"));
    layout->addWidget(heading);
    s.waiting = textLine(QStringLiteral("reminder-status-waiting"), s.card);
    s.unsupported = textLine(QStringLiteral("reminder-status-unsupported"), s.card);
    s.unsupported->setText(QStringLiteral("当前平台暂不支持本地提醒，课程、个人安排和任务仍可正常使用。"));
    layout->addWidget(s.waiting);
    layout->addWidget(s.unsupported);

    s.details = new QWidget(s.card);
    auto* details = new QVBoxLayout(s.details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(6);
    // Appends to the details layout on each call, so the order of the calls below is the order of
    // the lines on the page. The note is added after the action buttons for that reason.
    const auto add = [&](const QString& key, theme::TextRole role = theme::TextRole::Body) {
        QLabel* label = textLine(QStringLiteral("reminder-status-") + key, s.details, role);
        details->addWidget(label);
        return label;
    };
    s.permission = add(QStringLiteral("permission"));
    s.alerts = add(QStringLiteral("alerts"));
    s.sound = add(QStringLiteral("sound"));
    s.blocked = add(QStringLiteral("blocked"), theme::TextRole::Error);
    s.alertHint = add(QStringLiteral("alert-hint"));
    s.soundHint = add(QStringLiteral("sound-hint"));
    s.count = add(QStringLiteral("count"));
    for (std::size_t i = 0; i < kReminderGroups.size(); ++i) {
        s.groups[i] = add(name(kReminderGroups[i]));
        s.next[i] = add(name(kReminderGroups[i]) + QStringLiteral("-next"), theme::TextRole::Hint);
    }
    s.coverage = add(QStringLiteral("coverage"));
    s.capacity = add(QStringLiteral("capacity"), theme::TextRole::Error);
    s.remaining = add(QStringLiteral("remaining"));
    s.taskEmpty = add(QStringLiteral("task-empty"), theme::TextRole::Hint);
    s.unready = add(QStringLiteral("unready"));
    s.checked = add(QStringLiteral("checked"));
    auto* actions = new QWidget(s.details);
    auto* actionFlow = new FlowLayout(8, 8, actions);
    s.request = button(QStringLiteral("请求通知权限"), QStringLiteral("reminder-request-permission"), actions);
    s.openSettings = button(QStringLiteral("打开系统通知设置"), QStringLiteral("reminder-open-settings"), actions);
    s.test = button(QStringLiteral("发送测试提醒"), QStringLiteral("reminder-send-test"), actions);
    for (QPushButton* b : {s.request, s.openSettings, s.test})
        actionFlow->addWidget(b);
    details->addWidget(actions);
    s.note = add(QStringLiteral("note"), theme::TextRole::Hint);
    s.note->setText(QStringLiteral(
        "测试提醒会在约 5 秒后触发；首次使用时将请求通知权限。实际显示与声音受系统设置及专注模式影响。"));
    layout->addWidget(s.details);

    // Placed on the card itself and not inside details, so both buttons stay reachable while the
    // state is still unknown or reminders are unsupported, when details is hidden.
    auto* always = new QWidget(s.card);
    auto* alwaysFlow = new FlowLayout(8, 8, always);
    s.refresh = button(QStringLiteral("重新检查并更新"), QStringLiteral("reminder-refresh"), always);
    s.refresh->setIcon(icons::icon(QStringLiteral("refresh"), theme::kPrimary));
    s.reload = button(QStringLiteral("重新载入已保存设置"), QStringLiteral("reminder-reload"), always);
    alwaysFlow->addWidget(s.refresh);
    alwaysFlow->addWidget(s.reload);
    layout->addWidget(always);

    s.errorRow = new QWidget(s.card);
    auto* errorLayout = new QHBoxLayout(s.errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    s.error = textLine(QStringLiteral("reminder-error"), s.errorRow, theme::TextRole::Error);
    s.retry = button(QStringLiteral("重试"), QStringLiteral("reminder-retry"), s.errorRow, theme::ButtonKind::Text);
    errorLayout->addWidget(s.error, 1);
    errorLayout->addWidget(s.retry, 0, Qt::AlignTop);
    layout->addWidget(s.errorRow);
    s.notice = textLine(QStringLiteral("reminder-notice"), s.card);
    layout->addWidget(s.notice);

    connect(s.request, &QPushButton::clicked, this, [this] {
        start(action(&ReminderController::requestPermission, QStringLiteral("已检查通知权限，请核对上方系统状态。")),
              "Requesting notification permission");
    });
    connect(s.openSettings, &QPushButton::clicked, this, [this] {
        start(action(&ReminderController::openSettings, QStringLiteral("已打开系统通知设置。修改后返回此页重新检查。")),
              "Opening the notification settings");
    });
    connect(s.test, &QPushButton::clicked, this, [this] {
        start(action(&ReminderController::testNotification,
                     QStringLiteral("测试提醒已登记，约 5 秒后由系统显示；它不代表课程或任务提醒均已登记成功。")),
              "Sending the test notification");
    });
    connect(s.refresh, &QPushButton::clicked, this, [this] { start(refreshStatus(), "Re-checking reminders"); });
    // Runs the same check as the refresh button, whichever operation left the error on display.
    connect(s.retry, &QPushButton::clicked, this, [this] { start(refreshStatus(), "Re-checking reminders"); });
    connect(s.reload, &QPushButton::clicked, this, [this] { start(reloadSaved(), "Reloading reminder settings"); });
    return s.card;
}

// The bar is a sibling of the scaffold in the root layout, not part of the scaffold's content, and
// it takes only its own height because the scaffold has the stretch.
QWidget* ReminderSettingsScreen::buildBottomBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("reminder-bottom-bar"));
    theme::setPanelKind(bar, theme::PanelKind::Page);
    auto* stack = new QVBoxLayout(bar);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(theme::divider(bar));
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(20, 10, 20, 10);
    stack->addLayout(layout);
    saveState_ = textLine(QStringLiteral("reminder-save-state"), bar, theme::TextRole::Hint);
    save_ =
        button(QStringLiteral("保存设置"), QStringLiteral("save-reminder-settings"), bar, theme::ButtonKind::Filled);
    layout->addWidget(saveState_, 1);
    layout->addWidget(save_);
    connect(save_, &QPushButton::clicked, this, [this] { start(save(), "Saving reminder settings"); });
    return bar;
}

// Nobody awaits the task, so it may still be suspended when the screen is destroyed; each
// operation therefore holds a QPointer to the screen. A QCoro task starts running at once, which
// means the busy check and setWorking(true) take effect before the click handler returns, unless a
// question to the user comes first.
void ReminderSettingsScreen::start(QCoro::Task<> task, const char* operation)
{
    startDetached(std::move(task), operation);
}

// working_ covers operations started on this page, including the time between the controller
// finishing and the coroutine resuming. The controller's own flag covers work started elsewhere.
bool ReminderSettingsScreen::busy() const
{
    return working_ || (controller_ && controller_->busy());
}

QString ReminderSettingsScreen::localTime(qint64 instant) const
{
    return formatDate(zone_->local(instant));
}

// Unsaved input wins over a notification: while edited_ is set, the form and baseline_ stay as
// they are and just the status is drawn again.
void ReminderSettingsScreen::changed()
{
    if (!edited_)
        takeSettings();
    rebuild();
}

// Copies the controller's settings into the form and into baseline_, whose revision save() sends
// back. It leaves edited_ alone and does not redraw the chips or the save bar, so callers clear
// the flag where needed and cause a rebuild() afterwards.
void ReminderSettingsScreen::takeSettings()
{
    if (!controller_)
        return;
    baseline_ = controller_->settings();
    for (GroupView& view : groups_) {
        // Without this, setChecked() would emit toggled and reach markEdited(), and settings just
        // loaded would count as unsaved changes.
        const QSignalBlocker quiet(view.enabled);
        view.enabled->setChecked(baseline_.enabled(view.group));
        view.minutes->setText(QString::number(baseline_.leadMinutes(view.group)));
    }
}

// Any input counts as an edit, even one that restores the saved value; there is no comparison with
// baseline_. The old error and notice are dropped because they describe an operation that ran
// before this change.
void ReminderSettingsScreen::markEdited()
{
    edited_ = true;
    error_.reset();
    notice_.reset();
    rebuild();
}

// Locks or unlocks the page around an operation. It ends with a rebuild, so error_, notice_ and
// edited_ must be set before the call for the result to show up.
void ReminderSettingsScreen::setWorking(bool working)
{
    working_ = working;
    // Leaving the page is refused while one of its operations runs.
    setProperty(PageStack::kBlocksBack, working);
    // Looked up by object name because the button belongs to the scaffold; a scaffold without one
    // is left as it is.
    if (auto* back = scaffold_->findChild<QWidget*>(QStringLiteral("page-back")))
        back->setEnabled(!working);
    rebuild();
}

// Can be called at any time after construction and as often as needed, since it only derives the
// display from the current state. It must not emit edit signals, or showing the state would itself
// change it.
void ReminderSettingsScreen::rebuild()
{
    const bool loaded = controller_ && controller_->loaded();
    const bool isBusy = busy();
    progress_->setVisible(isBusy);
    notLoaded_->setVisible(!loaded);
    const bool editable = loaded && !isBusy;
    for (GroupView& view : groups_) {
        view.enabled->setEnabled(editable);
        view.minutes->setEnabled(editable);
        // Input that is not a valid number gives no value, so no chip is checked. Typing " 15 "
        // gives 15, which checks the chip with key 15 if there is one and unchecks the others.
        const std::optional<qint64> typed = minutesOf(view.minutes->text());
        for (auto it = view.presets.cbegin(); it != view.presets.cend(); ++it) {
            it.value()->setEnabled(editable);
            // setChecked() would otherwise emit toggled, whose handler writes the field and calls
            // markEdited(), which leads back into rebuild().
            const QSignalBlocker quiet(it.value());
            it.value()->setChecked(typed && *typed == it.key());
        }
    }
    rebuildStatus(isBusy);
    saveState_->setText(edited_ ? QStringLiteral("有未保存的设置")
                                : (loaded ? QStringLiteral("设置已保存") : QStringLiteral("等待读取设置")));
    save_->setText(isBusy ? QStringLiteral("处理中…") : QStringLiteral("保存设置"));
    save_->setAccessibleName(save_->text());
    save_->setEnabled(loaded && !isBusy && edited_);
}

// Redraws the status card from one synchronous look at the controller, so the references taken
// below stay within this call. With the controller gone it returns early and the card keeps its
// last content.
void ReminderSettingsScreen::rebuildStatus(bool isBusy)
{
    StatusView& s = *status_;
    if (!controller_)
        return;
    const ReminderController& c = *controller_;
    const ReminderPermission& p = c.permission();
    const ReminderSettings& settings = c.settings();

    // An unsupported flag counts as an answer only once a check has taken place. With settings
    // loaded, no check time and supported false, the page says it is waiting; with a check time
    // and the same flag, it says the platform is unsupported.
    const bool waiting = !c.loaded() || (!c.lastCheckedAt() && !p.supported);
    showLine(s.waiting, waiting,
             c.message() ? QStringLiteral("尚未读取到系统通知状态，请重试。")
                         : QStringLiteral("等待读取本机通知状态。"));
    s.unsupported->setVisible(!waiting && !p.supported);
    s.details->setVisible(!waiting && p.supported);
    if (!waiting && p.supported) {
        s.permission->setText(p.allowed ? QStringLiteral("系统通知权限：已允许")
                                        : QStringLiteral("系统通知权限：尚未允许"));
        s.alerts->setText(QStringLiteral("横幅/提醒：") +
                          (p.alertEnabled ? QStringLiteral("已开启") : QStringLiteral("未开启")));
        s.sound->setText(QStringLiteral("声音：") +
                         (p.soundEnabled ? QStringLiteral("已开启") : QStringLiteral("未开启")));
        // Missing permission is an error only if some group is switched on. With all groups off,
        // the permission line above is enough.
        showLine(s.blocked, !p.allowed && settings.anyEnabled(),
                 QStringLiteral("提醒偏好已开启，但系统尚未允许通知，提醒还未生效。请请求权限或打开系统通知设置。"));
        showLine(s.alertHint, p.allowed && !p.alertEnabled,
                 QStringLiteral("请在系统通知设置中开启横幅或提醒，以便看到通知。"));
        showLine(s.soundHint, p.allowed && !p.soundEnabled,
                 QStringLiteral("系统声音尚未开启。需要声音时，请在系统通知设置中开启。"));
        s.count->setText(QStringLiteral("已登记 ") + QString::number(c.registeredCount()) + QStringLiteral(" 条提醒"));
        for (std::size_t i = 0; i < kReminderGroups.size(); ++i) {
            const ReminderGroup group = kReminderGroups[i];
            // A group without an entry has nothing registered and is shown as 0. A switched-off
            // group shows that it is off, whatever the count says.
            const auto counted = c.registeredByGroup().find(group);
            const int count = counted == c.registeredByGroup().end() ? 0 : counted->second;
            s.groups[i]->setText(label(group) + QStringLiteral("：") +
                                 (settings.enabled(group)
                                      ? QStringLiteral("已登记 ") + QString::number(count) + QStringLiteral(" 条")
                                      : QStringLiteral("提醒已关闭")));
            const auto next = c.nextByGroup().find(group);
            // The end iterator is tested twice because the text is built before showLine() looks
            // at its visible argument; the second test keeps next->second from being read when
            // there is no entry.
            showLine(s.next[i], next != c.nextByGroup().end(),
                     next == c.nextByGroup().end() ? QString()
                                                   : QStringLiteral("下一条：") + localTime(next->second.fireAt()) +
                                                         QStringLiteral(" · ") + next->second.title());
        }
        showLine(s.coverage, c.coverageUntil().has_value(),
                 c.coverageUntil()
                     ? QStringLiteral("覆盖至 ") + localTime(*c.coverageUntil()) + QStringLiteral("（本机时区）")
                     : QString());
        showLine(s.capacity, c.queueCapacityLimited(),
                 QStringLiteral("本机系统本次仅保留 ") + QString::number(c.capacity()) +
                     QStringLiteral(" 条待发提醒，已优先安排最近的提醒。后续提醒需要应用保持运行才能及时补充；同一时刻"
                                    "超出容量的提醒可能"
                                    "无法送达。关闭应用或手机进入后台后，请在覆盖结束前重新打开。可点击“重新检查并更新”"
                                    "再次核对系统容量。"));
        showLine(s.remaining, c.remainingCount() > 0,
                 QStringLiteral("还有 ") + QString::number(c.remainingCount()) +
                     QStringLiteral(" 条需在应用打开时补充。每次最多登记最近的 ") + QString::number(c.capacity()) +
                     QStringLiteral(" 条，并核对系统实际保存的结果。"));
        const auto tasks = c.registeredByGroup().find(ReminderGroup::task);
        // Both a missing entry and an entry of 0 mean that no task reminder is registered. The
        // hint needs the task switch to be on in the controller's settings, so an unsaved tick in
        // the form does not bring it up.
        showLine(s.taskEmpty, settings.taskEnabled() && (tasks == c.registeredByGroup().end() || tasks->second == 0),
                 QStringLiteral("任务暂无已登记的未来提醒。请核对开始／截止时间及提前分钟；提醒时刻已经过去的不会补发，"
                                "超出本次覆盖范围的需等待补充。"));
        QStringList unready;
        for (ReminderGroup group : c.unreadyGroups())
            unready.append(label(group));
        showLine(s.unready, !unready.isEmpty(),
                 unready.join(QStringLiteral("、")) +
                     QStringLiteral("数据尚未完整读取，已登记的提醒会保留。请在数据读取恢复后重试。"));
        showLine(s.checked, c.lastCheckedAt().has_value(),
                 c.lastCheckedAt() ? QStringLiteral("上次检查：") + localTime(*c.lastCheckedAt()) : QString());
    }
    // These buttons depend on isBusy alone and not on loaded, so a failed first load can be
    // repeated from here.
    for (QPushButton* b : {s.request, s.openSettings, s.test, s.refresh, s.reload, s.retry})
        b->setEnabled(!isBusy);
    // An error recorded by this page takes precedence over the controller's message. After a
    // refused minute value the user sees that error first, and the controller's message returns
    // once error_ is cleared.
    const std::optional<QString> failure = error_ ? error_ : c.message();
    s.errorRow->setVisible(failure.has_value());
    if (failure)
        s.error->setText(*failure);
    showLine(s.notice, notice_.has_value(), notice_.value_or(QString()));
}

// Validates the form, sends it to the controller as one settings object and takes the stored
// result back. A failed save leaves edited_ set, so the input survives and can be saved again.
QCoro::Task<> ReminderSettingsScreen::save()
{
    if (!controller_ || busy())
        co_return;
    std::array<qint64, 3> minutes{};
    // Every field must be valid, even that of a group that is switched off. With "10", "abc" and
    // "30" the loop stops at the second field, shows the error and returns before anything is sent
    // or working_ is set.
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        const std::optional<qint64> value = minutesOf(groups_[i].minutes->text());
        if (!value) {
            error_ = kBadMinutes;
            notice_.reset();
            rebuild();
            co_return;
        }
        minutes[i] = *value;
    }
    // The leads and the switches are passed by position, so the order of kReminderGroups must
    // match the order of these parameters. The revision is that of the settings the form was last
    // filled from, which can be older than the controller's if a change arrived while the user was
    // editing.
    const ReminderSettings settings(baseline_.revision(), minutes[0], minutes[1], minutes[2],
                                    groups_[0].enabled->isChecked(), groups_[1].enabled->isChecked(),
                                    groups_[2].enabled->isChecked());
    // The page can be destroyed during the await. After it, self has to be tested before any
    // member is touched, and the local controller pointer is used so that the controller's own
    // lifetime is tracked separately.
    QPointer<ReminderSettingsScreen> self(this);
    QPointer<ReminderController> controller = controller_;
    error_.reset();
    notice_.reset();
    setWorking(true);
    auto saving = controller->saveSettings(settings);
    const bool saved = co_await saving;
    if (!self)
        co_return;
    if (saved) {
        // edited_ was still set during the save, so changed() left baseline_ alone. Taking the
        // settings now brings in the current revision, which the next save will send.
        edited_ = false;
        takeSettings();
        notice_ = QStringLiteral("设置已保存。");
    } else {
        error_ = controller && controller->message() ? *controller->message()
                                                     : QStringLiteral("保存设置失败，输入已保留，请重试。");
    }
    setWorking(false);
}

// Replaces the form with the stored settings. The user is asked first if there are unsaved edits;
// without any, loading starts at once.
QCoro::Task<> ReminderSettingsScreen::reloadSaved()
{
    if (!controller_ || busy())
        co_return;
    QPointer<ReminderSettingsScreen> self(this);
    if (edited_) {
        ConfirmDialog::Request request;
        request.title = QStringLiteral("放弃未保存的修改？");
        request.text = QStringLiteral("重新载入已保存的提醒设置，会替换当前输入。");
        request.noText = QStringLiteral("继续编辑");
        request.yesText = QStringLiteral("重新载入");
        auto asking = ConfirmDialog::ask(this, request);
        const bool reload = co_await asking;
        // self is tested first because the page may have gone while the question was open, and the
        // controller is tested again because it may have gone as well. Declining leaves the input
        // and messages untouched.
        if (!self || !reload || !self->controller_)
            co_return;
    }
    QPointer<ReminderController> controller = controller_;
    error_.reset();
    notice_.reset();
    setWorking(true);
    auto loading = controller->load();
    co_await loading;
    if (!self)
        co_return;
    // The input is discarded only after a load that left no message. Otherwise the edits stay, and
    // the rebuild shows the controller's message because error_ is empty.
    if (controller && controller->loaded() && !controller->message()) {
        edited_ = false;
        takeSettings();
        notice_ = QStringLiteral("已重新载入保存的设置。");
    }
    setWorking(false);
}

QCoro::Task<> ReminderSettingsScreen::refreshStatus()
{
    if (!controller_ || busy())
        co_return;
    QPointer<ReminderSettingsScreen> self(this);
    QPointer<ReminderController> controller = controller_;
    error_.reset();
    notice_.reset();
    setWorking(true);
    // Settings that were never loaded have to be loaded first; a refresh is chosen only when they
    // are there already.
    auto checking = controller->loaded() ? controller->refresh(true) : controller->load();
    co_await checking;
    if (!self)
        co_return;
    // On failure nothing is recorded here: error_ was cleared above, so rebuildStatus() falls back
    // to the controller's message.
    if (controller && !controller->message())
        notice_ = QStringLiteral("已重新检查并更新本机提醒。");
    setWorking(false);
}

// Shared path of the permission, system settings and test buttons, which differ in the controller
// method and the success text. The text is taken by value because the coroutine outlives the click
// handler that passed it.
QCoro::Task<> ReminderSettingsScreen::action(Action operation, QString successText)
{
    if (!controller_ || busy())
        co_return;
    QPointer<ReminderSettingsScreen> self(this);
    QPointer<ReminderController> controller = controller_;
    error_.reset();
    notice_.reset();
    setWorking(true);
    auto running = (controller.data()->*operation)();
    const bool achieved = co_await running;
    if (!self)
        co_return;
    // A false result turns into the controller's message if it has one, otherwise into a general
    // hint, so a failed action does not end without a word.
    if (achieved)
        notice_ = successText;
    else
        error_ = controller && controller->message() ? *controller->message()
                                                     : QStringLiteral("操作尚未完成，请检查系统通知设置后重试。");
    setWorking(false);
}

} // namespace velorin
