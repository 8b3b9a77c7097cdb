/*
 * Shows the weekly rules as a filtered, sorted list of cards and passes each action on a rule to
 * the rule editor or the preview page. Data comes from three controllers: their change signals,
 * the search field and the checkbox all lead to rebuild(), which derives the view again and
 * refills cards keyed by rule id. A card's buttons act on the rule that its last update() stored,
 * so a card has to be filled before it is used. Editor, preview and refresh run as detached
 * coroutines that hold the page by QPointer and return early when the page or a controller is
 * gone.
 */
#include "ui/personal/personal_rules_screen.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "platform/detached.h"
#include "platform/text.h"
#include "ui/personal/personal_rule_editor.h"
#include "ui/personal/personal_rule_preview.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/search_field.h"
#include "ui/widgets/selectable_label.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

using personal::setEnabledIfChanged;
using personal::textButton;

// Builds the widgets once with empty texts. The stored rule stays unset until update() runs, and
// rule() dereferences it unchecked, so the page calls update() in the same pass that creates the
// card.
PersonalRuleCard::PersonalRuleCard(const QString& id, QWidget* parent) : Card(parent)
{
    setObjectName(QStringLiteral("personal-rule-") + id);
    QVBoxLayout* column = contentLayout();
    column->setSpacing(4);
    title_ = personal::textLabel(QString(), this, theme::TextRole::Subtitle);
    column->addWidget(title_);
    summary_ = personal::textLabel(QString(), this, theme::TextRole::Body, QStringLiteral("personal-rule-summary-") + id);
    column->addWidget(summary_);
    range_ = personal::textLabel(QString(), this, theme::TextRole::Hint);
    column->addWidget(range_);
    notes_ = personal::textLabel(QString(), this);
    column->addWidget(notes_);
    key_ = new SelectableLabel(QString(), this);
    key_->setObjectName(QStringLiteral("personal-rule-key-") + id);
    theme::setTextRole(key_, theme::TextRole::Hint);
    column->addWidget(key_);
    copy_ = textButton(QStringLiteral("复制规则编号"), QStringLiteral("personal-rule-copy-") + id, this);
    copy_->setIcon(icons::icon(QStringLiteral("content_copy"), theme::kPrimary));
    copy_->setIconSize(QSize(16, 16));
    column->addWidget(copy_, 0, Qt::AlignLeft);
    retained_ = personal::textLabel(QString(), this, theme::TextRole::Hint, QStringLiteral("personal-rule-retained-") + id);
    column->addWidget(retained_);

    // Four actions wrap on a narrow window.
    auto* buttons = new QWidget(this);
    auto* flow = new FlowLayout(4, 4, buttons);
    flow->setContentsMargins(0, 0, 0, 0);
    edit_ = textButton(QStringLiteral("编辑规则"), QStringLiteral("personal-rule-edit-") + id, buttons);
    check_ = textButton(QStringLiteral("核对并生成"), QStringLiteral("personal-rule-check-") + id, buttons);
    toggle_ = textButton(QStringLiteral("停用规则"), QStringLiteral("personal-rule-toggle-") + id, buttons);
    delete_ = textButton(QStringLiteral("删除规则"), QStringLiteral("personal-rule-delete-") + id, buttons);
    for (QPushButton* button : {edit_, check_, toggle_, delete_})
        flow->addWidget(button);
    column->addWidget(buttons);

    // The card only relays clicks as signals. What each one means is decided in
    // PersonalRulesScreen::makeCard().
    connect(copy_, &QPushButton::clicked, this, &PersonalRuleCard::copyRequested);
    connect(edit_, &QPushButton::clicked, this, &PersonalRuleCard::editRequested);
    connect(check_, &QPushButton::clicked, this, &PersonalRuleCard::checkRequested);
    connect(toggle_, &QPushButton::clicked, this, &PersonalRuleCard::toggleRequested);
    connect(delete_, &QPushButton::clicked, this, &PersonalRuleCard::deleteRequested);
}

