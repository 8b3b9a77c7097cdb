/*
 * Shows the action history of one review item and keeps it current by redrawing from the two
 * controllers. Change signals, the refresh timer, a return to the foreground and a show event all
 * lead to rebuild(), which fills the labels and hands the task list to rebuildActions(), where one
 * card per task id is reused. Button clicks start detached coroutines that go through a dialog or
 * a controller and leave the page's widgets alone; the page follows when a controller signals a
 * change. The coroutines hold the page by QPointer, because it can be destroyed while they wait.
 */
#include "ui/tasks/review_actions_screen.h"

#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "domain/academic/school_time.h"
#include "models/common/timings.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "platform/timer_source.h"
#include "ui/academic/learning_editors.h"
#include "ui/academic/page_parts.h"
#include "ui/look/theme.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/selectable_label.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/web_link_text.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

#include <chrono>

namespace velorin {

namespace {

// An absent message becomes empty text, the same value rebuild() passes for its other lines when
// they have nothing to say.
QString optionalText(const std::optional<QString>& text) { return text.value_or(QString()); }

} // namespace

// One action of the history: its title, status and window state, times, notes and buttons. The
// page keeps one per action id and hands it the action again on every rebuild, so focus stays.
class ReviewActionCard : public Card {
public:
    // Creates the widgets once with empty texts; display() fills them. The task id becomes part of
    // the object names, so a card stays with its task for life and cards_ holds it under that same
    // id.
    ReviewActionCard(ReviewActionsScreen* screen, const QString& taskId) : Card(screen), screen_(screen)
    {
        setObjectName(QStringLiteral("review-action-") + taskId);
        QVBoxLayout* layout = contentLayout();
        title_ = new SelectableLabel(QString(), this);
        theme::setTextRole(title_, theme::TextRole::Subtitle);
        layout->addWidget(title_);
        state_ = plainLabel(QString(), theme::TextRole::Body, this, QStringLiteral("review-action-state"));
        layout->addWidget(state_);
        window_ = plainLabel(QString(), theme::TextRole::Hint, this, QStringLiteral("review-action-window"));
        layout->addWidget(window_);
        period_ = plainLabel(QString(), theme::TextRole::Hint, this, QStringLiteral("review-action-period"));
        layout->addWidget(period_);
        due_ = plainLabel(QString(), theme::TextRole::Hint, this, QStringLiteral("review-action-due"));
        layout->addWidget(due_);
        completed_ = plainLabel(QString(), theme::TextRole::Hint, this, QStringLiteral("review-action-completed"));
        layout->addWidget(completed_);
        notes_ = new WebLinkText(QString(), this);
        notes_->setObjectName(QStringLiteral("review-action-notes"));
        layout->addWidget(notes_);

        // The three buttons sit in a flow layout of their own, so they can wrap in a narrow card
        // without affecting the text lines above.
        auto* row = new QWidget(this);
        auto* flow = new FlowLayout(8, 4, row);
        flow->setContentsMargins(0, 0, 0, 0);
        edit_ = pageparts::button(QStringLiteral("编辑行动"), QStringLiteral("review-action-edit-") + taskId,
                                  theme::ButtonKind::Text, row);
        flow->addWidget(edit_);
        toggle_ = pageparts::button(QString(), QStringLiteral("review-action-toggle-") + taskId,
                                    theme::ButtonKind::Text, row);
        flow->addWidget(toggle_);
        remove_ = pageparts::button(QStringLiteral("删除"), QStringLiteral("review-action-delete-") + taskId,
                                    theme::ButtonKind::Text, row);
        flow->addWidget(remove_);
        layout->addWidget(row);

        // The handlers take the addresses of private static methods of the page, which the friend
        // declaration in its header allows. They go through run(), so a click acts on the task of
        // the latest display() and not on the one the card was created with.
        connect(edit_, &QPushButton::clicked, this, [this] { run(&ReviewActionsScreen::editAction, "Edit review action"); });
        connect(toggle_, &QPushButton::clicked, this,
                [this] { run(&ReviewActionsScreen::toggleAction, "Toggle review action"); });
        connect(remove_, &QPushButton::clicked, this,
                [this] { run(&ReviewActionsScreen::deleteAction, "Delete review action"); });
    }

