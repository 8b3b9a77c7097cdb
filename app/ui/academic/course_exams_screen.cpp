/*
 * Shows the exams of one course as a column of cards and opens the dialogs that add, edit and
 * delete them. rebuild() runs at the end of the constructor and again on each change signal from
 * the academic controller, reading course, semester and exams afresh, so a finished dialog never
 * touches the cards directly. Edits and deletions run as detached coroutines that check the page's
 * state before they open anything. Both share editing_, which allows one dialog at a time. The
 * page and the controllers are held through QPointer, because they may be destroyed while a dialog
 * is waiting.
 */
#include "ui/academic/course_exams_screen.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "ui/academic/course_state.h"
#include "ui/academic/exam_editor.h"
#include "ui/academic/page_parts.h"
#include "ui/academic/record_list_parts.h"
#include "ui/personal/personal_display.h"
#include "ui/look/theme.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/selectable_label.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {


// The state of an exam at now, tested in this order.
QString stateAt(const Exam& exam, qint64 now)
{
    // The start belongs to the exam and the end does not. For an exam from 100 to 200, 99 is not
    // started, 100 and 199 are in progress, and 200 is over.
    if (exam.endAt() <= now)
        return QStringLiteral("已结束");
    if (exam.startAt() > now)
        return QStringLiteral("未开始");
    return QStringLiteral("正在进行");
}

QPushButton* textButton(const QString& text, const QString& key, QWidget* parent)
{
    // The qualified name reaches the shared builder; unqualified calls in this file get this
    // wrapper, which adds the compact property.
    QPushButton* button = personal::textButton(text, key, parent);
    button->setProperty("compact", true);
    return button;
}

} // namespace

// One exam: title, type and state, its time in the school zone, room, notes, and its edit and
// delete buttons.
class ExamCard : public Card {
public:
    // Builds an empty card. Texts, visibility and the id-based object names come with setExam(),
    // which must run before the card is used.
    explicit ExamCard(QWidget* parent) : Card(parent)
    {
        title_ = plainLabel(QString(), theme::TextRole::Subtitle, this, QStringLiteral("exam-card-title"));
        state_ = plainLabel(QString(), theme::TextRole::Body, this, QStringLiteral("exam-card-state"));
        time_ = plainLabel(QString(), theme::TextRole::Body, this, QStringLiteral("exam-card-time"));
        location_ = plainLabel(QString(), theme::TextRole::Hint, this, QStringLiteral("exam-card-location"));
        notes_ = new SelectableLabel(QString(), this);
        notes_->setObjectName(QStringLiteral("exam-card-notes"));
        theme::setTextRole(notes_, theme::TextRole::Body);
        for (QWidget* line : std::initializer_list<QWidget*>{title_, state_, time_, location_, notes_})
            contentLayout()->addWidget(line);
        // The actions go onto two lines when a large desktop font leaves no room for one.
        auto* row = new FlowLayout(4, 4);
        // No key yet: the button's object name contains the exam id, which setExam() supplies.
        edit_ = textButton(QStringLiteral("编辑考试"), QString(), this);
        edit_->setIcon(icons::icon(QStringLiteral("edit"), theme::kPrimary));
        remove_ = textButton(QStringLiteral("删除考试"), QString(), this);
        remove_->setIcon(icons::icon(QStringLiteral("delete"), theme::kError));
        row->addWidget(edit_);
        row->addWidget(remove_);
        contentLayout()->addLayout(row);
    }

    // Runs for new and kept cards alike on every rebuild, so it has to set everything that can
    // differ between two versions of an exam. locked stands for a read-only course as well as a
    // busy controller.
    void setExam(const Exam& exam, const QString& zone, qint64 now, bool locked)
    {
        // The card keeps its own copy, because the list it came from lasts only as long as the
        // rebuild.
        exam_ = exam;
        setObjectName(QStringLiteral("course-exam-") + exam.id());
        edit_->setObjectName(QStringLiteral("edit-exam-") + exam.id());
        remove_->setObjectName(QStringLiteral("delete-exam-") + exam.id());
        personal::showText(title_, exam.title());
        // The state is worked out for the moment passed in; the text moves on only when a later
        // rebuild calls this again.
        personal::showText(state_, label(exam.type()) + QStringLiteral(" · ") + stateAt(exam, now));
        personal::showText(time_, personal::formatInstant(exam.startAt(), zone) + QStringLiteral(" → ")
                                      + personal::formatInstant(exam.endAt(), zone));
        personal::showText(location_, exam.location().isEmpty() ? QStringLiteral("未设置地点") : exam.location());
        // Rebuilds follow every controller change, so notes that are the same are left untouched.
        if (notes_->text() != exam.notes())
            notes_->setText(exam.notes());
        notes_->setVisible(!exam.notes().isEmpty());
        setAccessibleName(exam.title());
        personal::setEnabledIfChanged(edit_, !locked);
        personal::setEnabledIfChanged(remove_, !locked);
    }

