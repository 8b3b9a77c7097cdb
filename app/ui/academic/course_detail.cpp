/*
 * Shows one course with its state, its page text and its linked tasks, read from the academic and
 * the task controller. The changed signals of both lead to rebuild, which updates labels and
 * buttons in place, renders the page text again only when its signature differs and reuses task
 * cards by id. Buttons either push a further page onto the page stack or start a static coroutine
 * that opens a dialog; dialogOpen_ admits one such dialog at a time. The coroutines hold the page
 * in a QPointer and test it after waiting, because it may be closed meanwhile. They do not refresh
 * the page themselves but leave that to the controllers' signals.
 */
#include "ui/academic/course_detail.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "application/tasks/assignment_store.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "ui/academic/course_assignments_screen.h"
#include "ui/academic/course_editor.h"
#include "ui/academic/course_exams_screen.h"
#include "ui/academic/course_learning_screen.h"
#include "ui/academic/course_schedule_screen.h"
#include "ui/academic/delete_course.h"
#include "ui/academic/page_parts.h"
#include "ui/attachments/course_attachment_manager.h"
#include "ui/attachments/course_markdown.h"
#include "ui/attachments/course_page_editor.h"
#include "ui/widgets/page_stack.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/snack_bar_host.h"
#include "ui/widgets/stacking_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

namespace parts = pageparts;

namespace {

// Stands in for the text of a page that exists but is empty, while the sentence below is for a
// course without a page. Both go through the same renderer as real page text.
const QString kEmptyPage = QStringLiteral("把这门课的重要信息放在这里：成绩组成、教材、作业要求、教学网站……");
const QString kNoPage = QStringLiteral("课程主页暂时无法读取，请返回后重试。");

} // namespace

// One linked task: a done toggle, its title and a line with its kind, state and due time; a tap
// opens the task editor.
class LinkedTaskCard : public Card {
public:
    // Creates the parts without content; a card is complete only after its first setTask.
    explicit LinkedTaskCard(QWidget* parent) : Card(parent)
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        toggle_ = new IconButton(QStringLiteral("radio_button_unchecked"), QStringLiteral("标记完成"), this);
        toggle_->setObjectName(QStringLiteral("linked-task-toggle"));
        row->addWidget(toggle_, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title_ = parts::label(QString(), theme::TextRole::Subtitle, this, QStringLiteral("linked-task-title"));
        subtitle_ = parts::label(QString(), theme::TextRole::Hint, this, QStringLiteral("linked-task-subtitle"));
        texts->addWidget(title_);
        texts->addWidget(subtitle_);
        // The stretch gives the texts all the width that the toggle leaves over.
        row->addLayout(texts, 1);
        contentLayout()->addLayout(row);
    }

    // Serves new and reused cards alike. Whatever depends on the task therefore has to be set in
    // both directions here, or a reused card would keep traces of its earlier state.
    void setTask(const VeloTask& task, const QString& due, bool canToggle, bool canOpen)
    {
        // The click handlers read this copy at the moment of the click, so they act on the task of
        // the latest rebuild.
        task_ = task;
        setObjectName(QStringLiteral("linked-task-") + task.id());
        const bool done = task.status() == TaskStatus::done;
        const bool open = task.status() == TaskStatus::todo || task.status() == TaskStatus::doing;
        toggle_->setIconName(done ? QStringLiteral("check_circle-fill") : QStringLiteral("radio_button_unchecked"),
                             done ? theme::kTaskDone : theme::kTaskOpen);
        toggle_->setToolTipText(open ? QStringLiteral("标记完成") : QStringLiteral("恢复为待办"));
        toggle_->setEnabled(canToggle);
        parts::show(title_, task.title());
        // Names the ordinary role explicitly, so the title of a reopened task loses its done
        // style.
        theme::setTextRole(title_, done ? theme::TextRole::Done : theme::TextRole::Subtitle);
        // The line consists of an optional review prefix, the status and the due text. The caller
        // formats the due text because the card knows no timezone.
        parts::show(subtitle_, (task.isReviewAction() ? QStringLiteral("复习行动 · ") : QString()) + label(task.status())
                                   + QStringLiteral(" · ") + due);
        setAccessibleName(task.title());
        setAccessibleState(label(task.status()));
        // Opening and toggling are granted separately: a task that may not be edited can still be
        // opened for viewing.
        setClickable(canOpen);
    }