    // Keeps a copy of the task, because the list it comes from lives only as long as the rebuild
    // while clicks come later. The caller passes the same now and zone to every card of a pass, so
    // all window states are measured against one instant.
    void display(const VeloTask& task, qint64 now, const std::optional<QString>& zone, bool enabled)
    {
        task_ = task;
        pageparts::show(title_, task.title());
        setAccessibleName(task.title());
        pageparts::show(state_, QStringLiteral("行动状态：") + label(task.status()) + QStringLiteral(" · ") +
                                    ReviewActionsScreen::windowState(task, now));
        // Both ends are needed, as in windowState(): a task with only one of them gets no window
        // line and reads as having no window.
        pageparts::show(window_, task.visibleFrom() && task.visibleUntil()
                                     ? QStringLiteral("执行窗口：") + screen_->timeText(*task.visibleFrom(), zone) +
                                           QStringLiteral(" ～ ") + screen_->timeText(*task.visibleUntil(), zone)
                                     : QString());
        // The start decides whether there is a line at all. Start and end give a range, a start
        // alone gives a planned start, and an end without a start leaves the text empty.
        QString period;
        if (task.startAt()) {
            if (task.endAt())
                period = QStringLiteral("执行时段：") + screen_->timeText(*task.startAt(), zone)
                         + QStringLiteral(" ～ ") + screen_->timeText(*task.endAt(), zone);
            else
                period = QStringLiteral("计划开始：") + screen_->timeText(*task.startAt(), zone);
        }
        pageparts::show(period_, period);
        pageparts::show(due_, task.dueAt() ? QStringLiteral("截止时间：") + screen_->timeText(*task.dueAt(), zone)
                                           : QString());
        pageparts::show(completed_, task.completedAt()
                                        ? QStringLiteral("完成时间：") + screen_->timeText(*task.completedAt(), zone)
                                        : QString());
        // Replaced only when it differs, so a periodic rebuild with unchanged notes leaves the
        // widget, and any text selected in it, as it is.
        if (notes_->plainText() != task.notes())
            notes_->setPlainText(task.notes());
        notes_->setVisible(!task.notes().isEmpty());

        const bool open = task.status() == TaskStatus::todo || task.status() == TaskStatus::doing;
        toggle_->setText(open ? QStringLiteral("完成行动") : QStringLiteral("恢复待办"));
        edit_->setEnabled(enabled);
        toggle_->setEnabled(enabled);
        remove_->setEnabled(enabled);
    }

private:
    using Action = QCoro::Task<> (*)(QPointer<ReviewActionsScreen>, VeloTask);

    // Passes the task by value, so the coroutine keeps its own copy even if this card is refreshed
    // or deleted while a dialog is open. Before the first display() there is no task and a click
    // does nothing.
    void run(Action action, const char* operation)
    {
        if (task_)
            startDetached(action(QPointer<ReviewActionsScreen>(screen_), *task_), operation);
    }

    // Not owned. The page is the card's parent at first, and later the list widget inside the page
    // is, so the page outlives the card.
    ReviewActionsScreen* screen_;
    // Empty until the first display().
    std::optional<VeloTask> task_;
    SelectableLabel* title_;
    QLabel* state_;
    QLabel* window_;
    QLabel* period_;
    QLabel* due_;
    QLabel* completed_;
    WebLinkText* notes_;
    QPushButton* edit_;
    QPushButton* toggle_;
    QPushButton* remove_;
};

// The review item id is fixed for the life of the page; another item needs another page. build()
// has to run before the signals are connected and before the first rebuild(), since rebuild()
// writes to the widgets without checking them for null. timers_ has to be set before startTimer()
// uses it.
ReviewActionsScreen::ReviewActionsScreen(AcademicController& academic, TaskController& tasks, QString reviewItemId,
                                         QWidget* parent)
    : QWidget(parent), academic_(&academic), tasks_(&tasks), reviewItemId_(std::move(reviewItemId)),
      timers_(&TimerSource::system())
{
    setObjectName(QStringLiteral("review-actions-page"));
    build();
    // Both controllers are followed because the page mixes their data: the point, course and
    // semester come from one, the actions from the other, and the buttons depend on the state of
    // both.
    connect(&academic, &AcademicController::changed, this, &ReviewActionsScreen::rebuild);
    connect(&tasks, &TaskController::changed, this, &ReviewActionsScreen::rebuild);
    // Window states move with time: back in the foreground the page is read again at once.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only becoming active matters; going to the background changes nothing on the page.
        if (state == Qt::ApplicationActive)
            rebuild();
    });
    startTimer();
    rebuild();
}

