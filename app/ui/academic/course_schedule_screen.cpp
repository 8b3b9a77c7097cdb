/*
 * Shows a course's weekly rules and its sessions, and starts the dialogs and timetable plans that
 * change them. The constructor builds the fixed parts, and rebuild() refills them from the
 * academic controller whenever it reports a change. Deleting a rule, regenerating from a rule and
 * checking the semester each yield a SchedulePlan, which runPlan() hands to confirmAndApply() to
 * be confirmed and then applied. Rules and sessions are edited in dialogs opened by runEditor()
 * and runRuleEditor(). These coroutines share editing_, which keeps a second dialog from starting
 * on top of one still open, and they hold the page by QPointer because it may be destroyed while
 * they wait.
 */
#include "ui/academic/course_schedule_screen.h"

#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "domain/academic/schedule_plan.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "ui/academic/course_state.h"
#include "ui/academic/delete_cancelled_session.h"
#include "ui/academic/page_parts.h"
#include "ui/academic/record_list_parts.h"
#include "ui/academic/rule_editor.h"
#include "ui/academic/session_editor.h"
#include "ui/academic/session_learning_screen.h"
#include "ui/academic/single_session_editor.h"
#include "ui/academic/weeks_text.h"
#include "ui/agenda/agenda_clock.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/widgets/card.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/selectable_label.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

// One weekly rule: weekday, periods, type and state, its weeks and room, its key, and its
// edit, delete and regenerate controls.
class RuleCard : public Card {
public:
    // Creates the controls without connecting them. The page attaches the handlers when it makes
    // the card, through the button accessors below.
    explicit RuleCard(QWidget* parent) : Card(parent)
    {
        const recordlist::CardHead head = recordlist::addCardHead(
            this, {QStringLiteral("rule-title"), QStringLiteral("rule-details"), theme::TextRole::Body,
                   QStringLiteral("编辑规则"), QStringLiteral("删除规则"), Qt::AlignTop});
        title_ = head.title;
        details_ = head.details;
        edit_ = head.edit;
        delete_ = head.remove;
        key_ = new SelectableLabel(QString(), this);
        key_->setObjectName(QStringLiteral("rule-key"));
        theme::setTextRole(key_, theme::TextRole::Hint);
        contentLayout()->addWidget(key_);
        regenerate_ = new QPushButton(QStringLiteral("从此规则重新生成课次"), this);
        regenerate_->setAutoDefault(false);
        regenerate_->setIcon(icons::icon(QStringLiteral("refresh"), theme::kPrimary));
        theme::setButtonKind(regenerate_, theme::ButtonKind::Text);
        regenerate_->setProperty("compact", true);
        contentLayout()->addWidget(regenerate_, 0, Qt::AlignLeft);
    }

    // Runs on each pass over the rules, so every text and enabled state is set afresh. The rule is
    // stored because the click handlers act on the card's current rule, not on the one it was made
    // for. The object names carry the rule id, which tells the same button on different cards
    // apart.
    void setRule(const CourseRule& rule, bool readOnly)
    {
        rule_ = rule;
        setObjectName(QStringLiteral("rule-") + rule.id());
        edit_->setObjectName(QStringLiteral("edit-rule-") + rule.id());
        delete_->setObjectName(QStringLiteral("delete-rule-") + rule.id());
        regenerate_->setObjectName(QStringLiteral("regenerate-rule-") + rule.id());
        // A weekday from 1 to 7 is shown by name; a value outside that range falls back to its
        // number, so weekday 8 reads "8" and agendaclock::weekday() is not called with it. Periods
        // 3 to 4 then give "第 3–4 节".
        QString title = (rule.weekday() >= 1 && rule.weekday() <= 7 ? agendaclock::weekday(int(rule.weekday()))
                                                                     : QString::number(rule.weekday()))
                        + QStringLiteral(" · 第 ") + QString::number(rule.startPeriod()) + QStringLiteral("–")
                        + QString::number(rule.endPeriod()) + QStringLiteral(" 节 · ") + label(rule.type());
        if (!rule.enabled())
            title += QStringLiteral(" · 已停用");
        pageparts::show(title_, title);
        pageparts::show(details_, QStringLiteral("第 ") + weeksText(rule.weeks()) + QStringLiteral(" 周\n")
                               + (rule.location().isEmpty() ? QStringLiteral("未设地点") : rule.location()));
        key_->setText(QStringLiteral("规则编号：") + rule.ruleKey());
        setAccessibleName(title);
        setClickable(!readOnly);
        edit_->setEnabled(!readOnly);
        delete_->setEnabled(!readOnly);
        // A disabled rule can still be edited or deleted, but sessions cannot be regenerated from
        // it.
        regenerate_->setEnabled(!readOnly && rule.enabled());
    }

