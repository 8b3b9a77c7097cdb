/*
 * Shows the details of one schedule entry in a popup and reports which follow-up the user chose.
 * The constructor lays out a title, a scrolling body of text lines, a wrapping row of actions and
 * a close row, choosing lines and buttons by which kind accessor of the entry is non-null. The
 * buttons change no data: they go through finish, which stores the choice and ends the dialog, so
 * the opener reads action() once it has finished. showEvent computes the size, finding the title,
 * actions and close button by object name.
 */
#include "ui/agenda/agenda_entry_dialog.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "models/academic/course.h"
#include "models/academic/course_session.h"
#include "models/academic/exam.h"
#include "models/personal/personal_schedule.h"
#include "ui/look/theme.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/popup_placement.h"
#include "ui/widgets/scroll_body.h"
#include "ui/widgets/wrap_button.h"
#include "ui/widgets/wrap_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velorin {

namespace {

// Text width aimed for, without the layout's side margins; showEvent adds those 24 + 24 pixels, so
// the dialog asks for 488.
constexpr int kBodyWidth = 440;

} // namespace

// Builds the dialog in one pass and keeps only a copy of the entry. The day, zone and controllers
// are read here and not stored, so click handlers must not refer to them. A null controller is
// allowed: it drops the course text or leaves the matching edit button disabled.
AgendaEntryDialog::AgendaEntryDialog(const ScheduleEntry& entry, const ScheduleDay& day,
                                     const std::optional<QString>& zone, const QString& timeText,
                                     AcademicController* academic, TaskController* tasks,
                                     PersonalScheduleController* personal, QWidget* parent)
    : QDialog(parent), entry_(entry)
{
    setObjectName(QStringLiteral("agenda-entry"));
    makePopup(this);
    setWindowTitle(entry.title());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* title = new WrapLabel(entry.title(), this);
    // This name is more than a test key: showEvent looks the title up by it and uses the result
    // without a null check, so rename both together. The same holds for the close button.
    title->setObjectName(QStringLiteral("agenda-entry-title"));
    theme::setTextRole(title, theme::TextRole::Title);
    layout->addWidget(title);

    const ScrollBody scrollBody = makeScrollBody(this);
    // Must be set before the first addLine, which parents its labels to body_.
    body_ = scrollBody.widget;
    QVBoxLayout* body = scrollBody.layout;
    body->setSpacing(8);

    addLine(body, day.date + QStringLiteral(" · ") + timeText, QStringLiteral("agenda-entry-when"), "subtitle");
    addLine(body, QStringLiteral("显示时区：") + zone.value_or(QStringLiteral("设备本地时区")),
            QStringLiteral("agenda-entry-zone"), "hint");
    if (!entry.active())
        addLine(body, QStringLiteral("已取消，不计入有效占用"), QStringLiteral("agenda-entry-cancelled"), "error");
    // The first accessor that returns non-null decides the kind, and one branch of details runs.
    if (const VeloTask* task = entry.task()) {
        addLine(body, label(task->category()) + QStringLiteral(" · ") + label(task->status()),
                QStringLiteral("agenda-entry-detail"));
        // The course line needs both a controller and a course that is still found; otherwise it
        // is left out rather than shown as a bare id.
        if (task->courseId() && academic) {
            if (const std::optional<Course> course = academic->course(*task->courseId()))
                addLine(body, academic->courseLabel(*course), QStringLiteral("agenda-entry-course"));
        }
        if (!task->notes().isEmpty())
            addLine(body, task->notes(), QStringLiteral("agenda-entry-notes"));
    } else if (const CourseSession* session = entry.session()) {
        QString first = session->reference() + QStringLiteral(" · ") + label(session->baseType());
        // A session that no rule produced is marked as a single one entered by hand.
        if (!session->ruleId())
            first += QStringLiteral(" · 手动单次课");
        QString second = session->location().isEmpty() ? QStringLiteral("未设地点") : session->location();
        if (!session->patch().isEmpty())
            second += QStringLiteral(" · 单次修改");
        // Both parts go into one label, so lines() returns them as a single string with a line
        // break in it.
        addLine(body, first + QLatin1Char('\n') + second, QStringLiteral("agenda-entry-detail"));
    } else if (const Exam* exam = entry.exam()) {
        addLine(body,
                label(exam->type()) + QStringLiteral(" · ")
                    + (exam->location().isEmpty() ? QStringLiteral("未设地点") : exam->location()),
                QStringLiteral("agenda-entry-detail"));
    } else if (const PersonalSchedule* schedule = entry.personal()) {
        addLine(body, QStringLiteral("个人安排"), QStringLiteral("agenda-entry-detail"));
        if (!schedule->notes().isEmpty())
            addLine(body, schedule->notes(), QStringLiteral("agenda-entry-notes"));
    }
    // Conflicts are looked up by the entry's key. A key that is absent and one with an empty list
    // are treated alike: no overlap line.
    const auto overlap = day.conflicts.constFind(entry.key());
    if (overlap != day.conflicts.constEnd() && !overlap->isEmpty()) {
        addLine(body, QStringLiteral("时间重叠：") + overlap->join(QStringLiteral("、")), QStringLiteral("agenda-entry-overlap"));
        // addLine knows no warning role and first gives the line the body look, so the label is
        // fetched by name and restyled. This has to follow the addLine call, or there is nothing
        // to find.
        theme::setTextRole(body_->findChild<QLabel*>(QStringLiteral("agenda-entry-overlap")), theme::TextRole::Warning);
    }
    // Takes up spare height, so that a few short lines stay at the top of the body.
    body->addStretch(1);
    // The stretch factor gives the scrolling body the height left over by the title and button
    // rows.
    layout->addWidget(scrollBody.area, 1);

    // Buttons of pages that this program does not have yet are left out rather than shown dead.
    auto* buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("agenda-entry-actions"));
    auto* flow = new FlowLayout(8, 8, buttons);
    flow->setContentsMargins(0, 0, 0, 0);
    // A session or an exam leads to its course's home page.
    const std::optional<QString> courseId = entry.session() ? std::optional<QString>(entry.session()->courseId())
                                            : entry.exam()  ? std::optional<QString>(entry.exam()->courseId())
                                                            : std::nullopt;
    // The button needs a course that can be looked up now. For an entry without a session or exam
    // courseId is empty, and no lookup is made.
    if (const std::optional<Course> course = courseId && academic ? academic->course(*courseId) : std::nullopt) {
        auto* open = new WrapButton(course->name() + QStringLiteral(" · ") + course->code(), buttons);
        open->setObjectName(QStringLiteral("agenda-entry-course"));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press one of them. This is switched off for the buttons here.
        open->setAutoDefault(false);
        open->setIcon(icons::icon(QStringLiteral("school"), theme::kPrimary));
        theme::setButtonKind(open, theme::ButtonKind::Outlined);
        connect(open, &QPushButton::clicked, this, [this] { finish(Action::openCourse); });
        flow->addWidget(open);
    }
    if (const VeloTask* task = entry.task()) {
        // Read once, at opening. The buttons do not follow later changes of the controller, so the
        // panel's editTask checks busy again when the choice reaches it.
        const bool writable = tasks && !tasks->busy();
        auto* edit = new QPushButton(QStringLiteral("编辑任务"), buttons);
        edit->setObjectName(QStringLiteral("agenda-entry-edit-task"));
        edit->setAutoDefault(false);
        edit->setEnabled(writable);
        theme::setButtonKind(edit, theme::ButtonKind::Outlined);
        connect(edit, &QPushButton::clicked, this, [this] { finish(Action::editTask); });
        flow->addWidget(edit);
        // One button serves both directions: a cancelled task offers to go back to open, a task in
        // another state offers completion. Both report toggleTask.
        const bool cancelled = task->status() == TaskStatus::cancelled;
        auto* toggle = new QPushButton(cancelled ? QStringLiteral("恢复为待办") : QStringLiteral("标记完成"), buttons);
        toggle->setObjectName(QStringLiteral("timed-complete-") + day.date + QLatin1Char('-') + task->id());
        toggle->setIcon(icons::icon(cancelled ? QStringLiteral("undo") : QStringLiteral("check_circle"), theme::kPrimary));
        toggle->setAutoDefault(false);
        toggle->setEnabled(writable);
        theme::setButtonKind(toggle, theme::ButtonKind::Outlined);
        connect(toggle, &QPushButton::clicked, this, [this] { finish(Action::toggleTask); });
        flow->addWidget(toggle);
    }
    if (entry.session()) {
        auto* learning = new QPushButton(QStringLiteral("课次学习"), buttons);
        learning->setObjectName(QStringLiteral("agenda-entry-session-learning"));
        learning->setAutoDefault(false);
        theme::setButtonKind(learning, theme::ButtonKind::Outlined);
        connect(learning, &QPushButton::clicked, this, [this] { finish(Action::sessionLearning); });
        flow->addWidget(learning);
    }
    // This one session's overrides, or the exam, in their editors.
    if (entry.session() || entry.exam()) {
        auto* edit = new QPushButton(entry.session() ? QStringLiteral("仅修改这次") : QStringLiteral("编辑考试"), buttons);
        edit->setObjectName(entry.session() ? QStringLiteral("agenda-entry-edit-session")
                                            : QStringLiteral("agenda-entry-edit-exam"));
        edit->setAutoDefault(false);
        edit->setEnabled(academic && !academic->busy());
        theme::setButtonKind(edit, theme::ButtonKind::Outlined);
        // Worked out now and captured by value, so the click handler needs neither the entry
        // parameter nor a second test of its kind.
        const Action action = entry.session() ? Action::editSession : Action::editExam;
        connect(edit, &QPushButton::clicked, this, [this, action] { finish(action); });
        flow->addWidget(edit);
    }
    if (entry.personal()) {
        auto* edit = new QPushButton(QStringLiteral("编辑安排"), buttons);
        edit->setObjectName(QStringLiteral("agenda-entry-edit-schedule"));
        edit->setAutoDefault(false);
        edit->setEnabled(personal && !personal->busy());
        theme::setButtonKind(edit, theme::ButtonKind::Outlined);
        connect(edit, &QPushButton::clicked, this, [this] { finish(Action::editSchedule); });
        flow->addWidget(edit);
    }
    // The actions wrap in one kind of button; "关闭" ends the dialog at the right, as "取消" does
    // in the others.
    auto* closeRow = new QHBoxLayout;
    closeRow->setContentsMargins(0, 0, 0, 0);
    closeRow->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("agenda-entry-close"));
    close->setAutoDefault(false);
    theme::setButtonKind(close, theme::ButtonKind::Text);
    connect(close, &QPushButton::clicked, this, [this] { finish(Action::none); });
    closeRow->addWidget(close);
    // An entry without actions would leave an empty row. Hiding it also makes showEvent leave out
    // its height and gap.
    if (flow->count() == 0)
        buttons->hide();
    layout->addWidget(buttons);
    layout->addLayout(closeRow);
}

