/*
 * Shows the personal schedules as a searchable list of cards, and starts editing, cancelling,
 * restoring, deleting, importing and rule management from there. Controller signals, a timer, the
 * filters and the page's own actions all lead to rebuild(), which derives the whole visible state
 * from the controllers and passes the filtered list to updateCards(). Actions that wait for a
 * dialog or a load are static coroutines holding a QPointer to the page, and they test it again
 * before touching the page after a wait. Cancelling, restoring and deleting share the working_
 * flag, so only one of them runs at a time.
 */
#include "ui/personal/personal_schedules_screen.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "models/common/timings.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/text.h"
#include "platform/timer_source.h"
#include "ui/personal/personal_rules_screen.h"
#include "ui/personal/personal_schedule_import_screen.h"
#include "ui/personal/personal_schedule_editor.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/search_field.h"
#include "ui/widgets/selectable_label.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

using personal::setEnabledIfChanged;
using personal::textButton;

// Creates the widgets with empty texts; update() must run before the card shows anything useful.
// The id is baked into the object names here, so a card belongs to one schedule id for its whole
// life.
PersonalScheduleCard::PersonalScheduleCard(const QString& id, QWidget* parent) : Card(parent)
{
    setObjectName(QStringLiteral("personal-schedule-") + id);
    QVBoxLayout* column = contentLayout();
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    title_ = personal::textLabel(QString(), this, theme::TextRole::Subtitle);
    top->addWidget(title_, 1);
    state_ = personal::textLabel(QString(), this, theme::TextRole::Hint,
                                 QStringLiteral("personal-state-") + id);
    // The title takes all the stretch, so the state label is kept on one line instead of being
    // squeezed into several.
    state_->setWordWrap(false);
    top->addWidget(state_, 0, Qt::AlignTop);
    column->addLayout(top);
    time_ = personal::textLabel(QString(), this);
    column->addWidget(time_);
    zone_ = personal::textLabel(QString(), this, theme::TextRole::Hint);
    column->addWidget(zone_);
    origin_ = personal::textLabel(QString(), this, theme::TextRole::Caption, QStringLiteral("personal-origin-") + id);
    column->addWidget(origin_);
    notes_ = new SelectableLabel(QString(), this);
    column->addWidget(notes_);

    // The actions go onto more lines when a large desktop font leaves no room for one.
    auto* buttons = new FlowLayout(4, 4);
    edit_ = textButton(QStringLiteral("编辑安排"), QStringLiteral("personal-edit-") + id, this);
    status_ = textButton(QStringLiteral("取消安排"), QStringLiteral("personal-status-") + id, this);
    delete_ = textButton(QStringLiteral("删除安排"), QStringLiteral("personal-delete-") + id, this);
    buttons->addWidget(edit_);
    buttons->addWidget(status_);
    buttons->addWidget(delete_);
    column->addLayout(buttons);
    // The card changes no data itself. It only emits a request, and the page decides whether and
    // how to act on it.
    connect(edit_, &QPushButton::clicked, this, &PersonalScheduleCard::editRequested);
    connect(status_, &QPushButton::clicked, this, &PersonalScheduleCard::statusRequested);
    connect(delete_, &QPushButton::clicked, this, &PersonalScheduleCard::deleteRequested);
}

