/*
 * Shows the assignments of one course from a snapshot read from the repository, and runs the
 * dialogs that change them. runLoad replaces the snapshot and raises generation_; rebuild then
 * updates the fixed widgets and makes the cards again only when the generation, the lock or the
 * archive state has changed. The operations behind the cards and the two add buttons first check
 * flags synchronously, then start a static coroutine that holds the page in a QPointer, because
 * the page may be destroyed while a dialog is open. loading_ and dialogOpen_ are the shared flags
 * that keep a second operation from starting. Changes become visible through a new load, not
 * through the controllers' signals, which only redraw from the snapshot already held.
 */
#include "ui/academic/course_assignments_screen.h"

#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "application/tasks/assignment_store.h"
#include "domain/academic/school_time.h"
#include "platform/detached.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "ui/academic/assignment_preview.h"
#include "ui/academic/assignment_template_editor.h"
#include "ui/academic/course_state.h"
#include "ui/academic/page_parts.h"
#include "ui/academic/record_list_parts.h"
#include "ui/academic/weeks_text.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icon_button.h"

#include <QLoggingCategory>
#include <QProgressBar>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace velorin {

namespace parts = pageparts;

namespace {

Q_LOGGING_CATEGORY(lcAssignments, "velorin.academic")

// The start of the year 9999 (UTC): where a task without a due time sorts.
constexpr qint64 kNoDue = 253370764800000LL;

bool isOpen(TaskStatus status)
{
    return status == TaskStatus::todo || status == TaskStatus::doing;
}

} // namespace

