/*
 * Shows one task as a clickable card and starts the actions a user can take on it. The widgets are
 * built once; setTask then stores a task with the current time and refresh copies both into them,
 * so a card can be reused for another task. The actions run as detached coroutines that outlast
 * the click: those for editing and deleting are static and take guarded pointers and a copy of the
 * task, so they survive the card. Results are not written back here; the card changes when setTask
 * is called again. The controllers are held as guarded pointers and tested before use.
 */
#include "ui/tasks/task_card.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "ui/academic/course_detail.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/card.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/menu_dialog.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/wrap_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <memory>

namespace velorin {

namespace {

// Small muted text of at most two lines, the rest cut with an ellipsis (the notes of a card).
class ClampedText : public QWidget {
public:
    explicit ClampedText(QWidget* parent) : QWidget(parent)
    {
        // The size is set in pixels through the theme's scaling, and every measurement below goes
        // through this font, so height and painting agree.
        QFont small = font();
        small.setPixelSize(theme::scaled(13));
        setFont(small);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Lets clicks on the notes fall through to the card, which opens the editor.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // An equal text returns early because refresh calls this on every notification. A new text can
    // need another number of lines, so the geometry is announced as well as a repaint.
    void setText(const QString& text)
    {
        if (text == text_)
            return;
        text_ = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    QString text() const { return text_; }

    bool hasHeightForWidth() const override { return true; }
    // Zero, one or two lines high. With a line spacing of 18, empty notes take 0, a short note 18
    // and a long one 36 pixels.
    int heightForWidth(int width) const override { return int(lines(width).size()) * fontMetrics().lineSpacing(); }
    // The 200 is a nominal width for layouts that ask before a real width is known; heightForWidth
    // gives the real height later.
    QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }
    QSize minimumSizeHint() const override { return QSize(40, fontMetrics().lineSpacing()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(theme::kHint);
        const int step = fontMetrics().lineSpacing();
        // drawText takes the baseline, not the top edge, so the first line starts one ascent down.
        int y = fontMetrics().ascent();
        for (const QString& line : lines(width())) {
            painter.drawText(0, y, line);
            y += step;
        }
    }

private:
    // The first line as laid out, and the rest of the text elided into the second.
    QStringList lines(int width) const
    {
        // No lines for empty text or before a width exists; the height is then 0 and nothing is
        // painted.
        if (text_.isEmpty() || width <= 0)
            return {};
        QString flat = text_;
        // Line breaks become spaces so that notes made of many short lines still fill both lines
        // instead of stopping at the first break.
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        QTextLayout layout(flat, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // A single line is laid out, and its length tells where to cut. If 30 of 50 characters
        // fit, head gets 30 and the other 20 go to the second line, elided if they are too wide.
        QTextLine first = layout.createLine();
        first.setLineWidth(width);
        layout.endLayout();
        const QString head = flat.left(first.textLength());
        const QString rest = flat.mid(first.textLength());
        if (rest.isEmpty())
            return {head};
        return {head, fontMetrics().elidedText(rest, Qt::ElideRight, width)};
    }

    QString text_;
};

// What a screen reader hears after the title: done, cancelled, in progress, overdue.
QString stateText(const VeloTask& task, qint64 now)
{
    // Done and cancelled each give a final word. The two open states go on below, where progress
    // and lateness can both apply.
    switch (task.status()) {
    case TaskStatus::done:
        return QStringLiteral("已完成");
    case TaskStatus::cancelled:
        return QStringLiteral("已取消");
    case TaskStatus::doing:
    case TaskStatus::todo:
        break;
    }
    // A late task in progress reads "进行中，已逾期"; one still to do and not late gives an empty text.
    QStringList parts;
    if (task.status() == TaskStatus::doing)
        parts.append(QStringLiteral("进行中"));
    if (task.isOverdue(now))
        parts.append(QStringLiteral("已逾期"));
    return parts.join(QStringLiteral("，"));
}

QLabel* smallLine(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Plain text, so that characters such as angle brackets are shown and not read as markup.
    label->setTextFormat(Qt::PlainText);
    QFont small = label->font();
    small.setPixelSize(theme::scaled(13));
    label->setFont(small);
    return label;
}

Chip* badge(const QString& name, const QString& text, const QColor& background, const QColor& colour, QWidget* parent)
{
    auto* chip = new Chip(text, Chip::Style::Badge, parent);
    chip->setObjectName(name);
    chip->setColours(background, colour);
    return chip;
}

} // namespace

TaskCard::TaskCard(const VeloTask& task, qint64 now, TaskController& tasks, AcademicController& academic,
                   PersonalScheduleController& personal, QWidget* parent)
    : QWidget(parent), task_(task), now_(now), tasks_(&tasks), academic_(&academic), personal_(&personal)
{
    // build must come first: setTask ends in refresh, which uses the widgets without testing them.
    build();
    setTask(task, now);
}

TaskCard::~TaskCard() = default;

// None once the dialog is destroyed, because the guarded pointer then reads as null.
MenuDialog* TaskCard::menu() const
{
    return menu_.data();
}

// Lays out toggle, body and menu button in one row, with the parts that differ per task left
// blank. refresh fills them and hides what does not apply, so nothing is created or deleted when
// the task changes.
void TaskCard::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new Card(this);
    outer->addWidget(card_);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    card_->contentLayout()->addLayout(row);

    toggle_ = new IconButton(QStringLiteral("radio_button_unchecked"), QStringLiteral("标记完成"), card_,
                             theme::kTaskOpen);
    toggle_->setObjectName(QStringLiteral("task-card-toggle"));
    row->addWidget(toggle_, 0, Qt::AlignTop);

    auto* body = new QVBoxLayout;
    body->setSpacing(6);
    title_ = new WrapLabel(QString(), card_);
    title_->setObjectName(QStringLiteral("task-card-title"));
    // The title's own width is ignored, so a long title wraps in the room it gets rather than
    // widening the card.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    theme::setTextRole(title_, theme::TextRole::Body);
    body->addWidget(title_);
    auto* notes = new ClampedText(card_);
    notes->setObjectName(QStringLiteral("task-card-notes"));
    // Kept as a plain QWidget because ClampedText is local to this source; refresh casts it back,
    // so nothing else may be assigned here.
    notes_ = notes;
    body->addWidget(notes_);

    meta_ = new QWidget(card_);
    auto* flow = new FlowLayout(6, 6, meta_);
    flow->setContentsMargins(0, 2, 0, 0);
    course_ = new Chip(QString(), Chip::Style::Action, meta_);
    course_->setObjectName(QStringLiteral("task-card-course"));
    course_->setIconName(QStringLiteral("school"));
    // Long course names are cut on the chip; refresh puts the course label in the tooltip.
    course_->setMaximumTextWidth(200);
    flow->addWidget(course_);
    category_ = badge(QStringLiteral("task-card-category"), QString(), theme::kBadgeCategoryBackground,
                      theme::kBadgeCategoryText, meta_);
    flow->addWidget(category_);
    review_ = badge(QStringLiteral("task-card-review"), QStringLiteral("复习行动"), theme::kBadgeReviewBackground,
                    theme::kBadgeReviewText, meta_);
    flow->addWidget(review_);
    // The time line wraps after its dash on a narrow card, so it is two pieces of the flow.
    time_ = smallLine(QStringLiteral("task-card-time"), meta_);
    theme::setColour(time_, QPalette::WindowText, theme::kTaskTime);
    flow->addWidget(time_);
    timeEnd_ = smallLine(QStringLiteral("task-card-time-end"), meta_);
    theme::setColour(timeEnd_, QPalette::WindowText, theme::kTaskTime);
    flow->addWidget(timeEnd_);
    cancelled_ = badge(QStringLiteral("task-card-cancelled"), QStringLiteral("已取消"),
                       theme::kBadgeCancelledBackground, theme::kBadgeCancelledText, meta_);
    flow->addWidget(cancelled_);
    doing_ = badge(QStringLiteral("task-card-doing"), QStringLiteral("进行中"), theme::kBadgeDoingBackground,
                   theme::kBadgeDoingText, meta_);
    flow->addWidget(doing_);
    due_ = smallLine(QStringLiteral("task-card-due"), meta_);
    flow->addWidget(due_);
    body->addWidget(meta_);
    // The stretch gives the body all spare width, while the two buttons keep their own size at the
    // top corners.
    row->addLayout(body, 1);

    more_ = new IconButton(QStringLiteral("more_vert"), QStringLiteral("更多操作"), card_);
    more_->setObjectName(QStringLiteral("task-card-menu"));
    row->addWidget(more_, 0, Qt::AlignTop);

    // Editability is asked again at the click, since the controllers may have changed after the
    // last refresh enabled the button.
    connect(toggle_, &QToolButton::clicked, this, [this] {
        if (tasks_ && tasks_->canEditTask(task_, academic_))
            startDetached(tasks_->toggle(task_), "Task card toggle");
    });
    connect(more_, &QToolButton::clicked, this, &TaskCard::openMenu);
    connect(course_, &Chip::clicked, this, &TaskCard::openCourse);
    connect(card_, &Card::clicked, this, &TaskCard::edit);
}

// The task and time must be stored before refresh reads them. The object name is set anew because
// a reused card may get a task with another id.
void TaskCard::setTask(const VeloTask& task, qint64 now)
{
    task_ = task;
    now_ = now;
    setObjectName(QStringLiteral("task-") + task.id());
    refresh();
}

// Derives every visible part from task_, now_ and the controllers' present state. It may run
// often, so it has to give the same result when nothing has changed.
void TaskCard::refresh()
{
    // False once the task controller is gone, which disables both the toggle and the menu button.
    const bool editable = tasks_ && tasks_->canEditTask(task_, academic_);
    const bool done = task_.status() == TaskStatus::done;
    const bool open = task_.status() == TaskStatus::todo || task_.status() == TaskStatus::doing;
    // Without a controller the instants are shown in the system's local time instead of the device
    // zone. The pointer is used within this call and not kept.
    const DeviceZone* zone = tasks_ ? &tasks_->zone() : nullptr;
    const auto shown = [zone](qint64 instant) {
        return formatDate(zone ? zone->local(instant) : QDateTime::fromMSecsSinceEpoch(instant));
    };

    // Icons and text roles are set only when they change: a list of many cards is refreshed on
    // every notification, and both cost a repaint of the SVG or a style polish.
    const QString icon = done ? QStringLiteral("check_circle-fill") : QStringLiteral("radio_button_unchecked");
    // Comparing the name alone is enough, because each of the two icons goes with one colour.
    if (toggle_->iconName() != icon)
        toggle_->setIconName(icon, done ? theme::kTaskDone : theme::kTaskOpen);
    // The same button completes an open task and reopens a done or cancelled one, so its hint
    // follows the state.
    toggle_->setToolTipText(open ? QStringLiteral("标记完成") : QStringLiteral("恢复为待办"));
    toggle_->setEnabled(editable);

    if (title_->text() != task_.title())
        title_->setText(task_.title());
    if (title_->property("textRole").toString() != (done ? QLatin1String("done") : QLatin1String("body")))
        theme::setTextRole(title_, done ? theme::TextRole::Done : theme::TextRole::Body);
    card_->setAccessibleName(task_.title());
    card_->setAccessibleState(stateText(task_, now_));
    auto* notes = static_cast<ClampedText*>(notes_);
    notes->setText(task_.notes());
    notes_->setVisible(!task_.notes().isEmpty());

    // The course chip works whatever the task's editability.
    const std::optional<Course> course =
        task_.courseId() && academic_ ? academic_->course(*task_.courseId()) : std::nullopt;
    // A task whose course id no longer finds a course shows no chip, rather than one that leads
    // nowhere.
    course_->setVisible(course.has_value());
    if (course) {
        course_->setText(course->name());
        course_->setAccessibleName(course->name());
        course_->setToolTip(academic_->courseLabel(*course));
    }
    if (category_->text() != label(task_.category())) {
        category_->setText(label(task_.category()));
        category_->setAccessibleName(label(task_.category()));
    }
    review_->setVisible(task_.isReviewAction());

    time_->setVisible(task_.startAt().has_value());
    // An end is shown just when there is a start too; an end alone has no line of its own.
    timeEnd_->setVisible(task_.startAt() && task_.endAt());
    if (task_.startAt()) {
        // With both times the first piece ends in a dash and the second holds the end. A start
        // alone is marked "（开始时刻）" so it is not taken for an open range.
        time_->setText(QStringLiteral("执行 ") + shown(*task_.startAt())
                       + (task_.endAt() ? QStringLiteral("–") : QStringLiteral("（开始时刻）")));
        if (task_.endAt())
            timeEnd_->setText(shown(*task_.endAt()));
    }
    // The end label keeps its old text while hidden, so its visibility decides whether it is read
    // out. isVisibleTo also answers properly for a card that has not been shown yet, where
    // isVisible would be false.
    time_->setAccessibleName(time_->text() + (timeEnd_->isVisibleTo(this) ? timeEnd_->text() : QString()));
    cancelled_->setVisible(task_.status() == TaskStatus::cancelled);
    doing_->setVisible(task_.status() == TaskStatus::doing);

    const bool overdue = task_.isOverdue(now_);
    // The first match wins: a done task shows when it was completed, or its last update if no
    // completion time is stored, even when it had a due time.
    if (done)
        due_->setText(QStringLiteral("完成于 ") + shown(task_.completedAt().value_or(task_.updatedAt())));
    else if (!task_.dueAt())
        due_->setText(QStringLiteral("未设截止时间"));
    else if (overdue)
        due_->setText(QStringLiteral("已逾期 · ") + shown(*task_.dueAt()));
    else
        due_->setText(QStringLiteral("截止 ") + shown(*task_.dueAt()));
    theme::setColour(due_, QPalette::WindowText, overdue ? theme::kDueOverdue : theme::kDueNormal);

    more_->setEnabled(editable);
    // This depends on busy and not on editability: a task that cannot be changed can still be
    // opened, and the editor then shows it read-only.
    card_->setClickable(tasks_ && !tasks_->busy());
    // Chips and labels above have changed text or visibility, so the flow must drop its cached
    // measurements and wrap again.
    meta_->layout()->invalidate();
}

// Guards itself because it is reached from the card click as well as from the menu, and the
// controller may have become busy in between.
void TaskCard::edit()
{
    if (!tasks_ || tasks_->busy() || !tasks_->loaded())
        return;
    startDetached(editTask(dialogOwner(), tasks_, academic_, task_), "Task card edit");
}

// Static and with its own copy of the task, so a rebuild of the list may delete the card while the
// editor is open.
QCoro::Task<> TaskCard::editTask(QPointer<QWidget> window, QPointer<TaskController> tasks,
                                 QPointer<AcademicController> academic, VeloTask task)
{
    if (!window || !tasks)
        co_return;
    TaskEditor::Options options;
    options.existing = std::move(task);
    // May be null; the editor then falls back to the academic controller that the task controller
    // holds.
    options.academic = academic.data();
    // Every awaited call is made before its co_await: g++ 12 may destroy the temporaries of a
    // co_await expression twice. The result is not needed: the list follows the controller.
    QCoro::Task<bool> editing = TaskEditor::edit(window, *tasks, std::move(options));
    co_await editing;
}

// Climbs from the card until it meets a window, a widget without a parent, or a direct child of a
// PageStack. In a list inside a scroll area on a stacked page, the answer is that page.
QWidget* TaskCard::dialogOwner() const
{
    // The page the card is on: its dialogs outlive a rebuild of the list, not the page.
    QWidget* page = const_cast<TaskCard*>(this);
    while (page->parentWidget() && !page->isWindow() && !qobject_cast<PageStack*>(page->parentWidget()))
        page = page->parentWidget();
    return page;
}

void TaskCard::openMenu()
{
    if (!tasks_ || !tasks_->canEditTask(task_, academic_))
        return;
    // Closes a menu that is still open, so there is one at a time. Its runMenu then finds no
    // choice and ends.
    if (menu_)
        menu_->reject();
    QList<MenuDialog::Entry> entries{{QStringLiteral("编辑任务"), QStringLiteral("task-menu-edit")}};
    // Open tasks get the cancel entry and cancelled ones the restore entry. A done task gets
    // neither; it is reopened with the toggle.
    if (task_.status() == TaskStatus::todo || task_.status() == TaskStatus::doing)
        entries.append({QStringLiteral("取消任务"), QStringLiteral("task-menu-cancel")});
    if (task_.status() == TaskStatus::cancelled)
        entries.append({QStringLiteral("恢复为待办"), QStringLiteral("task-menu-restore")});
    entries.append({QStringLiteral("删除任务"), QStringLiteral("task-menu-delete")});
    // A child of the card, as the menu was: it goes when the card goes.
    auto* menu = new MenuDialog(QStringLiteral("更多操作"), entries, this);
    menu->setObjectName(QStringLiteral("task-menu"));
    menu->setAnchor(more_);
    menu_ = menu;
    startDetached(runMenu(QPointer<TaskCard>(this), menu, tasks_, task_), "Task card menu");
}

QCoro::Task<> TaskCard::runMenu(QPointer<TaskCard> self, MenuDialog* menu, QPointer<TaskController> tasks,
                                VeloTask task)
{
    // The choice is copied on acceptance, while the menu surely exists. After the wait the code
    // reads this copy and does not touch the menu again.
    auto chosen = std::make_shared<QString>();
    QObject::connect(menu, &QDialog::accepted, menu, [menu, chosen] { *chosen = menu->chosen(); });
    QCoro::Task<int> opening = openDialog(menu);
    co_await opening;
    // An empty choice means that the menu was closed without picking an entry. The card may also
    // have been deleted while the menu was open.
    if (!self || chosen->isEmpty())
        co_return;
    if (*chosen == QLatin1String("task-menu-edit")) {
        self->edit();
    } else if (*chosen == QLatin1String("task-menu-delete")) {
        self->confirmDelete();
    } else if (tasks) {
        const TaskStatus status =
            *chosen == QLatin1String("task-menu-cancel") ? TaskStatus::cancelled : TaskStatus::todo;
        QCoro::Task<bool> changing = tasks->setStatus(task, status);
        co_await changing;
    }
}

void TaskCard::confirmDelete()
{
    startDetached(deleteTask(dialogOwner(), tasks_, task_), "Task card delete");
}

QCoro::Task<> TaskCard::deleteTask(QPointer<QWidget> window, QPointer<TaskController> tasks, VeloTask task)
{
    if (!window || !tasks)
        co_return;
    ConfirmDialog::Request request;
    request.title = QStringLiteral("删除这项任务？");
    request.text = QStringLiteral("“") + task.title()
                   + QStringLiteral("”将从任务列表移除（当前没有恢复入口）。如果只是做完了，可以选择标记完成。");
    request.noText = QStringLiteral("保留");
    request.yesText = QStringLiteral("删除");
    request.destructive = true;
    // The question belongs to the page, so it stays open if the card is rebuilt away beneath it.
    QCoro::Task<bool> asking = ConfirmDialog::ask(window, std::move(request));
    const bool remove = co_await asking;
    // The outcome shows as the controller's message on the list.
    if (!remove || !tasks)
        co_return;
    // The controller was tested again after the wait, as it can disappear while the question is
    // open. The task is moved last because the question's text needs its title.
    QCoro::Task<bool> deleting = tasks->deleteTask(std::move(task));
    co_await deleting;
}

// Looks the course up again before opening it, since it may have been deleted after refresh showed
// the chip. Outside a page stack there is nowhere to push the page, so nothing happens.
void TaskCard::openCourse()
{
    if (!academic_ || !task_.courseId())
        return;
    PageStack* stack = PageStack::of(this);
    if (!tasks_ || !personal_ || !stack || !academic_->course(*task_.courseId()))
        return;
    stack->push(new CourseDetail(*task_.courseId(), *academic_, *tasks_, *personal_));
}

} // namespace velorin