    // Valid only after setRule(), since it dereferences the optional without a check. The same
    // holds for SessionCard::session() and setSession().
    const CourseRule& rule() const { return *rule_; }
    IconButton* editButton() const { return edit_; }
    IconButton* deleteButton() const { return delete_; }
    QPushButton* regenerateButton() const { return regenerate_; }

private:
    QLabel* title_;
    QLabel* details_;
    SelectableLabel* key_;
    IconButton* edit_;
    IconButton* delete_;
    QPushButton* regenerate_;
    std::optional<CourseRule> rule_;
};

// One live session: its reference and effective time, room and state, and where it came from.
class SessionCard : public Card {
public:
    // Builds an empty row that setSession() fills. The tune icon is a plain label with no handler
    // of its own: the editor opens from a click on the card, while learning and deletion have
    // their own buttons.
    explicit SessionCard(QWidget* parent) : Card(parent)
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        icon_ = new QLabel(this);
        icon_->setFixedSize(24, 24);
        row->addWidget(icon_, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title_ = plainLabel(QString(), theme::TextRole::Subtitle, this);
        title_->setObjectName(QStringLiteral("session-title"));
        subtitle_ = plainLabel(QString(), theme::TextRole::Hint, this);
        subtitle_->setObjectName(QStringLiteral("session-subtitle"));
        texts->addWidget(title_);
        texts->addWidget(subtitle_);
        row->addLayout(texts, 1);
        learning_ = new IconButton(QStringLiteral("menu_book"), QStringLiteral("课次学习"), this);
        row->addWidget(learning_, 0, Qt::AlignVCenter);
        auto* adjust = new QLabel(this);
        adjust->setPixmap(icons::pixmap(QStringLiteral("tune"), 20, theme::kOnSurfaceVariant, devicePixelRatioF()));
        row->addWidget(adjust, 0, Qt::AlignVCenter);
        delete_ = new IconButton(QStringLiteral("delete"), QStringLiteral("删除已取消课次"), this, theme::kError);
        row->addWidget(delete_, 0, Qt::AlignVCenter);
        contentLayout()->addLayout(row);
    }

    // Updates a new or reused card completely. The caller works out ruleDeleted, because the
    // session holds just the id of its rule and the card has no access to the rule list.
    void setSession(const CourseSession& session, const QString& zone, bool ruleDeleted, bool readOnly)
    {
        session_ = session;
        setObjectName(QStringLiteral("session-") + session.id());
        learning_->setObjectName(QStringLiteral("session-learning-") + session.id());
        delete_->setObjectName(QStringLiteral("delete-session-") + session.id());
        const bool active = session.active();
        // The pixmap is rendered again only when the state flips. active_ is empty on a new card,
        // which forces the first rendering.
        if (!active_ || *active_ != active) {
            active_ = active;
            icon_->setPixmap(icons::pixmap(active ? QStringLiteral("calendar_today") : QStringLiteral("event_busy"), 24,
                                           active ? theme::kPrimary : theme::kOnSurfaceVariant, devicePixelRatioF()));
        }
        // Times read in the school zone; the device zone is never consulted.
        const ZonedReading start = agendaclock::reading(session.start(), zone, SystemDeviceZone::instance());
        const ZonedReading end = agendaclock::reading(session.end(), zone, SystemDeviceZone::instance());
        const QString title = session.reference() + QStringLiteral(" · ") + agendaclock::date(start) + QLatin1Char(' ')
                              + agendaclock::clock(start) + QStringLiteral("–") + agendaclock::clock(end);
        pageparts::show(title_, title);
        // The first line gathers room and state and then the optional marks. A cancelled session
        // without a room, with its own patch and a deleted rule, reads "未设地点 · 已取消 · 含单次修改 ·
        // 规则已删除".
        QString first = (session.location().isEmpty() ? QStringLiteral("未设地点") : session.location())
                        + QStringLiteral(" · ") + (active ? QStringLiteral("上课") : QStringLiteral("已取消"));
        if (!session.patch().isEmpty())
            first += QStringLiteral(" · 含单次修改");
        if (ruleDeleted)
            first += QStringLiteral(" · 规则已删除");
        // A session without a rule id was added by hand, so its origin date is labelled as its
        // first date. The title shows the effective start, so the two dates can differ after a
        // move.
        const QString second = (session.ruleId() ? QStringLiteral("来源") : QStringLiteral("手动单次课 · 首次日期"))
                               + QStringLiteral("：") + session.originDate();
        pageparts::show(subtitle_, first + QLatin1Char('\n') + second);
        setAccessibleName(title);
        setAccessibleState(active ? QString() : QStringLiteral("已取消"));
        // Deletion is offered for cancelled sessions only; an active one hides the button. The
        // learning button is left enabled in read-only state, as opening that page is not an edit
        // of the timetable.
        delete_->setVisible(!active);
        delete_->setEnabled(!readOnly);
        setClickable(!readOnly);
    }