// Refills the card in place, so it can run on every rebuild. The key and toggle texts are compared
// first, which leaves those widgets untouched when nothing changed.
void PersonalRuleCard::update(const PersonalScheduleRule& rule, qint64 retained, bool actionsEnabled)
{
    rule_ = rule;
    personal::showText(title_, rule.title());
    setAccessibleName(rule.title());
    // An enabled rule from 22:00 to 01:00 with an end day offset of 1 reads "已启用 · 每", the weekday
    // name, then " · 22:00–次日 01:00". With another offset the next-day mark is left out.
    personal::showText(summary_, (rule.enabled() ? QStringLiteral("已启用") : QStringLiteral("已停用"))
                                     + QStringLiteral(" · 每") + personal::weekdayName(rule.weekday())
                                     + QStringLiteral(" · ") + rule.startTime() + QStringLiteral("–")
                                     + (rule.endDayOffset() == 1 ? QStringLiteral("次日 ") : QString()) + rule.endTime());
    personal::showText(range_, rule.validFrom() + QStringLiteral(" → ") + rule.validUntil() + QStringLiteral(" · ")
                                   + rule.timezone());
    personal::showText(notes_, rule.notes());
    const QString key = QStringLiteral("rule_key：") + rule.ruleKey();
    if (key_->text() != key)
        key_->setText(key);
    personal::showText(retained_, QStringLiteral("已保留 ") + QString::number(retained)
                                      + QStringLiteral(" 次安排（含已取消）"));
    // The label names what a click will do, not the present state: an enabled rule offers "停用规则".
    // The accessible name is set along with it so that the two stay the same.
    const QString toggle = rule.enabled() ? QStringLiteral("停用规则") : QStringLiteral("启用规则");
    if (toggle_->text() != toggle) {
        toggle_->setText(toggle);
        toggle_->setAccessibleName(toggle);
    }
    // The copy button is left out on purpose of this list: copying the key needs no controller, so
    // it stays usable while data is loading or busy.
    for (QPushButton* button : {edit_, check_, toggle_, delete_})
        setEnabledIfChanged(button, actionsEnabled);
}

// The controllers arrive as references but are kept as QPointers, so later code has to check them.
// The widgets must exist before the signals are connected and the first rebuild() runs, because
// rebuild() uses them without null checks.
PersonalRulesScreen::PersonalRulesScreen(PersonalScheduleController& personal, AcademicController& academic,
                                         TaskController& tasks, QString timeZone, PersonalEnvironment environment,
                                         QWidget* parent)
    : PageScaffold(QStringLiteral("周期规则"), parent), personal_(&personal), academic_(&academic), tasks_(&tasks),
      timeZone_(std::move(timeZone)), environment_(environment)
{
    setObjectName(QStringLiteral("personal-rules-screen"));
    if (environment_.timers)
        setTimerSource(*environment_.timers);
    buildContent();
    // Loaded, busy and message states are merged from all three controllers, so a change in one of
    // them is enough to make the page out of date.
    connect(&personal, &PersonalScheduleController::changed, this, &PersonalRulesScreen::rebuild);
    connect(&academic, &AcademicController::changed, this, &PersonalRulesScreen::rebuild);
    connect(&tasks, &TaskController::changed, this, &PersonalRulesScreen::rebuild);
    rebuild();
}

// Creates the widgets once, from top to bottom. Texts, visibility and enabled states that depend
// on data are left to rebuild().
void PersonalRulesScreen::buildContent()
{
    refresh_ = new IconButton(QStringLiteral("refresh"), QStringLiteral("刷新周期规则"), this);
    refresh_->setObjectName(QStringLiteral("personal-rules-refresh"));
    connect(refresh_, &QToolButton::clicked, this, &PersonalRulesScreen::refresh);
    addTitleAction(refresh_);

    QWidget* host = column();
    addWidget(personal::textLabel(
        QStringLiteral("按每周星期和日期范围生成个人安排。每次新增、修改、启用、停用或删除，都先预览影响，再确认保存。"), host,
        theme::TextRole::Hint));
    new_ = new QPushButton(icons::icon(QStringLiteral("add"), theme::kOnPrimary), QStringLiteral("新增周期规则"), host);
    new_->setObjectName(QStringLiteral("personal-rule-new"));
    new_->setAutoDefault(false);
    theme::setButtonKind(new_, theme::ButtonKind::Filled);
    // An empty optional stands for a new rule; the edit action of a card passes the existing one.
    connect(new_, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    addWidget(new_, 0, Qt::AlignLeft);

    search_ = new SearchField(host);
    search_->setObjectName(QStringLiteral("personal-rule-search"));
    search_->setHint(QStringLiteral("搜索规则名称、备注或编号"));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        searchText_ = text;
        rebuild();
    });
    addWidget(search_);
    showDisabledBox_ = new QCheckBox(QStringLiteral("显示已停用规则"), host);
    showDisabledBox_->setObjectName(QStringLiteral("personal-show-disabled"));
    // The box is checked before its signal is connected. The other way round, toggled would call
    // rebuild() while the progress bar and the widgets below are still null. The state matches the
    // initial value of showDisabled_.
    showDisabledBox_->setChecked(true);
    connect(showDisabledBox_, &QCheckBox::toggled, this, [this](bool on) {
        showDisabled_ = on;
        rebuild();
    });
    addWidget(showDisabledBox_);

    progress_ = new QProgressBar(host);
    progress_->setObjectName(QStringLiteral("personal-rules-progress"));
    // An equal minimum and maximum of 0 makes Qt show a busy indicator without a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(4);
    addWidget(progress_);
    message_ = personal::textLabel(QString(), host, theme::TextRole::Error, QStringLiteral("personal-rules-message"));
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addWidget(message_);
    reload_ = textButton(QStringLiteral("重新读取"), QStringLiteral("personal-rules-reload"), host);
    connect(reload_, &QPushButton::clicked, this, &PersonalRulesScreen::refresh);
    addWidget(reload_, 0, Qt::AlignLeft);

    heading_ = personal::textLabel(QString(), host, theme::TextRole::Subtitle, QStringLiteral("personal-rules-heading"));
    addWidget(heading_);
    empty_ = personal::textLabel(QStringLiteral("暂无符合条件的规则。可先安排每周一次的活动。"), host,
                                 theme::TextRole::Hint, QStringLiteral("personal-rules-empty"));
    addWidget(empty_);
    list_ = new QWidget(host);
    list_->setObjectName(QStringLiteral("personal-rule-list"));
    auto* listLayout = new QVBoxLayout(list_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(12);
    // The cards are placed through this layout, so it has to be set before the first rebuild().
    cards_.setLayout(listLayout);
    addWidget(list_);
    QLabel* footnote = personal::textLabel(
        QStringLiteral("规则保存时会一起更新安排，一般无需再点“核对并生成”。此按钮用于按当前规则核对或补齐，保留单次修改与取消/删除记录。"
                       "已删除规则暂不提供恢复入口，原安排仍保留在个人安排中。"),
        host, theme::TextRole::Hint);
    footnote->setContentsMargins(0, 12, 0, 0);
    addWidget(footnote);
}