// Defined here because deleting the TimerHandle held by timer_ needs its full type, which the
// header only declares.
ReviewActionsScreen::~ReviewActionsScreen() = default;

// Restarts the refresh on the new source. The source is kept as a plain pointer and is not owned,
// so the caller keeps it alive while the page may use it.
void ReviewActionsScreen::setTimerSource(TimerSource& timers)
{
    timers_ = &timers;
    startTimer();
}

// Assigning the new handle destroys the previous one, so the page holds one refresh timer at a
// time however often this is called.
void ReviewActionsScreen::startTimer()
{
    // The handle is owned here, so the callback never outlives the page.
    timer_ = timers_->start(timings::kPageRefresh, true, [this] {
        // A covered page skips the work, and showEvent() catches up when it is seen again.
        if (isVisible())
            rebuild();
    });
}

void ReviewActionsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Time may have passed while another page covered this one.
    rebuild();
}

// The start belongs to the window and the end does not. With a window from 1000 to 2000, 999 is
// before it, 1000 and 1999 are inside, and 2000 is already past. If either end is missing there is
// no window, whatever the other one says.
QString ReviewActionsScreen::windowState(const VeloTask& task, qint64 now)
{
    if (!task.visibleFrom() || !task.visibleUntil())
        return QStringLiteral("未设置窗口");
    if (now < *task.visibleFrom())
        return QStringLiteral("窗口未开始");
    if (now < *task.visibleUntil())
        return QStringLiteral("窗口内");
    return QStringLiteral("窗口已结束");
}

// Formats an instant in the semester's zone when there is one, otherwise in the zone of the task
// controller. An unknown zone name falls through to the same fallback instead of failing. With no
// zone reading and the task controller gone, the result is an empty string.
QString ReviewActionsScreen::timeText(qint64 instant, const std::optional<QString>& zone) const
{
    if (zone) {
        // The reading has the wall-clock fields already worked out. They are wrapped as UTC
        // because UTC has no daylight-saving gaps, so no hour can be shifted or rejected on the
        // way to the text. Seconds are left out and become zero.
        if (const std::optional<ZonedReading> reading = SchoolTime::tryLocal(instant, *zone)) {
            // The reading's own fields, printed without any further conversion.
            return formatDate(QDateTime(QDate(reading->year, reading->month, reading->day),
                                        QTime(reading->hour, reading->minute), QTimeZone::utc()));
        }
    }
    // No semester, or a zone this machine does not know: device-local time.
    return tasks_ ? formatDate(tasks_->zone().local(instant)) : QString();
}