// Writes the schedule and its permissions into the existing widgets. It runs on every rebuild,
// including those from the timer, so texts that have not changed are left alone.
void PersonalScheduleCard::update(const PersonalSchedule& schedule, qint64 now, const State& state)
{
    // The copy is kept because the click handlers made in makeCard() read it back through
    // schedule().
    schedule_ = schedule;
    personal::showText(title_, schedule.title());
    setAccessibleName(schedule.title());
    QString label = QStringLiteral("已取消");
    if (schedule.active()) {
        // The start is inclusive and the end exclusive. With start 1000 and end 2000, now = 999 is
        // not started, 1000 is in progress and 2000 is over. A cancelled schedule ignores the
        // clock and keeps the label set above.
        label = now < schedule.start() ? QStringLiteral("未开始")
                : now < schedule.end() ? QStringLiteral("正在进行")
                                       : QStringLiteral("已结束");
    }
    personal::showText(state_, label);
    const QString zone = schedule.timezone();
    personal::showText(time_, personal::formatInstant(schedule.start(), zone) + QStringLiteral(" → ")
                                  + personal::formatInstant(schedule.end(), zone));
    personal::showText(zone_, QStringLiteral("时区：") + zone);
    QString origin;
    // For a schedule that is not an occurrence the origin text stays empty, and a missing rule is
    // not mentioned either.
    if (schedule.isOccurrence()) {
        origin = QStringLiteral("周期安排 · 来源日期 ") + schedule.originDate().value_or(QString());
        if (!schedule.overridePatch().isEmpty())
            origin += QStringLiteral(" · 有单次设置");
        if (state.ruleMissing)
            origin += QStringLiteral(" · 来源规则已删除");
    }
    personal::showText(origin_, origin);
    if (notes_->text() != schedule.notes())
        notes_->setText(schedule.notes());
    notes_->setVisible(!schedule.notes().isEmpty());
    const QString statusText = schedule.active() ? QStringLiteral("取消安排") : QStringLiteral("恢复安排");
    if (status_->text() != statusText)
        status_->setText(statusText);
    // Editing and changing the status need the stricter canChange, while deleting needs only
    // canDelete, so the delete button can be enabled while the other two are not.
    setEnabledIfChanged(edit_, state.canChange);
    setEnabledIfChanged(status_, state.canChange);
    setEnabledIfChanged(delete_, state.canDelete);
}

// The controllers are held as QPointers, so the page notices when one is destroyed. Nothing is
// loaded here: if the personal data has not been read yet, the user starts that with a button.
PersonalSchedulesScreen::PersonalSchedulesScreen(PersonalScheduleController& personal, AcademicController& academic,
                                                 TaskController& tasks, QString timeZone,
                                                 PersonalEnvironment environment, QWidget* parent)
    : PageScaffold(QStringLiteral("个人安排"), parent), personal_(&personal), academic_(&academic), tasks_(&tasks),
      timeZone_(std::move(timeZone)), environment_(environment)
{
    setObjectName(QStringLiteral("personal-schedules-screen"));
    if (environment_.timers)
        setTimerSource(*environment_.timers);
    // Must come before the connections and the rebuild() below, because rebuild() uses the widgets
    // without checking them for null.
    buildContent();

    connect(&personal, &PersonalScheduleController::changed, this, &PersonalSchedulesScreen::rebuild);
    connect(&academic, &AcademicController::changed, this, &PersonalSchedulesScreen::rebuild);
    connect(&tasks, &TaskController::changed, this, &PersonalSchedulesScreen::rebuild);
    // The state labels ("未开始", "正在进行", "已结束") follow the clock.
    refreshTimer_ = environment_.timersOrSystem().start(timings::kPageRefresh, true, [this] { rebuild(); });
    // Returning to the application refreshes the clock-based labels at once instead of leaving
    // them stale until the next timer tick.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            rebuild();
    });
    rebuild();
}

PersonalSchedulesScreen::~PersonalSchedulesScreen()
{
    // The timer callback captures this, so its handle is released before the other members are
    // destroyed.
    refreshTimer_.reset();
}