// Builds the fixed widgets once, so that later rebuilds only fill, show or hide them. The
// controllers come as references but are kept in QPointers, which turn null if a controller is
// destroyed before the page.
CourseAssignmentsScreen::CourseAssignmentsScreen(QString courseId, AcademicController& academic, TaskController& tasks,
                                                 std::shared_ptr<AssignmentStore> repository,
                                                 QWidget* parent)
    : PageScaffold(QStringLiteral(" · 课程作业"), parent), courseId_(std::move(courseId)), academic_(&academic),
      tasks_(&tasks), repository_(std::move(repository)), ids_(&RandomIdSource::instance())
{
    setObjectName(QStringLiteral("course-assignments-screen"));
    setMaxContentWidth(1000);
    refresh_ = new IconButton(QStringLiteral("refresh"), QStringLiteral("刷新作业"), this);
    refresh_->setObjectName(QStringLiteral("assignments-refresh"));
    addTitleAction(refresh_);

    QWidget* column = this->column();
    auto* frame = new QWidget(column);
    auto* outer = new QVBoxLayout(frame);
    outer->setContentsMargins(0, 4, 0, 24);
    outer->setSpacing(12);
    progress_ = new QProgressBar(frame);
    progress_->setObjectName(QStringLiteral("assignments-loading"));
    progress_->setAccessibleName(QStringLiteral("正在读取作业"));
    // With minimum and maximum both 0, Qt draws a busy indicator instead of a percentage; the read
    // reports no progress that could fill a range.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(4);
    outer->addWidget(progress_);
    error_Label_ = parts::label(QString(), theme::TextRole::Error, frame, QStringLiteral("assignments-error"));
    outer->addWidget(error_Label_);

    // The progress bar and the error label lie outside this widget. It stays hidden until a
    // snapshot exists, so a failed first read can still show its message.
    body_ = new QWidget(frame);
    body_->setObjectName(QStringLiteral("assignments-body"));
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(parts::label(QStringLiteral("每份作业关联一个任务。单次修改、完成、取消和执行时间会在任务列表与日/周视图中共用。"),
                                   theme::TextRole::Body, body_, QStringLiteral("assignments-intro")));
    archivedNote_ = parts::label(QStringLiteral("课程或学期已归档，作业也已归档。历史只读保留，不再出现在日常列表、课表和提醒中；恢复后可继续使用。"),
                                 theme::TextRole::Hint, body_, QStringLiteral("assignments-archived"));
    layout->addWidget(archivedNote_);
    auto* actions = new QWidget(body_);
    auto* flow = new FlowLayout(8, 8, actions);
    flow->setContentsMargins(0, 0, 0, 0);
    addTemplate_ = parts::button(QStringLiteral("新增作业模板"), QStringLiteral("add-template"), theme::ButtonKind::Filled,
                                 actions, QStringLiteral("repeat"));
    addSingle_ = parts::button(QStringLiteral("新增单次作业"), QStringLiteral("add-single-assignment"),
                               theme::ButtonKind::Outlined, actions, QStringLiteral("add"));
    flow->addWidget(addTemplate_);
    flow->addWidget(addSingle_);
    layout->addWidget(actions);

    QLabel* templatesHeading = parts::label(QStringLiteral("作业模板"), theme::TextRole::Subtitle, body_,
                                            QStringLiteral("templates-heading"));
    templatesHeading->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(templatesHeading);
    layout->addWidget(parts::label(QStringLiteral("修改校历、学期或节次后，使用“核对并生成”预览截止日期的变化。"),
                                   theme::TextRole::Hint, body_, QStringLiteral("templates-note")));
    templatesEmpty_ = parts::label(QStringLiteral("还没有模板。每周重复的作业可以用模板生成。"), theme::TextRole::Hint,
                                   body_, QStringLiteral("templates-empty"));
    layout->addWidget(templatesEmpty_);
    // The cards get a container and layout of their own, so replacing them leaves the headings and
    // notes around them in place. The rebuild finds the container through the layout's
    // parentWidget.
    auto* templates = new QWidget(body_);
    templatesLayout_ = new QVBoxLayout(templates);
    templatesLayout_->setContentsMargins(0, 0, 0, 0);
    templatesLayout_->setSpacing(8);
    layout->addWidget(templates);

    // The text stays empty here because it holds the task count, which is known only once
    // rebuildTasks has a snapshot.
    tasksHeading_ = parts::label(QString(), theme::TextRole::Subtitle, body_, QStringLiteral("assignment-tasks-heading"));
    tasksHeading_->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(tasksHeading_);
    tasksZone_ = parts::label(QString(), theme::TextRole::Hint, body_, QStringLiteral("assignment-tasks-zone"));
    layout->addWidget(tasksZone_);
    tasksEmpty_ = parts::label(QStringLiteral("还没有作业，可以先新增一份单次作业。"), theme::TextRole::Hint, body_,
                               QStringLiteral("assignment-tasks-empty"));
    layout->addWidget(tasksEmpty_);
    auto* taskList = new QWidget(body_);
    tasksLayout_ = new QVBoxLayout(taskList);
    tasksLayout_->setContentsMargins(0, 0, 0, 0);
    tasksLayout_->setSpacing(8);
    layout->addWidget(taskList);
    outer->addWidget(body_);
    addWidget(frame);

    connect(refresh_, &IconButton::clicked, this, [this] {
        if (!loading_)
            startDetached(runRefresh(QPointer<CourseAssignmentsScreen>(this)), "Refreshing assignments");
    });
    // An empty optional asks for a new template or task; the buttons on the cards pass the
    // existing one to the same methods.
    connect(addTemplate_, &QPushButton::clicked, this, [this] { editTemplate(std::nullopt); });
    connect(addSingle_, &QPushButton::clicked, this, [this] { editTask(std::nullopt); });
    // Both signals redraw from the held snapshot without reading the repository. They matter for
    // the archive state, which is asked of the academic controller on each rebuild.
    connect(&academic, &AcademicController::changed, this, &CourseAssignmentsScreen::rebuild);
    connect(&tasks, &TaskController::changed, this, &CourseAssignmentsScreen::rebuild);
    // This has to stay last: a QCoro task starts at once, and runLoad calls rebuild, which
    // dereferences the widgets created above.
    load();
}

CourseAssignmentsScreen::~CourseAssignmentsScreen() = default;