// Lays out the fixed frame once; later passes change only texts, visibility and enabled states.
// The order of the addWidget() calls is the order on the page.
void ReviewActionsScreen::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new PageScaffold(QStringLiteral("复习行动"), this);
    outer->addWidget(scaffold_);
    QWidget* column = scaffold_->column();

    heading_ = plainLabel(QString(), theme::TextRole::Title, column, QStringLiteral("review-actions-heading"));
    // Lets the user select the title with the mouse and copy it.
    heading_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scaffold_->addWidget(heading_);
    source_ = plainLabel(QString(), theme::TextRole::Hint, column, QStringLiteral("review-actions-source"));
    scaffold_->addWidget(source_);
    status_ = plainLabel(QString(), theme::TextRole::Subtitle, column, QStringLiteral("review-actions-status"));
    scaffold_->addWidget(status_);
    // This label and the next have fixed wording, so no member keeps them.
    auto* explain = plainLabel(QString(), theme::TextRole::Body, column);
    explain->setText(QStringLiteral("一次行动表示一次复习尝试。窗口外的未完成行动从普通待办退出，仍保留在这里；"
                                    "知识点状态不会自动改变。"));
    scaffold_->addWidget(explain);
    auto* complete = plainLabel(QString(), theme::TextRole::Body, column);
    complete->setText(QStringLiteral("“完成行动”只完成这次任务。需要同时标为已复习时，请在“编辑行动”中选择已完成"
                                     "并勾选对应选项，或单独更新复习状态。"));
    scaffold_->addWidget(complete);
    zoneLine_ = plainLabel(QString(), theme::TextRole::Hint, column, QStringLiteral("review-actions-zone"));
    scaffold_->addWidget(zoneLine_);
    archived_ = plainLabel(QString(), theme::TextRole::Error, column, QStringLiteral("review-actions-archived"));
    scaffold_->addWidget(archived_);
    missing_ = plainLabel(QString(), theme::TextRole::Error, column, QStringLiteral("review-actions-missing"));
    scaffold_->addWidget(missing_);

    auto* buttons = new QWidget(column);
    auto* flow = new FlowLayout(8, 8, buttons);
    flow->setContentsMargins(0, 4, 0, 4);
    arrange_ = new QPushButton(icons::icon(QStringLiteral("add"), theme::kOnPrimary), QStringLiteral("安排复习"), buttons);
    arrange_->setObjectName(QStringLiteral("arrange-review-action"));
    arrange_->setProperty("compact", true);
    // Inside a QDialog a push button is auto-default, and Enter could press it; this rules that
    // out.
    arrange_->setAutoDefault(false);
    theme::setButtonKind(arrange_, theme::ButtonKind::Filled);
    flow->addWidget(arrange_);
    update_ = new QPushButton(QStringLiteral("更新复习状态"), buttons);
    update_->setObjectName(QStringLiteral("update-review-state"));
    update_->setAutoDefault(false);
    theme::setButtonKind(update_, theme::ButtonKind::Outlined);
    update_->setProperty("compact", true);
    flow->addWidget(update_);
    scaffold_->addWidget(buttons);

    history_ = plainLabel(QString(), theme::TextRole::Subtitle, column, QStringLiteral("review-actions-history"));
    scaffold_->addWidget(history_);
    taskMessage_ = plainLabel(QString(), theme::TextRole::Error, column, QStringLiteral("review-actions-task-message"));
    scaffold_->addWidget(taskMessage_);
    academicMessage_ =
        plainLabel(QString(), theme::TextRole::Error, column, QStringLiteral("review-actions-academic-message"));
    scaffold_->addWidget(academicMessage_);
    // The wording never changes, so rebuild() only switches this label on or off.
    empty_ = plainLabel(QString(), theme::TextRole::Hint, column, QStringLiteral("review-actions-empty"));
    empty_->setText(QStringLiteral("还没有复习行动。点击“安排复习”，为这个知识点安排一次尝试。"));
    scaffold_->addWidget(empty_);

    // The cards get a widget and layout of their own, so rebuildActions() can take them out and
    // put them back without disturbing the rest of the page.
    auto* list = new QWidget(column);
    actionsLayout_ = new QVBoxLayout(list);
    actionsLayout_->setContentsMargins(0, 0, 0, 0);
    actionsLayout_->setSpacing(12);
    scaffold_->addWidget(list);

    // The coroutines receive this QPointer rather than a raw this, so after each wait they can
    // tell whether the page still exists.
    QPointer<ReviewActionsScreen> self(this);
    connect(arrange_, &QPushButton::clicked, this, [self] { startDetached(arrange(self), "Arrange review action"); });
    connect(update_, &QPushButton::clicked, this, [self] { startDetached(updateReview(self), "Update review state"); });
}