void PersonalSchedulesScreen::buildContent()
{
    refresh_ = new IconButton(QStringLiteral("refresh"), QStringLiteral("刷新个人安排"), this);
    refresh_->setObjectName(QStringLiteral("personal-refresh"));
    connect(refresh_, &QToolButton::clicked, this, &PersonalSchedulesScreen::refresh);
    addTitleAction(refresh_);

    QWidget* host = column();
    progress_ = new QProgressBar(host);
    progress_->setObjectName(QStringLiteral("personal-progress"));
    // Equal minimum and maximum make Qt draw a moving busy bar, as the loads report no percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(4);
    addWidget(progress_);
    addWidget(personal::textLabel(
        QStringLiteral("安排独立于学期，时间按各自时区显示。已结束的安排保留在这里；在日/周视图中打开“显示个人安排”可叠加查看。"),
        host, theme::TextRole::Hint));

    // The three buttons wrap onto a second line in a narrow window.
    auto* actions = new QWidget(host);
    auto* row = new FlowLayout(8, 8, actions);
    import_ = new QPushButton(icons::icon(QStringLiteral("upload"), theme::kPrimary), QStringLiteral("导入个人安排"),
                              actions);
    import_->setObjectName(QStringLiteral("personal-import"));
    import_->setAutoDefault(false);
    theme::setButtonKind(import_, theme::ButtonKind::Outlined);
    new_ = new QPushButton(icons::icon(QStringLiteral("add"), theme::kOnPrimary), QStringLiteral("新增安排"), actions);
    new_->setObjectName(QStringLiteral("personal-new"));
    new_->setAutoDefault(false);
    theme::setButtonKind(new_, theme::ButtonKind::Filled);
    rules_ = new QPushButton(icons::icon(QStringLiteral("repeat"), theme::kPrimary), QStringLiteral("周期规则"), actions);
    rules_->setObjectName(QStringLiteral("personal-rules-manager"));
    rules_->setAutoDefault(false);
    theme::setButtonKind(rules_, theme::ButtonKind::Outlined);
    row->addWidget(import_);
    row->addWidget(new_);
    row->addWidget(rules_);
    addWidget(actions);
    connect(new_, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    connect(rules_, &QPushButton::clicked, this, &PersonalSchedulesScreen::openRules);
    connect(import_, &QPushButton::clicked, this, &PersonalSchedulesScreen::openImport);

    search_ = new SearchField(host);
    search_->setObjectName(QStringLiteral("personal-search"));
    search_->setHint(QStringLiteral("搜索安排名称或备注"));
    // The raw text is stored; trimming and lower-casing happen in rebuild(), so the field keeps
    // exactly what the user typed.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        searchText_ = text;
        rebuild();
    });
    addWidget(search_);
    showCancelledBox_ = new QCheckBox(QStringLiteral("显示已取消安排"), host);
    showCancelledBox_->setObjectName(QStringLiteral("personal-show-cancelled"));
    connect(showCancelledBox_, &QCheckBox::toggled, this, [this](bool on) {
        showCancelled_ = on;
        rebuild();
    });
    addWidget(showCancelledBox_);

    messageLabel_ = personal::textLabel(QString(), host, theme::TextRole::Error, QStringLiteral("personal-message"));
    messageLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addWidget(messageLabel_);
    reload_ = textButton(QStringLiteral("重新读取"), QStringLiteral("personal-reload"), host);
    reload_->setIcon(icons::icon(QStringLiteral("refresh"), theme::kPrimary));
    // This button and the load button below run the same refresh(). They differ only in when
    // rebuild() shows them.
    connect(reload_, &QPushButton::clicked, this, &PersonalSchedulesScreen::refresh);
    addWidget(reload_, 0, Qt::AlignLeft);
    load_ = textButton(QStringLiteral("读取个人安排"), QStringLiteral("personal-load"), host);
    connect(load_, &QPushButton::clicked, this, &PersonalSchedulesScreen::refresh);
    addWidget(load_, 0, Qt::AlignLeft);

    heading_ = personal::textLabel(QString(), host, theme::TextRole::Subtitle, QStringLiteral("personal-heading"));
    addWidget(heading_);
    empty_ = personal::textLabel(QString(), host, theme::TextRole::Hint, QStringLiteral("personal-empty"));
    addWidget(empty_);
    list_ = new QWidget(host);
    list_->setObjectName(QStringLiteral("personal-schedule-list"));
    auto* listLayout = new QVBoxLayout(list_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(12);
    // Cards are placed into this layout, so it has to be set before the first updateCards() call.
    cards_.setLayout(listLayout);
    addWidget(list_);
}