    // Dereferences the optional, so it is valid only after setExam(). The screen calls that in the
    // same pass that makes the card, before a click can be handled.
    const Exam& exam() const { return *exam_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* removeButton() const { return remove_; }

private:
    QLabel* title_;
    QLabel* state_;
    QLabel* time_;
    QLabel* location_;
    SelectableLabel* notes_;
    QPushButton* edit_;
    QPushButton* remove_;
    std::optional<Exam> exam_;
};

// ---------------------------------------------------------------------------------------------

CourseExamsScreen::CourseExamsScreen(AcademicController& academic, TaskController& tasks,
                                     PersonalScheduleController& personal, QString courseId, QWidget* parent)
    : PageScaffold(QStringLiteral(" · 课程考试"), parent), academic_(&academic), tasks_(&tasks), personal_(&personal),
      courseId_(std::move(courseId))
{
    setObjectName(QStringLiteral("course-exams-screen"));
    setMaxContentWidth(900);
    QWidget* column = this->column();

    refresh_ = new IconButton(QStringLiteral("refresh"), QStringLiteral("刷新考试"), this);
    refresh_->setObjectName(QStringLiteral("refresh-exams"));
    addTitleAction(refresh_);
    connect(refresh_, &IconButton::clicked, this, [this] {
        // A load is not started on top of work already running. rebuild() also disables the button
        // while the controller is busy.
        if (academic_ && !academic_->busy())
            startDetached(academic_->load(), "Refreshing the exams");
    });

    progress_ = new QProgressBar(column);
    progress_->setObjectName(QStringLiteral("exams-progress"));
    progress_->setAccessibleName(QStringLiteral("正在处理"));
    // Equal minimum and maximum make QProgressBar show a moving busy indicator instead of a
    // percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(4);
    addWidget(progress_);

    // The notice and body_ exclude each other: rebuild() shows the notice when the course or its
    // semester cannot be found, and the body otherwise.
    missing_ = recordlist::missingNotice(QStringLiteral("未找到考试所属课程或学期。"), QStringLiteral("exams-missing"),
                                         column);
    addWidget(missing_);

    body_ = new QWidget(column);
    QVBoxLayout* layout = recordlist::bodyLayout(body_);
    zone_ = plainLabel(QString(), theme::TextRole::Body, body_, QStringLiteral("exams-zone"));
    layout->addWidget(zone_);
    archived_ = plainLabel(QStringLiteral("课程或学期已归档，考试只读；恢复后可编辑并重新显示在日历中。"),
                           theme::TextRole::Hint, body_, QStringLiteral("exams-archived"));
    layout->addWidget(archived_);
    add_ = pageparts::button(QStringLiteral("新增考试"), QStringLiteral("add-exam"), theme::ButtonKind::Filled, body_,
                             QStringLiteral("add"));
    layout->addWidget(add_, 0, Qt::AlignLeft);
    heading_ = plainLabel(QString(), theme::TextRole::Title, body_, QStringLiteral("exams-heading"));
    heading_->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(heading_);
    empty_ = plainLabel(QStringLiteral("还没有考试。确定考试安排后，可以在这里记录。"), theme::TextRole::Hint, body_,
                        QStringLiteral("exams-empty"));
    layout->addWidget(empty_);
    examsLayout_ = recordlist::addCardColumn(layout, 10);
    // The card store needs its layout before the first rebuild() places anything.
    cards_.setLayout(examsLayout_);
    addWidget(body_);

    // Last in the list, below the exams.
    message_ = plainLabel(QString(), theme::TextRole::Error, column, QStringLiteral("exams-message"));
    // Lets the reader select the error text with the mouse and copy it.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addWidget(message_);

    connect(add_, &QPushButton::clicked, this, [this] { editExam(std::nullopt); });
    connect(&academic, &AcademicController::changed, this, &CourseExamsScreen::rebuild);
    // The first fill, last because rebuild() touches nearly every widget made above.
    rebuild();
}

CourseExamsScreen::~CourseExamsScreen() = default;

bool CourseExamsScreen::readOnly() const
{
    // Asked afresh each time and not stored, so archiving or restoring takes effect at the next
    // call. Each caller in this class has checked academic_ beforehand.
    return courseGoneOrArchived(academic_.data(), courseId_);
}

void CourseExamsScreen::rebuild()
{
    // With the controller gone, the page keeps what it last showed.
    if (!academic_)
        return;
    const bool busy = academic_->busy();
    const std::optional<Course> course = academic_->course(courseId_);
    // The semester is reached through the course, so an unknown course leaves both empty.
    const std::optional<Semester> semester = course ? academic_->semester(course->semesterId()) : std::nullopt;
    setTitle((course ? course->name() : QString()) + QStringLiteral(" · 课程考试"));
    personal::setEnabledIfChanged(refresh_, !busy);
    progress_->setVisible(busy);
    personal::showText(message_, academic_->message().value_or(QString()));

    const bool present = course && semester;
    missing_->setVisible(!present);
    body_->setVisible(present);
    // Stays empty when the course or semester is missing, so the loop below places no cards.
    QList<Exam> exams;
    if (present)
        exams = academic_->courseExams(courseId_);

    // Kept apart from busy: both disable the buttons, but only locked shows the archive note. An
    // active course that is being saved has its add button disabled and no note.
    const bool locked = readOnly();
    if (present) {
        personal::showText(zone_, QStringLiteral("时间显示：") + semester->timezone()
                                      + QStringLiteral("。已结束考试保留；备考可以另建任务安排时间。"));
        archived_->setVisible(locked);
        personal::setEnabledIfChanged(add_, !locked && !busy);
        personal::showText(heading_, QStringLiteral("考试（") + QString::number(exams.size()) + QStringLiteral("）"));
        empty_->setVisible(exams.isEmpty());
    }

    // Cards are kept by id and only re-ordered, so focus and scroll survive a rebuild.
    const qint64 now = tasks_ ? tasks_->clock().now() : 0;
    const QString zone = semester ? semester->timezone() : QString();
    // All cards get the same now, so two exams are never judged at different moments within one
    // pass.
    for (const Exam& exam : std::as_const(exams)) {
        // The lambda makes a card only for an id that has none yet; a kept card is reused with the
        // connections it was given at first.
        ExamCard* card = cards_.place(exam.id(), [&] {
            auto* made = new ExamCard(examsLayout_->parentWidget());
            // The exam is read at the click and not captured here, so a card that has been
            // refilled since opens its current values.
            connect(made->editButton(), &QPushButton::clicked, this, [this, made] { editExam(made->exam()); });
            connect(made->removeButton(), &QPushButton::clicked, this, [this, made] { deleteExam(made->exam()); });
            return made;
        });
        card->setExam(exam, zone, now, locked || busy);
    }
    // Closes the pass, so it must come after the last place().
    cards_.finish();
}

void CourseExamsScreen::editExam(std::optional<Exam> exam)
{
    // The coroutine is static and gets a QPointer, because it can outlive the page and must be
    // able to notice that.
    startDetached(runEditor(QPointer<CourseExamsScreen>(this), std::move(exam)), "Opening the exam editor");
}

QCoro::Task<> CourseExamsScreen::runEditor(QPointer<CourseExamsScreen> self, std::optional<Exam> exam)
{
    // A second click while a dialog is open ends here through editing_. The other tests repeat
    // what the disabled buttons express, since the state may have changed since the last rebuild.
    if (!self || self->editing_ || !self->academic_ || !self->tasks_ || !self->personal_ || self->readOnly()
        || self->academic_->busy())
        co_return;
    // Set before the first co_await, so no other request can slip in between the test and the
    // flag.
    self->editing_ = true;
    auto* editor = new ExamEditor(*self->academic_, *self->tasks_, *self->personal_, self->courseId_, std::move(exam),
                                  self);
    // The list follows the controller; the editor's answer is not needed.
    auto opened = openDialog(editor);
    // Resumes after the dialog, when the page may already be destroyed; hence the test before the
    // flag is cleared. The flag is cleared whether the editor saved or was cancelled.
    co_await opened;
    if (self)
        self->editing_ = false;
}

void CourseExamsScreen::deleteExam(const Exam& exam)
{
    // The reference points into the card, which a rebuild may refill or remove while the question
    // is open. askAndDelete() takes the exam by value and so keeps its own copy.
    startDetached(askAndDelete(QPointer<CourseExamsScreen>(this), exam), "Deleting an exam");
}

QCoro::Task<> CourseExamsScreen::askAndDelete(QPointer<CourseExamsScreen> self, Exam exam)
{
    // Unlike runEditor(), this needs neither the task nor the personal controller, so it does not
    // test them.
    if (!self || self->editing_ || !self->academic_ || self->readOnly() || self->academic_->busy())
        co_return;
    self->editing_ = true;
    const ConfirmDialog::Request request =
        recordlist::deletionQuestion(QStringLiteral("删除这场考试？"),
                                     QStringLiteral("“") + exam.title() +
                                         QStringLiteral("”将从课程考试及日/周视图移除。目前没有考试删除恢复入口。"));
    auto asking = ConfirmDialog::ask(self, request);
    const bool yes = co_await asking;
    if (!self)
        co_return;
    // Released as soon as the question is answered, before the deletion is awaited, so that every
    // exit below leaves the page able to open a dialog again.
    self->editing_ = false;
    // A yes counts only while the page is still visible and the controller exists; otherwise
    // nothing is deleted.
    if (!yes || !self->isVisible() || !self->academic_)
        co_return;
    // Success removes the card on the next rebuild; a refusal shows at the end of the list.
    auto deleting = self->academic_->deleteExam(std::move(exam));
    // Nothing of the page is used after this point, so self needs no further test.
    co_await deleting;
}

} // namespace velorin