// Redraws the whole page from the controllers' present state. If either controller has been
// destroyed its QPointer is null and the page keeps what it last showed. It runs on the changed
// signals, so a call added here that emits one of them would enter it again.
void ReviewActionsScreen::rebuild()
{
    if (!academic_ || !tasks_)
        return;
    AcademicController& academic = *academic_;
    TaskController& tasks = *tasks_;
    // Taken once per pass, from the space's clock.
    const qint64 now = tasks.clock().now();

    // Each link of the chain only when the one before it was found.
    const std::optional<ReviewItem> item = academic.reviewItem(reviewItemId_);
    // A gap anywhere empties all that follows: without a session there is no course and no
    // semester either, even if both still exist.
    const std::optional<CourseContent> point = item ? academic.content(item->contentId()) : std::nullopt;
    const std::optional<CourseSession> session = point ? academic.learningSession(point->sessionId()) : std::nullopt;
    const std::optional<Course> course = session ? academic.course(session->courseId()) : std::nullopt;
    const std::optional<Semester> semester = course ? academic.semester(course->semesterId()) : std::nullopt;
    // The item needs no test of its own, because the point can only be found through it.
    const bool complete = point && session && course && semester;
    // Needs only the course, so the archive notice can appear even when the semester cannot be
    // found.
    const bool archived = course && academic.isArchived(*course);
    // The completeness test comes first because the point is dereferenced right after it. While
    // the task controller is still loading or busy, both page buttons stay disabled.
    const bool canAct = complete && academic.canEditLearning(point->sessionId()) && tasks.loaded() && !tasks.busy();
    // Without a semester the times fall back to the device's zone, and the zone line below says
    // so.
    const std::optional<QString> zone = semester ? std::optional<QString>(semester->timezone()) : std::nullopt;

    pageparts::show(heading_, point ? point->title() : QStringLiteral("来源知识点已删除或暂时无法读取"));
    // Two lines: course, code and semester, then the session's reference and type, with a mark if
    // the session is cancelled. The pieces are dereferenced only when the whole chain was found.
    pageparts::show(source_, complete ? course->name() + QStringLiteral(" · ") + course->code() +
                                            QStringLiteral(" · ") + semester->name() + QLatin1Char('\n') +
                                            session->reference() + QStringLiteral(" · ") + label(session->baseType()) +
                                            (session->active() ? QString() : QStringLiteral(" · 课次已取消"))
                                      : QString());
    pageparts::show(status_, item ? QStringLiteral("知识点状态：") + label(item->status()) : QString());
    pageparts::show(zoneLine_,
                    QStringLiteral("以下时间按") +
                        (semester ? QStringLiteral(" ") + semester->timezone() : QStringLiteral("设备本地时区")) +
                        QStringLiteral("显示。窗口结束时刻不再进入普通待办。"));
    pageparts::show(archived_, archived ? QStringLiteral("课程或学期已归档，行动历史只读，恢复后可修改。") : QString());
    pageparts::show(missing_,
                    complete ? QString()
                             : QStringLiteral("来源知识点或课次已删除或暂时无法读取。原行动记录保留，当前不可编辑。"));
    arrange_->setEnabled(canAct);
    update_->setEnabled(canAct && item);

    // Looked up by review item id alone, so the history stays visible when the point, session or
    // course can no longer be found.
    const QList<VeloTask> actions = tasks.reviewActions(reviewItemId_);
    pageparts::show(history_, QStringLiteral("行动历史（") + QString::number(actions.size()) + QStringLiteral("）"));
    pageparts::show(taskMessage_, optionalText(tasks.message()));
    pageparts::show(academicMessage_, optionalText(academic.message()));
    empty_->setVisible(actions.isEmpty());
    rebuildActions(actions, now, zone);
}