    const CourseSession& session() const { return *session_; }
    IconButton* deleteButton() const { return delete_; }
    IconButton* learningButton() const { return learning_; }

private:
    QLabel* icon_;
    QLabel* title_;
    QLabel* subtitle_;
    IconButton* learning_;
    IconButton* delete_;
    std::optional<CourseSession> session_;
    std::optional<bool> active_;
};

// ---------------------------------------------------------------------------------------------

CourseScheduleScreen::CourseScheduleScreen(AcademicController& academic, QString courseId, TaskController& tasks,
                                           QWidget* parent)
    : PageScaffold(QStringLiteral("排课与课次"), parent), academic_(&academic), courseId_(std::move(courseId)),
      tasks_(&tasks), confirm_(defaultPlanConfirmer())
{
    // Widgets are created from top to bottom in display order, then connected, and rebuild() comes
    // last because it writes to nearly all of them.
    setObjectName(QStringLiteral("course-schedule-screen"));
    setMaxContentWidth(900);
    QWidget* column = this->column();

    missing_ = recordlist::missingNotice(QStringLiteral("未找到这门课程。"), QStringLiteral("course-schedule-missing"),
                                         column);
    addWidget(missing_);

    body_ = new QWidget(column);
    QVBoxLayout* layout = recordlist::bodyLayout(body_);

    auto* actions = new QWidget(body_);
    auto* flow = new FlowLayout(8, 8, actions);
    flow->setContentsMargins(0, 0, 0, 0);
    // Creates a button inside the flow row and returns it, so the three actions share a parent and
    // wrap together on a narrow page.
    const auto action = [actions, flow](const QString& text, const QString& key, const QString& icon,
                                        theme::ButtonKind kind) {
        QPushButton* button = pageparts::button(text, key, kind, actions, icon);
        flow->addWidget(button);
        return button;
    };
    addRule_ = action(QStringLiteral("添加排课规则"), QStringLiteral("add-rule"), QStringLiteral("add"),
                      theme::ButtonKind::Filled);
    addSingle_ = action(QStringLiteral("新增单次课次"), QStringLiteral("add-single-session"), QStringLiteral("event"),
                        theme::ButtonKind::Outlined);
    check_ = action(QStringLiteral("核对课次"), QStringLiteral("check-sessions"), QStringLiteral("refresh"),
                    theme::ButtonKind::Outlined);
    layout->addWidget(actions);

    zone_ = plainLabel(QString(), theme::TextRole::Body, body_);
    zone_->setObjectName(QStringLiteral("schedule-zone"));
    layout->addWidget(zone_);
    auto* note = plainLabel(QStringLiteral("“核对课次”检查整个学期的课次与时间重叠，保留删除记录和单次修改。"
                                           "要恢复已删除课次，请使用对应规则下的“从此规则重新生成课次”；"
                                           "手动单次课也参与时间重叠检查，但不会被重新排课。"),
                            theme::TextRole::Hint, body_);
    note->setObjectName(QStringLiteral("schedule-note"));
    layout->addWidget(note);
    message_ = plainLabel(QString(), theme::TextRole::Error, body_);
    message_->setObjectName(QStringLiteral("schedule-message"));
    layout->addWidget(message_);
    noRules_ = plainLabel(QStringLiteral("还没有排课规则。先在学期设置中填写节次，再添加上课星期和有效周。"),
                          theme::TextRole::Hint, body_);
    noRules_->setObjectName(QStringLiteral("schedule-no-rules"));
    layout->addWidget(noRules_);
    rulesLayout_ = recordlist::addCardColumn(layout, 10);
    // The card collection needs its layout before the first rebuild() places cards in it; the same
    // goes for sessions_ below.
    rules_.setLayout(rulesLayout_);

    heading_ = plainLabel(QString(), theme::TextRole::Title, body_);
    heading_->setObjectName(QStringLiteral("sessions-heading"));
    heading_->setContentsMargins(0, 12, 0, 0);
    layout->addWidget(heading_);
    cancelled_ = plainLabel(QString(), theme::TextRole::Body, body_);
    cancelled_->setObjectName(QStringLiteral("sessions-cancelled"));
    layout->addWidget(cancelled_);
    auto* order = plainLabel(QStringLiteral("按实际时间排序。规则课使用 WnLn，手动单次课使用 Sn；调课后不重新编号。"),
                             theme::TextRole::Hint, body_);
    order->setObjectName(QStringLiteral("sessions-note"));
    layout->addWidget(order);
    sessionsLayout_ = recordlist::addCardColumn(layout, 8);
    sessions_.setLayout(sessionsLayout_);
    addWidget(body_);

    // An empty optional asks the rule editor for a new rule, while the cards pass an existing one.
    connect(addRule_, &QPushButton::clicked, this, [this] { editRule(std::nullopt); });
    connect(addSingle_, &QPushButton::clicked, this, &CourseScheduleScreen::addSingleSession);
    // The course is looked up at click time, because it may have gone since the button was drawn.
    // The plan is requested for the course's whole semester, so it can reach beyond this course.
    connect(check_, &QPushButton::clicked, this, [this] {
        const std::optional<Course> course = academic_ ? academic_->course(courseId_) : std::nullopt;
        if (course && !readOnly())
            runPlan(academic_->regenerate(course->semesterId()), QStringLiteral("课表已更新。"));
    });
    connect(&academic, &AcademicController::changed, this, &CourseScheduleScreen::rebuild);
    rebuild();
}