// Recomputes everything the page shows from the controllers and the page's own flags. It starts no
// load and changes no schedule, so any signal may call it repeatedly. It does nothing once a
// controller is gone.
void PersonalSchedulesScreen::rebuild()
{
    if (!personal_ || !academic_ || !tasks_)
        return;
    const qint64 now = environment_.clockOrSystem().now();
    // Two levels of busy are kept apart: blocked covers the personal controller and an open
    // confirmation, anyBusy covers all three controllers. While only tasks are loading, blocked is
    // false and anyBusy is true, so deleting stays possible but editing does not.
    const bool blocked = personal_->busy() || working_;
    const bool anyBusy = personal_->busy() || academic_->busy() || tasks_->busy();
    const bool allLoaded = personal_->loaded() && academic_->loaded() && tasks_->loaded();
    // The first message that is set wins, with the page's own ahead of the controllers'. The
    // page's message therefore hides theirs until it is reset.
    const std::optional<QString> shown = message_           ? message_
                                         : personal_->message() ? personal_->message()
                                         : academic_->message() ? academic_->message()
                                                                : tasks_->message();
    // Changes also need all three controllers loaded, because the editor and the restore check are
    // given the academic and task controllers as well.
    const bool canChange = !blocked && !anyBusy && allLoaded;

    setEnabledIfChanged(refresh_, !blocked && !anyBusy);
    progress_->setVisible(anyBusy);
    setEnabledIfChanged(import_, canChange);
    setEnabledIfChanged(new_, canChange);
    setEnabledIfChanged(rules_, canChange);
    personal::showText(messageLabel_, shown.value_or(QString()));
    reload_->setVisible(shown.has_value() && !shown->isEmpty());
    setEnabledIfChanged(reload_, !blocked && !anyBusy);
    // Offered only before the first successful read, while idle and with no message. When there is
    // a message the reload button above is shown instead, so the two never appear together.
    load_->setVisible(!personal_->loaded() && !anyBusy && !(shown && !shown->isEmpty()));

    QList<PersonalSchedule> listed;
    const QList<PersonalSchedule> live = personal_->schedules();
    if (personal_->loaded()) {
        const QString search = trimText(searchText_).toLower();
        for (const PersonalSchedule& schedule : live) {
            if (!showCancelled_ && !schedule.active())
                continue;
            // Title and notes are searched as one string joined by a space. For title "Gym" and
            // notes "Bring shoes", the search "gym bring" matches and "gymbring" does not. An
            // empty search lets every entry through.
            const QString text = (schedule.title() + QLatin1Char(' ') + schedule.notes()).toLower();
            if (!search.isEmpty() && !text.contains(search))
                continue;
            listed.append(schedule);
        }
        // Equal start times fall back to the id, so the order of the cards does not depend on the
        // order in which the controller returns them.
        std::stable_sort(listed.begin(), listed.end(), [](const PersonalSchedule& a, const PersonalSchedule& b) {
            if (a.start() != b.start())
                return a.start() < b.start();
            return a.id() < b.id();
        });
    }
    heading_->setVisible(personal_->loaded());
    personal::showText(heading_, personal_->loaded()
                                     ? QStringLiteral("安排（") + QString::number(listed.size()) + QStringLiteral("）")
                                     : QString());
    QString emptyText;
    if (personal_->loaded() && listed.isEmpty()) {
        // The unfiltered list decides the wording. If only cancelled schedules exist and they are
        // hidden, the user is told that the filter matched nothing, not that there are no
        // schedules.
        emptyText = live.isEmpty() ? QStringLiteral("还没有个人安排。可以先记录一次运动、出行或聚会。")
                                   : QStringLiteral("没有符合筛选条件的安排。");
    }
    personal::showText(empty_, emptyText);
    updateCards(listed, now, blocked, canChange);
}

// Each handler reads card->schedule() at the moment of the click, so it acts on the data from the
// latest update() and not on what the card was created with.
PersonalScheduleCard* PersonalSchedulesScreen::makeCard(const QString& id)
{
    auto* card = new PersonalScheduleCard(id, list_);
    connect(card, &PersonalScheduleCard::editRequested, this, [this, card] { openEditor(card->schedule()); });
    connect(card, &PersonalScheduleCard::statusRequested, this, [this, card] {
        startDetached(runStatus(QPointer<PersonalSchedulesScreen>(this), card->schedule()), "Personal status");
    });
    connect(card, &PersonalScheduleCard::deleteRequested, this, [this, card] {
        startDetached(runDelete(QPointer<PersonalSchedulesScreen>(this), card->schedule()), "Personal delete");
    });
    return card;
}