// The lambdas read card->rule() at the time of the click, so a reused card acts on the values of
// its latest update(), not on those it was created with.
PersonalRuleCard* PersonalRulesScreen::makeCard(const QString& id)
{
    auto* card = new PersonalRuleCard(id, list_);
    connect(card, &PersonalRuleCard::copyRequested, this, [this, card] { copyKey(card->rule()); });
    connect(card, &PersonalRuleCard::editRequested, this, [this, card] { openEditor(card->rule()); });
    connect(card, &PersonalRuleCard::checkRequested, this, [this, card] { preview(card->rule()); });
    connect(card, &PersonalRuleCard::toggleRequested, this,
            [this, card] { preview(card->rule(), false, !card->rule().enabled()); });
    connect(card, &PersonalRuleCard::deleteRequested, this, [this, card] { preview(card->rule(), true); });
    return card;
}

// Derives everything shown from the controllers and the two filters, so it may be called at any
// moment after construction. If a controller is gone, the page keeps its last content.
void PersonalRulesScreen::rebuild()
{
    if (!personal_ || !academic_ || !tasks_)
        return;
    const bool allLoaded = personal_->loaded() && academic_->loaded() && tasks_->loaded();
    const bool anyBusy = personal_->busy() || academic_->busy() || tasks_->busy();
    // Only one message is shown: the first controller that has one wins, in the order personal,
    // academic, tasks.
    const std::optional<QString> shown = personal_->message() ? personal_->message()
                                         : academic_->message() ? academic_->message()
                                                                : tasks_->message();
    // Rule actions need all three data sets loaded and idle. Refresh and reload need only the idle
    // part, so a load that failed can be started again.
    const bool actions = allLoaded && !anyBusy;
    setEnabledIfChanged(refresh_, !anyBusy);
    setEnabledIfChanged(new_, actions);
    progress_->setVisible(anyBusy);
    const bool hasMessage = shown && !shown->isEmpty();
    personal::showText(message_, hasMessage ? *shown : QString());
    reload_->setVisible(hasMessage);
    setEnabledIfChanged(reload_, !anyBusy);

    const QString search = trimText(searchText_).toLower();
    QList<PersonalScheduleRule> listed;
    for (const PersonalScheduleRule& rule : personal_->rules()) {
        if (!showDisabled_ && !rule.enabled())
            continue;
        // Title, notes and key are searched as one lower-case text. With the title "Swim" and the
        // notes "Pool 2", the search " swim POOL " is trimmed to "swim pool" and matches across
        // the joining space. An empty search keeps the rule.
        const QString text = (rule.title() + QLatin1Char(' ') + rule.notes() + QLatin1Char(' ') + rule.ruleKey()).toLower();
        if (!search.isEmpty() && !text.contains(search))
            continue;
        listed.append(rule);
    }
    // Orders by weekday, then by start time as text, which equals clock order for zero-padded
    // times: "09:30" comes before "10:00". The stable sort keeps the controller's order for ties,
    // so equal rules do not swap places between rebuilds.
    std::stable_sort(listed.begin(), listed.end(), [](const PersonalScheduleRule& a, const PersonalScheduleRule& b) {
        if (a.weekday() != b.weekday())
            return a.weekday() < b.weekday();
        return a.startTime() < b.startTime();
    });
    personal::showText(heading_, QStringLiteral("规则（") + QString::number(listed.size()) + QStringLiteral("）"));
    empty_->setVisible(listed.isEmpty());

    // Counts the schedules of each rule in one pass. Status is not looked at, so cancelled ones
    // count as the label says; schedules without a rule are skipped, and a rule without schedules
    // gets 0.
    QHash<QString, qint64> retained;
    for (const PersonalSchedule& schedule : personal_->schedules()) {
        if (schedule.ruleId())
            ++retained[*schedule.ruleId()];
    }
    // Cards are placed in sorted order by rule id, with makeCard() as the factory for a missing
    // one. finish() closes the pass and belongs after the last place().
    for (const PersonalScheduleRule& rule : listed) {
        PersonalRuleCard* card = cards_.place(rule.id(), [&] { return makeCard(rule.id()); });
        card->update(rule, retained.value(rule.id()), actions);
    }
    cards_.finish();
}