// Matches the tasks to the existing cards, creates the missing ones, drops the rest and touches
// the layout only if the sequence changed. It relies on each task id occurring once in the list,
// since a card leaves cards_ when it is first matched. rebuild() has already checked that both
// controllers exist.
void ReviewActionsScreen::rebuildActions(const QList<VeloTask>& actions, qint64 now,
                                         const std::optional<QString>& zone)
{
    AcademicController& academic = *academic_;
    TaskController& tasks = *tasks_;
    // Work in either controller locks the buttons of all cards; canEditTask() then decides for
    // each task.
    const bool idle = !academic.busy() && !tasks.busy();
    QStringList order;
    QHash<QString, ReviewActionCard*> kept;
    for (const VeloTask& task : actions) {
        // Taking the card out of the map means that what remains after the loop belongs to tasks
        // no longer in the list.
        ReviewActionCard* card = cards_.take(task.id());
        if (!card)
            card = new ReviewActionCard(this, task.id());
        card->display(task, now, zone, idle && tasks.canEditTask(task, &academic));
        kept.insert(task.id(), card);
        order.append(task.id());
    }
    // Cards of actions that are gone.
    for (ReviewActionCard* card : std::as_const(cards_)) {
        // Hidden at once but deleted later, because this pass may have been set off by a click on
        // that very card, whose handler is still on the stack.
        actionsLayout_->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    cards_ = kept;
    // Taking widgets out and adding them back is skipped when the ids and their order are the
    // same. Going from a, b, c to a, c differs, so a and c are both removed and added again in
    // order. A new card always makes the sequence differ, so it is sure to reach the layout.
    if (order != order_) {
        for (const QString& id : std::as_const(order))
            actionsLayout_->removeWidget(cards_.value(id));
        for (const QString& id : std::as_const(order))
            actionsLayout_->addWidget(cards_.value(id));
        order_ = order;
    }
    // Cards created while the page is already on screen are shown explicitly; for the others this
    // changes nothing.
    for (ReviewActionCard* card : std::as_const(cards_))
        card->setVisible(true);
}

QCoro::Task<> ReviewActionsScreen::arrange(QPointer<ReviewActionsScreen> self)
{
    if (!self || !self->academic_ || !self->tasks_)
        co_return;
    // Looked up at the click and not remembered from the last rebuild. If the item has gone in the
    // meantime, no editor opens.
    const std::optional<ReviewItem> item = self->academic_->reviewItem(self->reviewItemId_);
    if (!item)
        co_return;
    // Hands over the review item and no existing task, which is what sets this call apart from
    // editAction().
    TaskEditor::Options options;
    options.academic = self->academic_;
    options.review = *item;
    // The editor's answer is not needed: the page follows the task controller. (The call is a
    // statement of its own: temporaries inside a co_await expression are not safe with this
    // compiler.)
    auto edited = TaskEditor::edit(self, *self->tasks_, std::move(options));
    co_await std::move(edited);
}

// Opens the editor for the item as it is at the click. Only the academic controller is required,
// the task controller just lends its clock.
QCoro::Task<> ReviewActionsScreen::updateReview(QPointer<ReviewActionsScreen> self)
{
    if (!self || !self->academic_)
        co_return;
    const std::optional<ReviewItem> item = self->academic_->reviewItem(self->reviewItemId_);
    if (!item)
        co_return;
    auto* editor = new ReviewEditor(*self->academic_, *item, self);
    // The same clock that rebuild() takes its now from, so the dialog and the page agree on the
    // time.
    if (self->tasks_)
        editor->setClock(self->tasks_->clock());
    auto opened = openDialog(editor);
    co_await std::move(opened);
}

// Works on the card's copy of the task from the moment of the click. The academic controller goes
// along in the options, so without it the editor is not opened.
QCoro::Task<> ReviewActionsScreen::editAction(QPointer<ReviewActionsScreen> self, VeloTask task)
{
    if (!self || !self->academic_ || !self->tasks_)
        co_return;
    TaskEditor::Options options;
    options.existing = task;
    options.academic = self->academic_;
    auto edited = TaskEditor::edit(self, *self->tasks_, std::move(options));
    co_await std::move(edited);
}

// Needs only the task controller, so unlike editing it does not check the academic one.
QCoro::Task<> ReviewActionsScreen::toggleAction(QPointer<ReviewActionsScreen> self, VeloTask task)
{
    if (!self || !self->tasks_)
        co_return;
    // A refusal shows as the task controller's message on the page.
    auto toggled = self->tasks_->toggle(std::move(task));
    co_await std::move(toggled);
}

// Asks first and deletes only on a yes. The task is moved away only after the answer, as its title
// is needed for the question.
QCoro::Task<> ReviewActionsScreen::deleteAction(QPointer<ReviewActionsScreen> self, VeloTask task)
{
    if (!self)
        co_return;
    // A local of the coroutine, so it lives across the wait below.
    const ConfirmDialog::Request request{.title = QStringLiteral("删除这次复习行动？"),
               .text = QStringLiteral("“") + task.title()
                       + QStringLiteral("”将从行动历史和任务列表移除，当前没有恢复入口。知识点和复习状态保留。"
                                        "如果只是不再执行，可以在编辑中将状态改为“已取消”。"),
               .noText = QStringLiteral("保留"),
               .yesText = QStringLiteral("删除行动"),
               .destructive = true};
    auto asked = ConfirmDialog::ask(self, request);
    const bool remove = co_await std::move(asked);
    // Everything is checked again, because the dialog may have stayed open for a long time. If the
    // page was destroyed or hidden meanwhile, or the task controller has gone, even a confirmed
    // request deletes nothing.
    if (!self || !remove || !self->isVisible() || !self->tasks_)
        co_return;
    auto deleted = self->tasks_->deleteTask(std::move(task));
    co_await std::move(deleted);
}

} // namespace velorin