// Walks the list in display order, placing and updating one card per schedule, and calls finish()
// once after the last one. The rule ids are gathered into a set first, so each card needs only one
// lookup.
void PersonalSchedulesScreen::updateCards(const QList<PersonalSchedule>& listed, qint64 now, bool blocked,
                                          bool canChange)
{
    QSet<QString> liveRules;
    for (const PersonalScheduleRule& rule : personal_->rules())
        liveRules.insert(rule.id());
    for (const PersonalSchedule& schedule : listed) {
        PersonalScheduleCard* card = cards_.place(schedule.id(), [&] { return makeCard(schedule.id()); });
        PersonalScheduleCard::State state;
        // A schedule without a rule id never counts as missing its rule; one with an id does as
        // soon as that id is no longer among the controller's rules.
        state.ruleMissing = schedule.ruleId() && !liveRules.contains(*schedule.ruleId());
        state.canChange = canChange;
        // Deleting depends neither on the other controllers being idle nor on their data being
        // loaded, unlike the two actions governed by canChange.
        state.canDelete = !blocked;
        card->update(schedule, now, state);
    }
    cards_.finish();
}

QStringList PersonalSchedulesScreen::listedIds() const { return cards_.keys(); }

void PersonalSchedulesScreen::refresh()
{
    startDetached(runRefresh(QPointer<PersonalSchedulesScreen>(this)), "Personal refresh");
}

// Static with a guarded pointer, because the page can be closed while the loads are still running.
// A plain this would then dangle.
QCoro::Task<> PersonalSchedulesScreen::runRefresh(QPointer<PersonalSchedulesScreen> self)
{
    if (!self || !self->personal_ || !self->academic_ || !self->tasks_)
        co_return;
    // An old page message would otherwise keep covering whatever the controllers report about this
    // load.
    self->message_.reset();
    // This call is not awaited; its effects reach the page through the controller's changed
    // signal.
    self->personal_->load();
    // All three start together; each controller reports its own failure.
    auto academic = self->academic_->load();
    // A QCoro task starts running when it is called, so both loads are under way before the first
    // co_await. Loads of 2 s and 3 s take about 3 s together; awaiting the first before starting
    // the second would take 5 s.
    auto tasks = self->tasks_->load();
    co_await academic;
    co_await tasks;
    if (self)
        self->rebuild();
}

// Without a schedule the editor opens for a new entry; with one it edits that entry.
void PersonalSchedulesScreen::openEditor(std::optional<PersonalSchedule> schedule)
{
    startDetached(runEditor(QPointer<PersonalSchedulesScreen>(this), std::move(schedule)), "Personal editor");
}

QCoro::Task<> PersonalSchedulesScreen::runEditor(QPointer<PersonalSchedulesScreen> self,
                                                 std::optional<PersonalSchedule> schedule)
{
    // The controllers are dereferenced into references below, so each must be checked here first.
    if (!self || !self->personal_ || !self->academic_ || !self->tasks_)
        co_return;
    // The list follows the controller; the answer is not needed.
    auto editing = PersonalScheduleEditor::edit(self, *self->personal_, *self->academic_, *self->tasks_,
                                                std::move(schedule), self->timeZone_, self->environment_);
    co_await editing;
}

// Does nothing when a controller is gone or the page is not inside a page stack. The new page
// receives the same controllers, zone and environment as this one.
void PersonalSchedulesScreen::openRules()
{
    if (!personal_ || !academic_ || !tasks_)
        return;
    PageStack* stack = PageStack::of(this);
    if (!stack)
        return;
    stack->push(new PersonalRulesScreen(*personal_, *academic_, *tasks_, timeZone_, environment_));
}

// Follows the same checks as openRules(). The file access object is built afresh for each import
// page.
void PersonalSchedulesScreen::openImport()
{
    if (!personal_ || !academic_ || !tasks_)
        return;
    PageStack* stack = PageStack::of(this);
    if (!stack)
        return;
    stack->push(new PersonalScheduleImportScreen(*personal_, *academic_, *tasks_, timeZone_,
                                                 PersonalScheduleImportFiles(AppFileExport()), environment_));
}