// Appends one selectable text line to the body. The role is "subtitle", "hint" or "error"; null or
// another string gives the body look.
void AgendaEntryDialog::addLine(QVBoxLayout* layout, const QString& text, const QString& key, const char* role)
{
    auto* label = new WrapLabel(text, body_);
    label->setObjectName(key);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Wrapped in a QByteArray so that == below compares characters; on the bare pointers it would
    // compare addresses.
    const QByteArray kind(role ? role : "body");
    theme::setTextRole(label, kind == "subtitle" ? theme::TextRole::Subtitle
                              : kind == "hint"   ? theme::TextRole::Hint
                              : kind == "error"  ? theme::TextRole::Error
                                                 : theme::TextRole::Body);
    layout->addWidget(label);
}

// The action is stored before accept or reject, because both emit finished and the panel reads
// action() in its handler for that signal. Action::none maps to Rejected, which the panel takes as
// nothing to do.
void AgendaEntryDialog::finish(Action action)
{
    action_ = action;
    if (action == Action::none)
        reject();
    else
        accept();
}

// findChildren returns labels in the order they were added to body_, which is the order of the
// addLine calls. The title is a child of the dialog, not of body_, and so is not included.
QStringList AgendaEntryDialog::lines() const
{
    QStringList texts;
    for (const QLabel* label : body_->findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

// Sizes the dialog to its text at show time. The order matters: the width comes first, since
// wrapped text has a height only for a given width.
void AgendaEntryDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const int width = fittedWidth(this, kBodyWidth + 48);
    // Derived from the width obtained, not from kBodyWidth: if fittedWidth returned 400, the text
    // would be measured at 352 and wrap into more lines.
    const int bodyWidth = width - 48;
    const int wanted = body_->layout()->hasHeightForWidth() ? body_->layout()->totalHeightForWidth(bodyWidth)
                                                            : body_->sizeHint().height();
    const auto* title = findChild<QLabel*>(QStringLiteral("agenda-entry-title"));
    const auto* close = findChild<QPushButton*>(QStringLiteral("agenda-entry-close"));
    const auto* buttons = findChild<QWidget*>(QStringLiteral("agenda-entry-actions"));
    // The extra 12 is the layout gap that exists only while the actions row is shown.
    const int actions = buttons && !buttons->isHidden() ? buttons->heightForWidth(bodyWidth) + 12 : 0;
    // Everything outside the scroll area: top and bottom margins 20 + 16, the two gaps around it
    // at 12 each, title, actions and close row. These repeat the numbers set in the constructor
    // and must change with them.
    const int chrome = 20 + 16 + 2 * 12 + title->heightForWidth(bodyWidth) + actions + close->sizeHint().height();
    resize(width, fittedHeight(this, chrome + wanted + 4));
    centreOnWindow(this);
}

} // namespace velorin