    // Requires an earlier setTask, as the optional is dereferenced without a test. rebuildTasks
    // fills a new card in the same pass that creates it.
    const VeloTask& task() const { return *task_; }
    IconButton* toggle() const { return toggle_; }

private:
    IconButton* toggle_;
    QLabel* title_;
    QLabel* subtitle_;
    std::optional<VeloTask> task_;
};

// ---------------------------------------------------------------------------------------------

CourseDetail::CourseDetail(QString courseId, AcademicController& academic, TaskController& tasks,
                           PersonalScheduleController& personal, QWidget* parent)
    : PageScaffold(QStringLiteral("课程"), parent), courseId_(std::move(courseId)), academic_(&academic),
      tasks_(&tasks), personal_(&personal), confirm_(defaultPlanConfirmer())
{
    setObjectName(QStringLiteral("course-detail"));
    setMaxContentWidth(900);
    QWidget* column = this->column();

    // This notice and body_ are both children of the column, and rebuild shows one or the other
    // depending on whether the course is found.
    missing_ = parts::label(QStringLiteral("未找到这门课程。"), theme::TextRole::Body, column,
                            QStringLiteral("course-detail-missing"));
    missing_->setAlignment(Qt::AlignCenter);
    missing_->setContentsMargins(0, 48, 0, 0);
    addWidget(missing_);

    body_ = new QWidget(column);
    body_->setObjectName(QStringLiteral("course-detail-body"));
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    identity_ = parts::label(QString(), theme::TextRole::Hint, body_, QStringLiteral("course-identity"));
    layout->addWidget(identity_);
    teacher_ = parts::label(QString(), theme::TextRole::Body, body_, QStringLiteral("course-teacher"));
    layout->addWidget(teacher_);
    archivedNote_ = parts::label(QStringLiteral("已归档 · 作业和复习一并归档，只读保留历史；主页与附件保留。"),
                                 theme::TextRole::Hint, body_, QStringLiteral("course-archived-note"));
    layout->addWidget(archivedNote_);

    auto* row = new QWidget(body_);
    auto* flow = new FlowLayout(8, 8, row);
    flow->setContentsMargins(0, 0, 0, 0);
    // The common form of the outlined buttons in this row. The flow layout wraps them onto further
    // lines when the page is narrow.
    const auto rowButton = [row, flow](const QString& text, const QString& key, const QString& icon) {
        QPushButton* button = parts::button(text, key, theme::ButtonKind::Outlined, row, icon);
        flow->addWidget(button);
        return button;
    };
    exams_ = rowButton(QStringLiteral("课程考试"), QStringLiteral("course-exams"), QStringLiteral("flag"));
    assignments_ = rowButton(QStringLiteral("课程作业"), QStringLiteral("course-assignments"), QStringLiteral("checklist"));
    schedule_ = rowButton(QStringLiteral("排课与课次"), QStringLiteral("course-schedule"), QStringLiteral("calendar_today"));
    settings_ = rowButton(QStringLiteral("课程设置"), QStringLiteral("course-settings"), QStringLiteral("settings"));
    // Created without an icon, because rebuild chooses icon and text by whether the course is
    // archived.
    archive_ = rowButton(QStringLiteral("归档课程"), QStringLiteral("course-archive"), QString());
    delete_ = rowButton(QStringLiteral("删除课程"), QStringLiteral("course-delete"), QString());
    // The icon is set apart from the creation so that it gets the error colour; the next line
    // replaces the outlined kind given by rowButton.
    delete_->setIcon(icons::icon(QStringLiteral("delete"), theme::kError));
    theme::setButtonKind(delete_, theme::ButtonKind::DangerText);
    layout->addWidget(row);

    message_ = parts::label(QString(), theme::TextRole::Error, body_, QStringLiteral("course-message"));
    layout->addWidget(message_);

    learning_ = parts::button(QStringLiteral("课程学习"), QStringLiteral("course-learning"), theme::ButtonKind::Filled,
                              body_, QStringLiteral("menu_book"));
    // Without an alignment the layout would stretch the button over the whole width of the column.
    layout->addWidget(learning_, 0, Qt::AlignLeft);
    progress_ = parts::label(QString(), theme::TextRole::Body, body_, QStringLiteral("course-progress"));
    layout->addWidget(progress_);

    // The heading is read on one line: the actions go below it when they do not fit beside it,
    // and onto two lines when a large desktop font leaves no room for one.
    auto* pageHeading = new StackingRow(body_);
    pageHeading->setSpacing(4, 4);
    pageHeading->addWidget(parts::label(QStringLiteral("课程主页"), theme::TextRole::Subtitle, pageHeading,
                                        QStringLiteral("course-page-heading")),
                           1, {}, StackingRow::Need::Natural);
    auto* pageActions = new QWidget(pageHeading);
    auto* pageActionsRow = new FlowLayout(4, 4, pageActions);
    pageActionsRow->setContentsMargins(0, 0, 0, 0);
    manage_ = parts::button(QStringLiteral("管理附件"), QStringLiteral("manage-attachments"), theme::ButtonKind::Text,
                            pageActions, QStringLiteral("attach_file"));
    editPage_ = parts::button(QStringLiteral("编辑主页"), QStringLiteral("edit-course-page"), theme::ButtonKind::Text,
                              pageActions, QStringLiteral("edit"));
    pageActionsRow->addWidget(manage_);
    pageActionsRow->addWidget(editPage_);
    pageHeading->addWidget(pageActions, 0, {}, StackingRow::Need::Least, Qt::AlignLeft);
    layout->addSpacing(8);
    layout->addWidget(pageHeading);
    panel_ = new Card(body_);
    panel_->setObjectName(QStringLiteral("course-page-panel"));
    layout->addWidget(panel_);

    // The action goes below the heading when they do not fit side by side.
    auto* tasksHeading = new StackingRow(body_);
    tasksHeading->setSpacing(4, 4);
    tasksHeading_ = parts::label(QString(), theme::TextRole::Subtitle, tasksHeading, QStringLiteral("linked-tasks-heading"));
    tasksHeading->addWidget(tasksHeading_, 1, {}, StackingRow::Need::Natural);
    addTask_ = parts::button(QStringLiteral("添加课程任务"), QStringLiteral("add-course-task"), theme::ButtonKind::Text,
                             tasksHeading, QStringLiteral("add"));
    tasksHeading->addWidget(addTask_, 0, {}, StackingRow::Need::Least, Qt::AlignLeft);
    layout->addSpacing(8);
    layout->addWidget(tasksHeading);
    tasksMessage_ = parts::label(QString(), theme::TextRole::Error, body_, QStringLiteral("linked-tasks-message"));
    layout->addWidget(tasksMessage_);
    tasksEmpty_ = parts::label(QStringLiteral("还没有关联任务。也可以在原有任务的编辑窗口选择这门课。"),
                               theme::TextRole::Hint, body_, QStringLiteral("linked-tasks-empty"));
    layout->addWidget(tasksEmpty_);
    // Holds nothing but the task cards, so an index in its layout equals the position of the task
    // in the sorted list. rebuildTasks relies on that.
    auto* list = new QWidget(body_);
    tasksLayout_ = new QVBoxLayout(list);
    tasksLayout_->setContentsMargins(0, 0, 0, 0);
    tasksLayout_->setSpacing(8);
    layout->addWidget(list);
    addWidget(body_);

    // The coroutines are static and take this pointer instead of this, so that they can notice
    // after a wait that the page is gone.
    const QPointer<CourseDetail> self(this);
    connect(exams_, &QPushButton::clicked, this, &CourseDetail::openExams);
    connect(assignments_, &QPushButton::clicked, this, &CourseDetail::openAssignments);
    connect(schedule_, &QPushButton::clicked, this, &CourseDetail::openSchedule);
    connect(learning_, &QPushButton::clicked, this, &CourseDetail::openLearning);
    connect(settings_, &QPushButton::clicked, this, [self] { startDetached(editCourse(self), "Course settings"); });
    connect(archive_, &QPushButton::clicked, this,
            [self] { startDetached(confirmArchive(self), "Archiving a course"); });
    connect(delete_, &QPushButton::clicked, this, [self] { startDetached(deleteCourse(self), "Deleting a course"); });
    connect(manage_, &QPushButton::clicked, this,
            [self] { startDetached(manageAttachments(self), "Course attachments"); });
    connect(editPage_, &QPushButton::clicked, this, [self] { startDetached(editPage(self), "Course page editor"); });
    connect(addTask_, &QPushButton::clicked, this,
            [self] { startDetached(editTask(self, std::nullopt), "New course task"); });

    // Either controller can change what is shown, so both lead to the same full rebuild.
    connect(&academic, &AcademicController::changed, this, &CourseDetail::rebuild);
    connect(&tasks, &TaskController::changed, this, &CourseDetail::rebuild);
    // The controllers may already hold their data and have nothing to signal, so the first filling
    // is done here.
    rebuild();
}