// The schedule is taken by value so that it lives in the coroutine frame. A reference to the
// card's copy could change or dangle while the dialog is open.
QCoro::Task<> PersonalSchedulesScreen::runDelete(QPointer<PersonalSchedulesScreen> self, PersonalSchedule schedule)
{
    if (!self || self->working_)
        co_return;
    // Set before the dialog opens, then shown by rebuild(), which disables the card buttons. A
    // second request that still gets through ends at the check above.
    self->working_ = true;
    self->rebuild();
    auto asking = ConfirmDialog::ask(
        self, {.title = QStringLiteral("删除这次安排？"),
               .text = QStringLiteral("“") + schedule.title()
                       + QStringLiteral("”将从个人安排及日/周视图移除。目前没有安排删除恢复入口。"),
               .noText = QStringLiteral("取消"),
               .yesText = QStringLiteral("删除"),
               .destructive = true});
    const bool yes = co_await asking;
    // The page may have been destroyed while the dialog was waiting, so nothing of it may be
    // touched before this test.
    if (!self)
        co_return;
    if (yes && self->personal_)
        self->personal_->deleteSchedule(schedule);
    // Reached for both answers. If a path returned without this while the page still existed, its
    // actions would stay disabled.
    self->working_ = false;
    self->rebuild();
}

// Cancels an active schedule or restores a cancelled one after asking the user. The two directions
// use different dialogs but share the flag handling and the final call.
QCoro::Task<> PersonalSchedulesScreen::runStatus(QPointer<PersonalSchedulesScreen> self, PersonalSchedule schedule)
{
    if (!self || self->working_ || !self->personal_ || !self->academic_ || !self->tasks_)
        co_return;
    // Read once before any waiting, so the dialog that is shown and the value written at the end
    // belong to the same direction.
    const bool active = schedule.active();
    // Only restoring needs this data, since the restored time is checked against it. Cancelling
    // frees time, so it goes ahead without the check.
    if (!active && (!self->academic_->loaded() || !self->tasks_->loaded())) {
        self->message_ = QStringLiteral("日程数据尚未读取完成，无法核对恢复后的时间安排。请刷新后重试。");
        // Setting message_ emits no signal, so the page must be rebuilt by hand for the text to
        // appear. working_ has not been set yet and needs no reset here.
        self->rebuild();
        co_return;
    }
    self->working_ = true;
    self->message_.reset();
    self->rebuild();
    bool yes = false;
    if (active) {
        auto asking = ConfirmDialog::ask(
            self, {.title = QStringLiteral("取消这次安排？"),
                   .text = QStringLiteral("“") + schedule.title()
                           + QStringLiteral("”将退出日/周视图，记录与时间会保留。可在“显示已取消安排”中恢复。"),
                   .noText = QStringLiteral("保留安排"),
                   .yesText = QStringLiteral("确认取消")});
        yes = co_await asking;
    } else {
        // Restoring is confirmed with the academic, personal and task controllers at hand, where
        // cancelling needs only a plain question.
        auto confirming = confirmPersonalSchedule(self, *self->academic_, *self->personal_, *self->tasks_, schedule,
                                                  false, true);
        yes = co_await confirming;
    }
    if (!self)
        co_return;
    // The old active state is exactly the new cancelled state: an active schedule passes true and
    // becomes cancelled, a cancelled one passes false and is restored.
    if (yes && self->personal_)
        self->personal_->setCancelled(schedule, active);
    self->working_ = false;
    self->rebuild();
}

// Returns true once the page has been pushed, and false without creating one when the context is
// null or has no page stack.
bool openPersonalSchedules(QWidget* context, PersonalScheduleController& personal, AcademicController& academic,
                           TaskController& tasks, const QString& timeZone, PersonalEnvironment environment)
{
    PageStack* stack = context ? PageStack::of(context) : nullptr;
    if (!stack)
        return false;
    stack->push(new PersonalSchedulesScreen(personal, academic, tasks, timeZone, environment));
    return true;
}

} // namespace velorin