CourseScheduleScreen::~CourseScheduleScreen() = default;

// True when the controller is gone or busy, or when the course is gone or archived. It serves
// twice: rebuild() uses it to disable controls, and the handlers that change data ask again, since
// a button's enabled state dates from the last rebuild.
bool CourseScheduleScreen::readOnly() const
{
    if (!academic_ || academic_->busy())
        return true;
    return courseGoneOrArchived(academic_.data(), courseId_);
}

// Refreshes the whole page from the controller. Once the controller is destroyed it returns early
// and leaves the last content standing.
void CourseScheduleScreen::rebuild()
{
    if (!academic_)
        return;
    const std::optional<Course> course = academic_->course(courseId_);
    const std::optional<Semester> semester = course ? academic_->semester(course->semesterId()) : std::nullopt;
    // Both records are required: the semester supplies the time zone in which the sessions are
    // read.
    const bool present = course && semester;
    missing_->setVisible(!present);
    body_->setVisible(present);
    if (!present) {
        setTitle(QStringLiteral("排课与课次"));
        rules_.clear();
        sessions_.clear();
        return;
    }
    setTitle(course->name() + QStringLiteral(" · 排课与课次"));
    // Read once and handed down, so the buttons and the cards of one pass agree on whether editing
    // is open.
    const bool locked = readOnly();
    addRule_->setEnabled(!locked);
    addSingle_->setEnabled(!locked);
    check_->setEnabled(!locked);
    pageparts::show(zone_, QStringLiteral("学校时间：") + semester->timezone() + QStringLiteral("。每周多次上课可以添加多条规则。"));
    // An absent message becomes an empty string, so the text of an earlier refusal does not
    // linger.
    pageparts::show(message_, academic_->message().value_or(QString()));

    QList<CourseRule> rules;
    for (const CourseRule& rule : academic_->rules()) {
        // The controller's list can hold deleted rules as well, so they are filtered out here.
        // rebuildSessions() relies on that list to recognise sessions whose rule was deleted.
        if (rule.courseId() == courseId_ && rule.meta().isLive())
            rules.append(rule);
    }
    noRules_->setVisible(rules.isEmpty());
    rebuildRules(rules, locked);
    rebuildSessions(semester->timezone(), locked);
}