// Copies the matching tasks in snapshot order and then sorts them stably, so tasks with the same
// open state and the same due time keep the snapshot's order.
QList<VeloTask> CourseAssignmentsScreen::listedTasks(const AssignmentSnapshot& snapshot)
{
    QList<VeloTask> listed;
    for (const VeloTask& task : snapshot.tasks()) {
        // The assignment is tested before it is dereferenced. A deleted assignment instance hides
        // its task even when the task itself is not marked as deleted.
        if (!task.deletedAt() && task.assignment() && task.assignment()->meta().isLive())
            listed.append(task);
    }
    std::stable_sort(listed.begin(), listed.end(), [](const VeloTask& a, const VeloTask& b) {
        const bool aOpen = isOpen(a.status());
        const bool bOpen = isOpen(b.status());
        if (aOpen != bOpen)
            return aOpen;
        return a.dueAt().value_or(kNoDue) < b.dueAt().value_or(kNoDue);
    });
    return listed;
}

// Asks the controller's present data rather than the snapshot, so a course archived elsewhere
// locks this page at the next rebuild without a new read. The pointer passed on is null once the
// controller is gone.
bool CourseAssignmentsScreen::archived() const
{
    return courseGoneOrArchived(academic_.data(), courseId_);
}

// The common guard of the operations that change something. dialogOpen_ is part of it, so a
// coroutine has to clear that flag before it calls another guarded operation. editTask has a
// looser check of its own.
bool CourseAssignmentsScreen::blocked() const
{
    return loading_ || dialogOpen_ || archived();
}

// No check of loading_ is needed here: runLoad has no suspension point, so one read is finished
// before the next can start.
void CourseAssignmentsScreen::load()
{
    startDetached(runLoad(QPointer<CourseAssignmentsScreen>(this)), "Loading assignments");
}

// Reads the snapshot between two rebuilds, the first with the page locked and the second with the
// result. A failed read keeps the earlier snapshot, so the old cards remain below the error text.
QCoro::Task<> CourseAssignmentsScreen::runLoad(QPointer<CourseAssignmentsScreen> self)
{
    if (!self)
        co_return;
    // The first rebuild sees loading_ set. With a snapshot of generation 1 already shown, the
    // shape turns from (1, false, false) to (1, true, false), and the cards are remade with their
    // buttons disabled.
    self->loading_ = true;
    self->error_.clear();
    self->rebuild();
    try {
        // The read is one synchronous transaction on the UI thread.
        AssignmentSnapshot loaded = self->repository_->load(self->courseId_);
        // Reached only when the read returned. An exception skips both lines, so the snapshot and
        // its generation stay a matching pair.
        self->snapshot_ = std::move(loaded);
        ++self->generation_;
    } catch (const std::exception& e) {
        // The log gets just the type of the exception, and the user gets a fixed sentence; the
        // exception's own text goes to neither.
        qCWarning(lcAssignments, "Assignment load failed (%s).", errorTypeName(e));
        self->error_ = QStringLiteral("无法读取作业，请重试。");
    }
    // Runs after success and failure alike and has to precede the rebuild, which derives the lock
    // from this flag. Otherwise the buttons would stay disabled.
    self->loading_ = false;
    self->rebuild();
    co_return;
}

// Lets the task controller read its data first and starts the page's own read afterwards, so both
// are fresh when the cards are built.
QCoro::Task<> CourseAssignmentsScreen::runRefresh(QPointer<CourseAssignmentsScreen> self)
{
    if (!self || !self->tasks_)
        co_return;
    // The page may be closed while this reload is awaited, which is why self is tested again
    // before load.
    auto reloading = self->tasks_->load();
    co_await reloading;
    if (self)
        self->load();
}

// Brings the fixed widgets in line with the flags and the snapshot, and passes on to the card
// builders only when needed. It can be called at any time and any number of times, as the
// controllers' signals do.
void CourseAssignmentsScreen::rebuild()
{
    // Until the first read succeeds there is no course name, and the title is the suffix alone.
    setTitle((snapshot_ ? snapshot_->course().name() : QString()) + QStringLiteral(" · 课程作业"));
    refresh_->setEnabled(!loading_);
    progress_->setVisible(loading_);
    parts::show(error_Label_, error_);
    // rebuildTemplates, rebuildTasks and dueText dereference the snapshot without a test of their
    // own, so the return below is what protects them.
    body_->setVisible(snapshot_.has_value());
    if (!snapshot_)
        return;
    const bool isArchived = archived();
    // An open dialog is not part of this lock. The buttons stay enabled then, and the guards of
    // the operations ignore the click.
    const bool locked = loading_ || isArchived;
    archivedNote_->setVisible(isArchived);
    addTemplate_->setEnabled(!locked);
    addSingle_->setEnabled(!locked);
    // The cards are made again only when what they show changed (a new read, the lock or the
    // archive state), so a notification of the controllers keeps focus and scroll.
    const auto shape = std::make_tuple(generation_, locked, isArchived);
    // builtShape_ starts with generation -1, so the first snapshot, generation 1, does not match
    // and gets its cards. A later notification with an unchanged (1, false, false) returns here.
    if (shape == builtShape_)
        return;
    builtShape_ = shape;
    rebuildTemplates(locked);
    rebuildTasks(locked);
}