CourseDetail::~CourseDetail() = default;

// Picks the tasks of the course that are not deleted, then sorts them with the done ones last and
// by title within each group.
QList<VeloTask> CourseDetail::linkedTasks(const QList<VeloTask>& all, const QString& courseId)
{
    QList<VeloTask> linked;
    for (const VeloTask& task : all) {
        if (task.courseId() == courseId && !task.deletedAt())
            linked.append(task);
    }
    std::stable_sort(linked.begin(), linked.end(), [](const VeloTask& a, const VeloTask& b) {
        const bool aDone = a.status() == TaskStatus::done;
        const bool bDone = b.status() == TaskStatus::done;
        // When just one of the two is done, a comes first exactly if b is the done one. All other
        // statuses form a single group.
        if (aDone != bDone)
            return bDone;
        // Compares by character code, without regard to the language: a title starting with B
        // comes before one starting with a. Equal titles keep the controller's order.
        return QString::compare(a.title(), b.title(), Qt::CaseSensitive) < 0;
    });
    return linked;
}

// Reads everything from the controllers on each call and keeps no copy of the course, so it can
// run after any signal. The costly parts, the rendered text and the cards, decide for themselves
// what to reuse.
void CourseDetail::rebuild()
{
    // One controller can still send a signal after the other was destroyed; without both there is
    // nothing consistent to show.
    if (!academic_ || !tasks_)
        return;
    const std::optional<Course> course = academic_->course(courseId_);
    missing_->setVisible(!course);
    body_->setVisible(course.has_value());
    if (!course) {
        setTitle(QStringLiteral("课程"));
        // The cards are hidden along with the body, so the reported order has to be empty too. The
        // cards themselves stay in cards_ and are reused if the course appears again.
        taskOrder_.clear();
        return;
    }
    setTitle(course->name());
    const std::optional<Semester> semester = academic_->semester(course->semesterId());
    const std::optional<CoursePage> page = academic_->page(courseId_);
    const bool archived = academic_->isArchived(*course);
    const bool academicIdle = !academic_->busy();

    parts::show(identity_, (semester ? semester->name() : QString()) + QStringLiteral(" · ") + course->code());
    parts::show(teacher_, QStringLiteral("任课教师：")
                              + (course->teacher().isEmpty() ? QStringLiteral("尚未填写教师") : course->teacher()));
    archivedNote_->setVisible(archived);

    settings_->setEnabled(academicIdle);
    // Goes by the course's own archivedAt and not by archived above, because confirmArchive
    // chooses its question by the same field. The button and the question thus name the same
    // action.
    const QString archiveText = course->archivedAt() ? QStringLiteral("恢复课程") : QStringLiteral("归档课程");
    if (archive_->text() != archiveText) {
        archive_->setText(archiveText);
        // Changed together with the text, so that a screen reader does not announce the previous
        // action.
        archive_->setAccessibleName(archiveText);
    }
    archive_->setIcon(icons::icon(course->archivedAt() ? QStringLiteral("undo") : QStringLiteral("lock"),
                                  theme::kPrimary));
    archive_->setEnabled(academicIdle);
    // Deleting works with both controllers, so each must have its data and be idle. The other
    // buttons here ask less.
    delete_->setEnabled(academic_->loaded() && academicIdle && tasks_->loaded() && !tasks_->busy());
    parts::show(message_, academic_->message().value_or(QString()));
    parts::show(progress_, QStringLiteral("复习进度：") + academic_->progress(courseId_).label());

    // Attachments and text belong to the page record; without one there is nothing to manage or
    // edit.
    manage_->setEnabled(page.has_value() && academicIdle);
    editPage_->setEnabled(page.has_value() && academicIdle);
    // Three cases: no page gives the notice that it cannot be read, a page with an empty body
    // gives the placeholder, and any other page gives its own text.
    QString body = !page ? kNoPage : page->body().isEmpty() ? kEmptyPage : page->body();
    QString signature = body;
    // Each attachment adds a line with its id, local URI and display name. Renaming a file or
    // moving it therefore changes the signature and causes a new rendering even though the body is
    // the same.
    if (page) {
        for (const LocalAttachment& attachment : academic_->attachments(page->id()))
            signature += QLatin1Char('\n') + attachment.id() + QLatin1Char(' ') + attachment.localUri() + QLatin1Char(' ') + attachment.displayName();
    }
    rebuildPage(body, signature);

    // The count in the heading includes done tasks, as the list does.
    const QList<VeloTask> linked = linkedTasks(tasks_->tasks(), courseId_);
    parts::show(tasksHeading_, QStringLiteral("关联任务 · ") + QString::number(linked.size()));
    // Adding is hidden for an archived course but merely disabled while the task controller is
    // busy, so the button does not come and go with each operation.
    addTask_->setVisible(!archived);
    addTask_->setEnabled(!tasks_->busy());
    parts::show(tasksMessage_, tasks_->message().value_or(QString()));
    tasksEmpty_->setVisible(linked.isEmpty());
    rebuildTasks(linked);
}