// Goes through the rules in the given order and updates a card for each. Handlers are connected
// inside the factory, together with the creation of the card, while setRule() runs on every pass;
// connecting outside the factory would add another handler per refresh. finish() closes the pass
// and has to follow the last place().
void CourseScheduleScreen::rebuildRules(const QList<CourseRule>& rules, bool locked)
{
    for (const CourseRule& rule : rules) {
        RuleCard* card = rules_.place(rule.id(), [&] {
            auto* made = new RuleCard(rulesLayout_->parentWidget());
            // Returns the rule by value, so a handler works on its own copy even if a rebuild
            // replaces the card's rule while a dialog is open.
            const auto current = [made] { return made->rule(); };
            connect(made, &Card::clicked, this, [this, current] { editRule(current()); });
            connect(made->editButton(), &IconButton::clicked, this, [this, current] { editRule(current()); });
            // Deleting goes through a plan like any other timetable change: prepareDeleteRule()
            // yields it, and nothing is applied before runPlan() has had it confirmed.
            connect(made->deleteButton(), &IconButton::clicked, this, [this, current] {
                if (academic_ && !readOnly())
                    runPlan(academic_->prepareDeleteRule(current()), QStringLiteral("规则已删除，原有课次记录已保留。"));
            });
            connect(made->regenerateButton(), &QPushButton::clicked, this, [this, current] {
                if (academic_ && !readOnly())
                    runPlan(academic_->regenerateRule(current()), QStringLiteral("已按所选规则重新生成课次。"));
            });
            return made;
        });
        card->setRule(rule, locked);
    }
    rules_.finish();
}

// Called from rebuild(), which has already checked academic_; this method uses it without a check
// of its own. Cancelled sessions stay in the list, while deleted ones are left out.
void CourseScheduleScreen::rebuildSessions(const QString& zone, bool locked)
{
    QList<CourseSession> sessions;
    for (const CourseSession& session : academic_->sessions()) {
        if (session.courseId() == courseId_ && session.meta().isLive())
            sessions.append(session);
    }
    // Sorts by effective start, so a moved session appears at its new time under its old
    // reference. Equal starts keep the controller's order.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const CourseSession& a, const CourseSession& b) { return a.start() < b.start(); });
    // The list is split into two counts: with 16 live sessions of which 2 are cancelled, the
    // heading shows 14 and the line below it 2.
    const qsizetype active = std::count_if(sessions.cbegin(), sessions.cend(),
                                           [](const CourseSession& session) { return session.active(); });
    pageparts::show(heading_, QStringLiteral("上课课次 · ") + QString::number(active));
    pageparts::show(cancelled_, QStringLiteral("已取消 ") + QString::number(sessions.size() - active)
                             + QStringLiteral(" 次（不计入上课数量，可单独删除）。"));

    for (const CourseSession& session : std::as_const(sessions)) {
        SessionCard* card = sessions_.place(session.id(), [&] {
            auto* made = new SessionCard(sessionsLayout_->parentWidget());
            // The handlers capture the card and read its session when clicked, so a card reused
            // after a refresh acts on the latest data.
            connect(made, &Card::clicked, this, [this, made] { editSession(made->session()); });
            connect(made->deleteButton(), &IconButton::clicked, this, [this, made] {
                if (academic_ && !readOnly())
                    startDetached(deleteCancelledSession(this, *academic_, made->session()),
                                  "Deleting a cancelled session");
            });
            // Unlike deletion this does not ask readOnly(), so the learning page also opens for an
            // archived course. It does need a surrounding page stack and both controllers.
            connect(made->learningButton(), &IconButton::clicked, this, [this, made] {
                PageStack* stack = PageStack::of(this);
                if (stack && academic_ && tasks_)
                    stack->push(new SessionLearningScreen(*academic_, made->session().id(), *tasks_));
            });
            return made;
        });
        // Stays false for a manual session and for a rule id not found in the list; only a rule
        // that is present but no longer live sets it. The search stops at the first match.
        bool ruleDeleted = false;
        if (session.ruleId()) {
            for (const CourseRule& rule : academic_->rules()) {
                if (rule.id() == *session.ruleId()) {
                    ruleDeleted = !rule.meta().isLive();
                    break;
                }
            }
        }
        card->setSession(session, zone, ruleDeleted, locked);
    }
    sessions_.finish();
}

// Makes no checks itself, because runRuleEditor() tests the page state before it creates the
// dialog.
void CourseScheduleScreen::editRule(std::optional<CourseRule> rule)
{
    startDetached(runRuleEditor(QPointer<CourseScheduleScreen>(this), std::move(rule)), "Opening the rule editor");
}