// Discards all template cards and makes new ones from the snapshot. There is no reuse by id, since
// rebuild calls this only when the content or the state of the buttons may differ.
void CourseAssignmentsScreen::rebuildTemplates(bool locked)
{
    QList<AssignmentTemplate> listed;
    for (const AssignmentTemplate& assignmentTemplate : snapshot_->templates()) {
        // The snapshot can contain templates already marked as deleted; these get no card and do
        // not count for the empty notice.
        if (assignmentTemplate.meta().isLive())
            listed.append(assignmentTemplate);
    }
    templatesEmpty_->setVisible(listed.isEmpty());
    // Deletion is deferred because a click handler of one of these cards may still be on the call
    // stack. Until the event loop deletes it, a card is out of the layout and hidden, so it does
    // not appear beside its replacement.
    for (QWidget* gone : std::as_const(templateCards_)) {
        templatesLayout_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    templateCards_.clear();
    templateOrder_.clear();
    for (const AssignmentTemplate& assignmentTemplate : listed) {
        const QString id = assignmentTemplate.id();
        auto* card = new Card(templatesLayout_->parentWidget());
        card->setObjectName(QStringLiteral("template-") + id);
        card->setAccessibleName(assignmentTemplate.titlePattern());
        card->contentLayout()->addWidget(parts::label(assignmentTemplate.titlePattern(), theme::TextRole::Subtitle,
                                                      card, QStringLiteral("template-title")));
        // Two lines of text: whether the template is enabled and its assignment weeks, then its
        // calendar policy.
        card->contentLayout()->addWidget(parts::label(
            (assignmentTemplate.enabled() ? QStringLiteral("已启用") : QStringLiteral("已停用"))
                + QStringLiteral(" · 作业周 ") + weeksText(assignmentTemplate.weeks()) + QLatin1Char('\n')
                + label(assignmentTemplate.calendarPolicy()),
            theme::TextRole::Hint, card, QStringLiteral("template-details")));
        auto* buttons = new QWidget(card);
        auto* flow = new FlowLayout(4, 4, buttons);
        flow->setContentsMargins(0, 0, 0, 0);
        // Makes one text button with the template's id in its key; for id a1 the first becomes
        // edit-template-a1. Capturing by reference is fine because the lambda is called only
        // within this pass of the loop.
        const auto action = [&](const QString& text, const QString& key) {
            QPushButton* button = parts::button(text, key + id, theme::ButtonKind::Text, buttons);
            button->setEnabled(!locked);
            flow->addWidget(button);
            return button;
        };
        QPushButton* edit = action(QStringLiteral("编辑模板"), QStringLiteral("edit-template-"));
        QPushButton* check = action(QStringLiteral("核对并生成"), QStringLiteral("check-template-"));
        QPushButton* remove = action(QStringLiteral("删除模板"), QStringLiteral("delete-template-"));
        card->contentLayout()->addWidget(buttons);
        // Each handler holds its own copy of the template, as the list is local and the snapshot
        // may be replaced before the click. A new generation makes new cards, and with them new
        // copies.
        connect(edit, &QPushButton::clicked, this, [this, assignmentTemplate] { editTemplate(assignmentTemplate); });
        connect(check, &QPushButton::clicked, this, [this, assignmentTemplate] { preview(assignmentTemplate); });
        connect(remove, &QPushButton::clicked, this, [this, assignmentTemplate] { deleteTemplate(assignmentTemplate); });
        templatesLayout_->addWidget(card);
        templateCards_.append(card);
        // Kept in step with the layout, so the ids read from outside follow the visible order.
        templateOrder_.append(id);
    }
}

// Gives the due time as a clock in the semester's timezone shows it, independent of the zone this
// device is set to.
QString CourseAssignmentsScreen::dueText(qint64 instant) const
{
    const QString zone = snapshot_->semester().timezone();
    // The local fields are put into a QDateTime labelled UTC so that they are not converted a
    // second time. Instant 0 in Asia/Shanghai reads 08:00 on 1 January 1970, and 08:00 is what
    // formatDate receives.
    if (const std::optional<ZonedReading> reading = SchoolTime::tryLocal(instant, zone)) {
        return formatDate(QDateTime(QDate(reading->year, reading->month, reading->day),
                                    QTime(reading->hour, reading->minute), QTimeZone::utc()));
    }
    // A zone this machine does not know: the value without conversion.
    return formatDate(QDateTime::fromMSecsSinceEpoch(instant, QTimeZone::utc()));
}

// Rebuilds the heading, the notes and all task cards from the snapshot. Like the templates, the
// cards are discarded and made anew.
void CourseAssignmentsScreen::rebuildTasks(bool locked)
{
    const QList<VeloTask> listed = listedTasks(*snapshot_);
    // The number counts every listed task, closed ones included, so it need not equal the work
    // still to be done.
    parts::show(tasksHeading_, QStringLiteral("课程作业（") + QString::number(listed.size()) + QStringLiteral("）"));
    parts::show(tasksZone_, QStringLiteral("截止时间显示：") + snapshot_->semester().timezone()
                                + QStringLiteral("；已完成、已取消保留在此处。"));
    tasksEmpty_->setVisible(listed.isEmpty());
    for (QWidget* gone : std::as_const(taskCards_)) {
        tasksLayout_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    taskCards_.clear();
    taskOrder_.clear();
    // Asked separately because locked is also true during a read; the wording of the open button
    // may follow the archive state alone.
    const bool isArchived = archived();
    for (const VeloTask& task : listed) {
        // The dereference relies on listedTasks, which keeps only tasks that have an assignment.
        const AssignmentInstance& instance = *task.assignment();
        auto* card = new Card(tasksLayout_->parentWidget());
        card->setObjectName(QStringLiteral("assignment-task-") + task.id());
        card->setAccessibleName(task.title());
        card->contentLayout()->addWidget(
            parts::label(task.title(), theme::TextRole::Subtitle, card, QStringLiteral("assignment-task-title")));
        // A task with a template id and source week 5 reads 第 5 周作业 after its status, and a
        // missing week is shown as 0. Without a template id it is called a single assignment.
        QString kind = label(task.status()) + QStringLiteral(" · ")
                       + (instance.templateId() ? QStringLiteral("第 ") + QString::number(instance.sourceWeek().value_or(0))
                                                      + QStringLiteral(" 周作业")
                                                : QStringLiteral("单次作业"));
        // Marks tasks with fields that were changed for this one occurrence, so a difference from
        // the template is recognisable in the list.
        if (!instance.overriddenFields().isEmpty())
            kind += QStringLiteral(" · 有单次修改");
        card->contentLayout()->addWidget(
            parts::label(kind, theme::TextRole::Body, card, QStringLiteral("assignment-task-kind")));
        card->contentLayout()->addWidget(parts::label(
            task.dueAt() ? QStringLiteral("截止 ") + dueText(*task.dueAt()) : QStringLiteral("未设置截止时间"),
            theme::TextRole::Hint, card, QStringLiteral("assignment-task-due")));
        auto* buttons = new QWidget(card);
        auto* flow = new FlowLayout(4, 4, buttons);
        flow->setContentsMargins(0, 0, 0, 0);
        QPushButton* open = parts::button(isArchived ? QStringLiteral("查看作业") : QStringLiteral("编辑作业 / 状态"),
                                          QStringLiteral("open-assignment-") + task.id(), theme::ButtonKind::Text,
                                          buttons);
        // Opening depends on the read alone, so an archived course still lets its assignments be
        // viewed. Deleting below follows the full lock.
        open->setEnabled(!loading_);
        QPushButton* remove = parts::button(QStringLiteral("删除作业"), QStringLiteral("delete-assignment-") + task.id(),
                                            theme::ButtonKind::Text, buttons);
        remove->setEnabled(!locked);
        flow->addWidget(open);
        flow->addWidget(remove);
        card->contentLayout()->addWidget(buttons);
        // The copy in the handler keeps the task as it was when the card was built, and remains
        // usable after the snapshot is replaced.
        connect(open, &QPushButton::clicked, this, [this, task] { editTask(task); });
        connect(remove, &QPushButton::clicked, this, [this, task] { deleteTask(task); });
        tasksLayout_->addWidget(card);
        taskCards_.append(card);
        taskOrder_.append(task.id());
    }
}

// An empty argument creates a template. The snapshot is required because the coroutine hands it to
// the editor without testing it again.
void CourseAssignmentsScreen::editTemplate(std::optional<AssignmentTemplate> assignmentTemplate)
{
    if (blocked() || !snapshot_)
        return;
    startDetached(runEditTemplate(QPointer<CourseAssignmentsScreen>(this), std::move(assignmentTemplate)),
                  "Assignment template editor");
}

// Runs the template editor and passes its result to the preview. The editor only returns a
// template; writing is left to the preview step.
QCoro::Task<> CourseAssignmentsScreen::runEditTemplate(QPointer<CourseAssignmentsScreen> self,
                                                       std::optional<AssignmentTemplate> assignmentTemplate)
{
    if (!self || !self->tasks_)
        co_return;
    // Set before the dialog exists and cleared after the wait. If it stayed set, blocked() would
    // refuse every later operation of this page.
    self->dialogOpen_ = true;
    auto editing = AssignmentTemplateEditor::edit(self, *self->snapshot_, std::move(assignmentTemplate),
                                                  self->tasks_->clock(), *self->ids_);
    const std::optional<AssignmentTemplate> edited = co_await editing;
    // Resuming does not mean that the page still exists; no member may be touched before this
    // test.
    if (!self)
        co_return;
    // Has to happen before the call of preview, whose blocked() check would otherwise drop the
    // edited template without a message.
    self->dialogOpen_ = false;
    // Cancelled: nothing changed, so the page is not read again.
    if (edited)
        self->preview(*edited);
}

// The common way for a template into the repository: the check button passes the stored one, the
// editor its result and deleteTemplate the deleted form. Taken by value, as it is moved on into
// the coroutine.
void CourseAssignmentsScreen::preview(AssignmentTemplate assignmentTemplate)
{
    if (blocked() || !snapshot_)
        return;
    startDetached(runPreview(QPointer<CourseAssignmentsScreen>(this), std::move(assignmentTemplate)),
                  "Assignment preview");
}

// Awaits the preview dialog and reads the page again afterwards. Only an applied preview makes the
// task controller reload as well.
QCoro::Task<> CourseAssignmentsScreen::runPreview(QPointer<CourseAssignmentsScreen> self,
                                                  AssignmentTemplate assignmentTemplate)
{
    if (!self || !self->tasks_)
        co_return;
    self->dialogOpen_ = true;
    auto previewing = AssignmentPreview::preview(self, *self->snapshot_, std::move(assignmentTemplate),
                                                 self->repository_, self->tasks_->clock(), *self->ids_);
    const bool applied = co_await previewing;
    if (!self)
        co_return;
    self->dialogOpen_ = false;
    // tasks_ is tested again because the controller can be destroyed while the dialog is open; the
    // page's own read below does not depend on it.
    if (applied && self->tasks_) {
        // The task list of the space picks up what the repository wrote.
        auto reloading = self->tasks_->load();
        co_await reloading;
        if (!self)
            co_return;
    }
    // Also runs when the preview was not applied, so the page then shows what the repository holds
    // at that moment.
    self->load();
}

// Builds a copy of the template marked as deleted and sends it through preview, so a deletion uses
// the same path as an edit.
void CourseAssignmentsScreen::deleteTemplate(const AssignmentTemplate& assignmentTemplate)
{
    if (blocked() || !snapshot_ || !tasks_)
        return;
    // The deleted form goes through the same preview; nothing is removed before it is confirmed.
    const qint64 now = tasks_->clock().now();
    // One clock reading serves as both the revision time and the deletion time, so the two agree.
    // All other fields are copied unchanged; a field added to the constructor has to be passed on
    // here too.
    AssignmentTemplate deleted(assignmentTemplate.meta().revised(now).withDeletedAt(now), assignmentTemplate.courseId(),
                               assignmentTemplate.titlePattern(), assignmentTemplate.notesPattern(),
                               assignmentTemplate.weeks(), assignmentTemplate.dueWeekOffset(),
                               assignmentTemplate.dueWeekday(), assignmentTemplate.dueTime(),
                               assignmentTemplate.periodEdge(), assignmentTemplate.duePeriod(),
                               assignmentTemplate.calendarPolicy(), assignmentTemplate.enabled());
    preview(std::move(deleted));
}

// Does not use blocked(), as an existing task may be opened on an archived course while a new one
// is refused. No snapshot is needed either, because the editor gets the course id only.
void CourseAssignmentsScreen::editTask(std::optional<VeloTask> task)
{
    // Viewing an assignment stays possible on an archived course (the editor is read-only then).
    if (loading_ || dialogOpen_ || (!task && archived()))
        return;
    startDetached(runTask(QPointer<CourseAssignmentsScreen>(this), std::move(task)), "Assignment task editor");
}

// Opens the shared task editor for a new or an existing assignment, with the course and the
// category fixed to this page.
QCoro::Task<> CourseAssignmentsScreen::runTask(QPointer<CourseAssignmentsScreen> self, std::optional<VeloTask> task)
{
    if (!self || !self->tasks_)
        co_return;
    TaskEditor::Options options;
    // When this is empty the editor creates a task, and the initial course and category below are
    // its starting values.
    options.existing = std::move(task);
    options.academic = self->academic_.data();
    options.initialCourseId = self->courseId_;
    options.initialCategory = TaskCategory::assignment;
    options.lockCategoryAndCourse = true;
    self->dialogOpen_ = true;
    auto editing = TaskEditor::edit(self, *self->tasks_, std::move(options));
    co_await editing;
    if (!self)
        co_return;
    self->dialogOpen_ = false;
    // The editor's result is not examined; the page is read again after a cancel too.
    self->load();
}

// The coroutine takes the task by value. The reference here points into the handler of a card,
// which a rebuild may delete while the question is open.
void CourseAssignmentsScreen::deleteTask(const VeloTask& task)
{
    if (blocked())
        return;
    startDetached(runDeleteTask(QPointer<CourseAssignmentsScreen>(this), task), "Deleting an assignment");
}

// Asks first, then deletes through the task controller and not through the repository.
QCoro::Task<> CourseAssignmentsScreen::runDeleteTask(QPointer<CourseAssignmentsScreen> self, VeloTask task)
{
    if (!self || !self->tasks_)
        co_return;
    const ConfirmDialog::Request request = recordlist::deletionQuestion(
        QStringLiteral("删除这份作业？"),
        QStringLiteral("“") + task.title() +
            QStringLiteral("”将从课程作业和任务列表移除。核对模板不会重新生成这份已删除作业。"));
    self->dialogOpen_ = true;
    auto asking = ConfirmDialog::ask(self, request);
    const bool remove = co_await asking;
    if (!self)
        co_return;
    self->dialogOpen_ = false;
    // The user's answer and the controller are both checked after the wait, since the controller
    // may have gone in the meantime.
    if (!remove || !self->tasks_)
        co_return;
    auto deleting = self->tasks_->deleteTask(task);
    const bool deleted = co_await deleting;
    if (!self)
        co_return;
    // Success reads again, which raises the generation and drops the card. Failure keeps the
    // snapshot and shows the controller's message, which stays until the next load clears it.
    if (deleted) {
        self->load();
    } else {
        self->error_ = self->tasks_ ? self->tasks_->message().value_or(QString()) : QString();
        self->rebuild();
    }
}

} // namespace velorin