void PersonalRulesScreen::copyKey(const PersonalScheduleRule& rule)
{
    QGuiApplication::clipboard()->setText(rule.ruleKey());
    // The copy takes place either way; only the notice depends on the page being visible.
    if (isVisible())
        showSnack(kCopied);
}

void PersonalRulesScreen::refresh()
{
    startDetached(runRefresh(QPointer<PersonalRulesScreen>(this)), "Personal rules refresh");
}

// Both tasks are started before the first co_await, so the academic and task loads overlap instead
// of running one after the other. Nothing touches the page after that point, so it may be
// destroyed while they run.
QCoro::Task<> PersonalRulesScreen::runRefresh(QPointer<PersonalRulesScreen> self)
{
    if (!self || !self->personal_ || !self->academic_ || !self->tasks_)
        co_return;
    self->personal_->load();
    auto academic = self->academic_->load();
    auto tasks = self->tasks_->load();
    co_await academic;
    co_await tasks;
}

void PersonalRulesScreen::openEditor(std::optional<PersonalScheduleRule> rule)
{
    startDetached(runEditor(QPointer<PersonalRulesScreen>(this), std::move(rule)), "Personal rule editor");
}

// Static, with its arguments by value, so the coroutine does not depend on the page staying alive.
// The editor's result is dropped: the list follows the controllers' change signals.
QCoro::Task<> PersonalRulesScreen::runEditor(QPointer<PersonalRulesScreen> self, std::optional<PersonalScheduleRule> rule)
{
    if (!self || !self->personal_ || !self->academic_ || !self->tasks_)
        co_return;
    auto editing = PersonalRuleEditor::edit(self, *self->personal_, *self->academic_, *self->tasks_, std::move(rule),
                                            self->timeZone_, self->environment_);
    co_await editing;
}

void PersonalRulesScreen::preview(const PersonalScheduleRule& rule, bool deleteRule, std::optional<bool> enabled)
{
    if (!personal_)
        return;
    std::optional<PersonalScheduleRule> candidate = rule;
    // The optional is tested for presence, not for its value: disabling passes false and still
    // enters here. A plain check has neither flag and previews the rule as it stands.
    if (deleteRule || enabled) {
        // A stale rule opens nothing; the controller's message shows through the rebuild.
        candidate = personal_->prepareRuleState(rule, deleteRule, enabled);
        if (!candidate)
            return;
    }
    startDetached(runPreview(QPointer<PersonalRulesScreen>(this), *candidate), "Personal rule preview");
}

QCoro::Task<> PersonalRulesScreen::runPreview(QPointer<PersonalRulesScreen> self, PersonalScheduleRule rule)
{
    if (!self || !self->personal_ || !self->academic_ || !self->tasks_)
        co_return;
    // The stack is looked up before the page is created, because the page has no parent and would
    // be left without an owner if there were no stack to push it on.
    PageStack* stack = PageStack::of(self);
    if (!stack)
        co_return;
    auto* page = new PersonalRulePreview(*self->personal_, *self->academic_, *self->tasks_, rule, self->environment_);
    // The page shows the outcome through the controllers.
    auto showing = stack->pushForResult(page);
    co_await showing;
}

} // namespace velorin