// Common end of the actions that produce a plan. An empty plan means the controller refused, and a
// plan arriving while a dialog is open is dropped, not queued. The done text is shown after a
// successful apply.
void CourseScheduleScreen::runPlan(std::optional<SchedulePlan> plan, QString done)
{
    // A refusal's reason shows on the page through the controller's message.
    if (!plan || editing_)
        return;
    startDetached(confirmAndApply(QPointer<CourseScheduleScreen>(this), std::move(*plan), std::move(done)),
                  "Applying a timetable change");
}

// Static and holding the page by QPointer, because the page can be closed during either wait; a
// plain this could dangle on resumption. The plan and the text are taken by value so that they
// live in the coroutine as long as it runs.
QCoro::Task<> CourseScheduleScreen::confirmAndApply(QPointer<CourseScheduleScreen> self, SchedulePlan plan,
                                                    QString done)
{
    if (!self || !self->confirm_)
        co_return;
    self->editing_ = true;
    // The plan is not moved here, since it is needed again for applySchedule() after a yes.
    auto asking = self->confirm_(self, plan);
    const bool confirmed = co_await asking;
    if (!self)
        co_return;
    // Reset before the answer is examined, so that declining also frees the page for the next
    // action. The flag covers the question, not the applying that follows.
    self->editing_ = false;
    // The controller is checked again, as it may have been destroyed while the question was open.
    if (!confirmed || !self->academic_)
        co_return;
    auto applying = self->academic_->applySchedule(std::move(plan));
    const bool applied = co_await applying;
    // The order counts: self is tested before it is used, because the page may have gone during
    // the apply. A hidden page shows no snack even though the change went through.
    if (applied && self && self->isVisible())
        self->showSnack(done);
}

// The checks come before the editor is created, so a refused click leaves no unopened dialog
// behind as a child of the page.
void CourseScheduleScreen::editSession(const CourseSession& session)
{
    if (editing_ || !academic_ || readOnly())
        return;
    startDetached(runEditor(QPointer<CourseScheduleScreen>(this), new SessionEditor(*academic_, session, this)),
                  "Opening the session editor");
}

void CourseScheduleScreen::addSingleSession()
{
    // tasks_ is required here as well, because the editor takes its clock from the task
    // controller.
    if (editing_ || !academic_ || !tasks_ || readOnly())
        return;
    auto* editor = new SingleSessionEditor(*academic_, courseId_, tasks_->clock(), this);
    // Passes on the page's own confirmer, so plans made in the dialog are put to the user in the
    // same way as those from the page.
    editor->setPlanConfirmer(confirm_);
    startDetached(runEditor(QPointer<CourseScheduleScreen>(this), editor), "Opening the single-session editor");
}

// Opens a ready-made dialog and holds editing_ until it closes. Callers check editing_ beforehand;
// this method does not. The dialog is a child of the page and may be destroyed with it, hence the
// QPointer for both.
QCoro::Task<> CourseScheduleScreen::runEditor(QPointer<CourseScheduleScreen> self, QPointer<QDialog> editor)
{
    if (!self || !editor)
        co_return;
    self->editing_ = true;
    auto opened = openDialog(editor);
    co_await opened;
    // If the page was destroyed while the dialog was open, there is no flag left to reset.
    if (self)
        self->editing_ = false;
}

// Differs from runEditor() in creating its dialog itself, after the checks that editRule() leaves
// to it. With an empty rule the editor starts a new one.
QCoro::Task<> CourseScheduleScreen::runRuleEditor(QPointer<CourseScheduleScreen> self, std::optional<CourseRule> rule)
{
    if (!self || self->editing_ || !self->academic_ || self->readOnly())
        co_return;
    self->editing_ = true;
    auto* editor = new RuleEditor(*self->academic_, self->courseId_, std::move(rule), self);
    editor->setPlanConfirmer(self->confirm_);
    // The page is the context object, so Qt drops the connection when the page is destroyed and
    // the raw pointer is not used after that. It is connected before the dialog opens, so that a
    // deletion made in the dialog is reported.
    connect(editor, &RuleEditor::ruleDeleted, self, [page = self.data()] {
        if (page->isVisible())
            page->showSnack(QStringLiteral("规则已删除，原有课次记录已保留。"));
    });
    auto opened = openDialog(editor);
    co_await opened;
    if (self)
        self->editing_ = false;
}

} // namespace velorin