// The caller has already put body and attachments into the signature, so comparing one string is
// enough. On the first call no renderer exists, and one is made whatever the signature.
void CourseDetail::rebuildPage(const QString& body, const QString& signature)
{
    // The renderer is built again only when the text or the attachments changed, so a rebuild
    // for anything else keeps its selection.
    if (markdown_ && signature == pageSignature_)
        return;
    pageSignature_ = signature;
    // The old renderer leaves the layout at once, but its deletion waits for the event loop, in
    // case this call was caused by an event it is still handling.
    if (markdown_) {
        panel_->contentLayout()->removeWidget(markdown_);
        markdown_->hide();
        markdown_->deleteLater();
    }
    // Looked up again for its attachments only; the text comes as an argument and may be a
    // placeholder. Without a page the renderer gets an empty list.
    const std::optional<CoursePage> page = academic_->page(courseId_);
    markdown_ = new CourseMarkdown(body, page ? academic_->attachments(page->id()) : QList<LocalAttachment>{},
                                   academic_->attachmentStore(), {}, panel_);
    panel_->contentLayout()->addWidget(markdown_);
}

// Matches the existing cards to the new list by task id. With cards A and B and the list B, C, the
// card of B moves to index 0, C gets a new card at index 1, and A is left over and removed. Reused
// cards keep their widgets and connections.
void CourseDetail::rebuildTasks(const QList<VeloTask>& linked)
{
    const bool idle = !tasks_->busy();
    const DeviceZone& zone = tasks_->zone();
    QHash<QString, LinkedTaskCard*> kept;
    taskOrder_.clear();
    for (qsizetype i = 0; i < linked.size(); ++i) {
        const VeloTask& task = linked[i];
        // Taking the card out of the map means that whatever remains after the loop belongs to no
        // listed task. For an unknown id the result is a null pointer.
        LinkedTaskCard* card = cards_.take(task.id());
        if (!card) {
            card = new LinkedTaskCard(tasksLayout_->parentWidget());
            const QPointer<CourseDetail> self(this);
            // Connected once when the card is created. The handler asks the card for its task at
            // the click, so reusing a card for newer data needs no new connection.
            connect(card, &Card::clicked, this, [self, card] {
                if (self && self->tasks_ && !self->tasks_->busy())
                    startDetached(editTask(self, card->task()), "Editing a linked task");
            });
            connect(card->toggle(), &IconButton::clicked, this, [self, card] {
                if (!self || !self->tasks_)
                    return;
                // Toggling does not look at dialogOpen_, unlike the coroutines that open a dialog.
                // Whether it is offered at all was decided through canEditTask below.
                auto toggling = self->tasks_->toggle(card->task());
                startDetached(std::move(toggling), "Toggling a linked task");
            });
        }
        // Uses the zone of the task controller, whereas the page of course assignments shows due
        // times in the semester's timezone.
        const QString due = task.dueAt() ? formatDate(zone.local(*task.dueAt())) : QStringLiteral("未设截止时间");
        card->setTask(task, due, tasks_->canEditTask(task, academic_.data()), idle);
        // A card already in its place is left alone. A new card has index -1 and so is inserted,
        // and since earlier positions are settled first, one pass is enough.
        if (tasksLayout_->indexOf(card) != i) {
            tasksLayout_->removeWidget(card);
            tasksLayout_->insertWidget(int(i), card);
        }
        // A widget created under a parent that is already visible starts out hidden, so a new card
        // has to be shown explicitly.
        card->setVisible(true);
        kept.insert(task.id(), card);
        taskOrder_.append(task.id());
    }
    // Only cards whose task is no longer listed are still in the map. Their deletion is deferred
    // because one of their click handlers may be running.
    for (LinkedTaskCard* gone : std::as_const(cards_)) {
        tasksLayout_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    // From here on the map holds exactly the cards of the current list, which is what the next
    // call starts from.
    cards_ = std::move(kept);
}

// The new page takes references, so the controllers must be known to exist before they are
// dereferenced.
void CourseDetail::openExams()
{
    if (!academic_ || !tasks_ || !personal_)
        return;
    push(new CourseExamsScreen(*academic_, *tasks_, *personal_, courseId_));
}

// Takes over a page created without a parent. When this widget is in no page stack, the page is
// deleted here, as nobody else would own it.
void CourseDetail::push(QWidget* page)
{
    if (PageStack* stack = PageStack::of(this))
        stack->push(page);
    else
        page->deleteLater();
}

// The store is obtained through the task controller, so this page need not hold one itself.
void CourseDetail::openAssignments()
{
    if (!academic_ || !tasks_)
        return;
    push(new CourseAssignmentsScreen(courseId_, *academic_, *tasks_, AssignmentStore::of(*tasks_)));
}

void CourseDetail::openSchedule()
{
    if (!academic_ || !tasks_)
        return;
    auto* page = new CourseScheduleScreen(*academic_, courseId_, *tasks_);
    // Hands on this page's own confirmer before the page is pushed, so it is in place when the
    // user can first act there.
    page->setPlanConfirmer(confirm_);
    push(page);
}

void CourseDetail::openLearning()
{
    if (!academic_ || !tasks_)
        return;
    push(new CourseLearningScreen(*academic_, courseId_, *tasks_));
}

// Opens the settings with the course as it is at the click. The outcome is not examined, because a
// change arrives through the controller's signal.
QCoro::Task<> CourseDetail::editCourse(QPointer<CourseDetail> self)
{
    if (!self || self->dialogOpen_ || !self->academic_)
        co_return;
    const std::optional<Course> course = self->academic_->course(self->courseId_);
    if (!course)
        co_return;
    self->dialogOpen_ = true;
    auto opened = openDialog(new CourseEditor(*self->academic_, course->semesterId(), course, self));
    co_await opened;
    // With the page gone there is no flag left to clear, so this test also ends the coroutine
    // properly in that case.
    if (self)
        self->dialogOpen_ = false;
}

// Covers archiving and restoring: the course's archivedAt selects the wording, and the same
// controller call follows in both cases.
QCoro::Task<> CourseDetail::confirmArchive(QPointer<CourseDetail> self)
{
    if (!self || self->dialogOpen_ || !self->academic_)
        co_return;
    // This copy is kept while the question is open, and archiveCourse receives it afterwards. The
    // controller thus gets the state that the question was about.
    const std::optional<Course> course = self->academic_->course(self->courseId_);
    if (!course)
        co_return;
    ConfirmDialog::Request request;
    if (course->archivedAt()) {
        request.title = QStringLiteral("恢复课程？");
        request.text = QStringLiteral("课程会重新出现在未归档列表。若学期已归档，需同时恢复学期。");
    } else {
        request.title = QStringLiteral("归档课程？");
        request.text = QStringLiteral("课程及其作业、复习一并归档，退出日常列表和课表，并停止相关提醒。"
                                      "作业与复习历史只读保留，主页和附件不会删除；普通课程任务不受影响。");
    }
    request.noText = QStringLiteral("取消");
    request.yesText = QStringLiteral("确定");
    self->dialogOpen_ = true;
    auto asking = ConfirmDialog::ask(self, request);
    const bool yes = co_await asking;
    if (!self)
        co_return;
    self->dialogOpen_ = false;
    // The controller is tested once more, as it can disappear while the question is open.
    if (!yes || !self->academic_)
        co_return;
    // A refusal shows as the controller's message; the page follows the controller.
    auto archiving = self->academic_->archiveCourse(*course);
    co_await archiving;
}

// The dialog carries out the deletion and reports whether it happened; this coroutine then removes
// the page, which no longer has a course to show.
QCoro::Task<> CourseDetail::deleteCourse(QPointer<CourseDetail> self)
{
    if (!self || self->dialogOpen_ || !self->academic_ || !self->tasks_)
        co_return;
    const std::optional<Course> course = self->academic_->course(self->courseId_);
    if (!course)
        co_return;
    self->dialogOpen_ = true;
    auto deleting = showDeleteCourse(self, *self->academic_, *course, *self->tasks_);
    const bool deleted = co_await deleting;
    if (!self)
        co_return;
    self->dialogOpen_ = false;
    if (!deleted)
        co_return;
    // The stack is looked up while the page is still part of it; without a stack the page stays
    // and shows the notice for a missing course.
    PageStack* stack = PageStack::of(self);
    if (!stack)
        co_return;
    // The deletion's sentence was shown on this page; the page below takes it over.
    const QString sentence = self->snackBar()->message();
    // The sentence is copied before this call because the page may not outlive its removal.
    // Nothing below uses self.
    stack->remove(self);
    // The removed page may have been the last one, and there may be no sentence; in both cases no
    // message is shown.
    if (QWidget* below = stack->top(); below && !sentence.isEmpty())
        SnackBarHost::showOn(below, sentence);
}

// Checks for the page record again even though the button is disabled without one, because the
// record can vanish between the last rebuild and the click.
QCoro::Task<> CourseDetail::manageAttachments(QPointer<CourseDetail> self)
{
    if (!self || self->dialogOpen_ || !self->academic_ || !self->academic_->page(self->courseId_))
        co_return;
    self->dialogOpen_ = true;
    auto managing = CourseAttachmentManager::manage(self, *self->academic_, self->courseId_);
    co_await managing;
    if (self)
        self->dialogOpen_ = false;
}

// The editor gets the page as read at this moment, not the text last rendered, which may be a
// placeholder.
QCoro::Task<> CourseDetail::editPage(QPointer<CourseDetail> self)
{
    if (!self || self->dialogOpen_ || !self->academic_)
        co_return;
    const std::optional<CoursePage> page = self->academic_->page(self->courseId_);
    if (!page)
        co_return;
    self->dialogOpen_ = true;
    auto editing = CoursePageEditor::edit(self, *self->academic_, *page);
    co_await editing;
    if (self)
        self->dialogOpen_ = false;
}

// Used for adding and for opening a card. Besides an open dialog, a busy task controller also
// prevents it, matching the state that rebuild gives to the button and the cards.
QCoro::Task<> CourseDetail::editTask(QPointer<CourseDetail> self, std::optional<VeloTask> task)
{
    if (!self || self->dialogOpen_ || !self->tasks_ || self->tasks_->busy())
        co_return;
    TaskEditor::Options options;
    options.existing = std::move(task);
    options.academic = self->academic_.data();
    // Only a new task is given this course as its starting value; an existing one is passed with
    // its own data.
    if (!options.existing)
        options.initialCourseId = self->courseId_;
    self->dialogOpen_ = true;
    auto editing = TaskEditor::edit(self, *self->tasks_, std::move(options));
    co_await editing;
    if (self)
        self->dialogOpen_ = false;
}

} // namespace velorin
