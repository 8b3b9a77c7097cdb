/*
 * Takes one exam from form to stored record in two steps. The editor collects wall-clock text, has
 * the academic controller turn it into a prepared exam and bundles that with its overlaps into a
 * review; submitting shows the review in a second dialog and saves only on a yes. validate() has
 * to succeed before submit(), because the review it stores is what submit() passes on. The term
 * read in the constructor supplies the zone, the date range and the revision for the editor's
 * whole life. The editor and the academic controller are tested again after the wait for the
 * answer, since either can be gone by then.
 */
#include "ui/academic/exam_editor.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "platform/clock.h"
#include "platform/device_zone.h"
#include "platform/text.h"
#include "ui/agenda/agenda_clock.h"
#include "ui/personal/editor_parts.h"
#include "ui/personal/personal_display.h"
#include "ui/look/theme.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/open_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace velorin {

namespace {

constexpr int kWidth = 520;

const QString kNotLoaded = QStringLiteral("任务或个人安排尚未读取，无法核对时间安排。请返回重试。");
const QString kPrepareFallback = QStringLiteral("暂时无法保存，请稍后重试。");
const QString kSaveFallback = QStringLiteral("保存失败，可能存在重复编号或记录已变化。请重新打开后重试。");
// Both instants are formatted with the same zone argument, here the review's zone and not the
// device's.
QString span(qint64 start, qint64 end, const QString& zone)
{
    return personal::formatInstant(start, zone) + QStringLiteral(" → ") + personal::formatInstant(end, zone);
}

// The confirmation: an editor whose only operation is the user's yes.
class ExamConfirmation : public EditorDialog {
public:
    // Everything is read from the review during construction and no reference to it is kept, so
    // the dialog does not depend on how long the caller's review lives.
    ExamConfirmation(const ExamReview& review, QWidget* parent) : EditorDialog(QStringLiteral("确认考试安排"), parent)
    {
        setObjectName(QStringLiteral("exam-confirmation"));
        setBodyWidth(kWidth);
        cancelButton()->setText(QStringLiteral("返回修改"));
        // submit() below completes at once, so the second text repeats the first instead of
        // announcing a wait.
        setSubmitTexts(QStringLiteral("确认保存"), QStringLiteral("确认保存"));
        submitButton()->setObjectName(QStringLiteral("confirm-exam"));

        const Exam& exam = review.exam;
        QVBoxLayout* column = body();
        QWidget* host = bodyWidget();
        column->addWidget(personal::textLabel(review.courseName + QStringLiteral(" · ") + label(exam.type())
                                                  + QLatin1Char('\n') + exam.title(),
                                              host, theme::TextRole::Subtitle,
                                              QStringLiteral("exam-confirmation-heading")));
        column->addWidget(personal::textLabel(span(exam.startAt(), exam.endAt(), review.zone), host,
                                              theme::TextRole::Body, QStringLiteral("exam-confirmation-time")));
        column->addWidget(personal::textLabel(QStringLiteral("时区：") + review.zone, host, theme::TextRole::Body,
                                              QStringLiteral("exam-confirmation-zone")));
        // An empty location still gets its line, reading "未设置", so the user sees that none was
        // entered.
        column->addWidget(personal::textLabel(
            QStringLiteral("地点：") + (exam.location().isEmpty() ? QStringLiteral("未设置") : exam.location()), host,
            theme::TextRole::Body, QStringLiteral("exam-confirmation-location")));
        // The warning only adds a label; the confirm button works the same with or without it.
        if (review.outOfRange) {
            QLabel* range = personal::textLabel(QStringLiteral("考试时间超出学期日期范围；可以保存，请核对日期。"), host,
                                                theme::TextRole::Warning, QStringLiteral("exam-confirmation-range"));
            column->addWidget(range);
        }
        column->addWidget(theme::divider(host));

        personal::addOverlaps(column, review.overlaps, review.zone, QStringLiteral("exam-confirmation-overlaps"),
                              QStringLiteral("exam-overlap-"), host);
        // The scope line appears whether or not overlaps were found, so an empty list reads as
        // "none among these kinds" and not as "nothing at all".
        column->addWidget(personal::textLabel(
            QStringLiteral("核对当前学期的有效课次、考试，以及全部有完整时段的待办/进行中任务和有效个人安排"
                           "（包含日历中隐藏的安排）。截止时间和仅有开始时刻的任务不计入重叠。"),
            host, theme::TextRole::Hint, QStringLiteral("exam-confirmation-scope")));
    }

protected:
    // The yes is the whole operation. Nothing is written here; the save follows later in
    // confirmAndSave().
    QCoro::Task<bool> submit() override { co_return true; }
};

// A task that answers false, for submit(), which is no coroutine itself but still has to return a
// task.
QCoro::Task<bool> refused() { co_return false; }

// Text that does not fit the format or names no real day, such as "2025-02-30", gives an invalid
// QDate, so callers check isValid().
QDate dateOf(const QString& text)
{
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

} // namespace

QCoro::Task<bool> confirmExam(QWidget* context, ExamReview review)
{
    auto* dialog = new ExamConfirmation(review, personal::confirmationOwner(context));
    // The task gets a variable of its own, which keeps temporaries out of the co_await expression.
    auto opening = openDialog(dialog, context);
    const int result = co_await opening;
    // A result other than Accepted counts as a no, including a return through "返回修改".
    co_return result == QDialog::Accepted;
}

// The base class is initialised first, so exam is still intact when the window title is chosen and
// is moved into exam_ only afterwards. confirm_ starts as the real dialog until setConfirmation()
// replaces it.
ExamEditor::ExamEditor(AcademicController& academic, TaskController& tasks, PersonalScheduleController& personal,
                       QString courseId, std::optional<Exam> exam, QWidget* parent)
    : EditorDialog(exam ? QStringLiteral("编辑考试") : QStringLiteral("新增考试"), parent), academic_(&academic),
      tasks_(&tasks), personal_(&personal), courseId_(std::move(courseId)), exam_(std::move(exam)),
      confirm_(confirmExam)
{
    setObjectName(QStringLiteral("exam-editor"));
    useController(academic);
    setFallbackMessage(kSaveFallback);
    setBodyWidth(kWidth);
    setSubmitTexts(QStringLiteral("保存考试"), QStringLiteral("等待确认…"));

    // A course or term that cannot be found leaves semester_ empty. The form still opens, with an
    // empty zone, but submit() then refuses.
    const std::optional<Course> course = academic.course(courseId_);
    semester_ = course ? academic.semester(course->semesterId()) : std::nullopt;
    const QString zone = semester_ ? semester_->timezone() : QString();

    QVBoxLayout* column = body();
    QWidget* host = bodyWidget();
    column->addWidget(personal::textLabel((course ? course->name() : QString()) + QStringLiteral(" · ") + zone, host,
                                          theme::TextRole::Subtitle, QStringLiteral("exam-heading")));
    column->addWidget(personal::textLabel(QStringLiteral("时间按学期时区填写；考试不随校历调休自动移动。"), host,
                                          theme::TextRole::Hint, QStringLiteral("exam-intro")));

    title_ = new QLineEdit(host);
    title_->setObjectName(QStringLiteral("exam-title"));
    title_->setPlaceholderText(QStringLiteral("例如：微积分期中考试"));
    auto* titleField = new FormField(QStringLiteral("考试名称"), title_, host);
    titleField->setLimit(kTitleLimit);
    column->addWidget(titleField);

    type_ = new QComboBox(host);
    type_->setObjectName(QStringLiteral("exam-type"));
    // Each item shows a label and carries the stored text as its data. Preselection and validate()
    // both go by the data, so the wording of a label does not affect what is saved.
    for (ExamType type : kExamTypes)
        type_->addItem(label(type), storedText(type));
    type_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(new FormField(QStringLiteral("考试类型"), type_, host));

    // A date picker opens on the typed date, else on the term's first day.
    const QDate termStart = semester_ ? dateOf(semester_->startDate()) : QDate();
    // termStart is captured by value because the pickers may call this after the constructor has
    // returned. Without a valid term start the answer is 1 January 2000, so a picker still gets a
    // real date.
    const auto opening = [termStart] { return termStart.isValid() ? termStart : QDate(2000, 1, 1); };
    // This local name hides the span() helper above for the rest of the constructor.
    const personal::SpanFields span = personal::addSpanFields(column, QStringLiteral("exam"), opening, host);
    startDate_ = span.startDate;
    startTime_ = span.startTime;
    endDate_ = span.endDate;
    endTime_ = span.endTime;
    column->addWidget(personal::textLabel(QStringLiteral("跨日考试请同时修改结束日期；结束时间必须晚于开始时间。"),
                                          host, theme::TextRole::Hint, QStringLiteral("exam-span-hint")));

    location_ = new QLineEdit(host);
    location_->setObjectName(QStringLiteral("exam-location"));
    auto* locationField = new FormField(QStringLiteral("考试地点（可选）"), location_, host);
    locationField->setLimit(kLocationLimit);
    column->addWidget(locationField);

    notes_ = personal::addNotesField(column, QStringLiteral("exam-notes"), kNotesLimit, host);

    const DeviceZone& device = tasks.zone();
    // Stored instants become wall-clock text in the term's zone, the same form validate() hands
    // back to the controller. In Asia/Shanghai a start at 01:00 UTC is shown as 09:00.
    if (exam_) {
        const ZonedReading start = agendaclock::reading(exam_->startAt(), zone, device);
        const ZonedReading end = agendaclock::reading(exam_->endAt(), zone, device);
        title_->setText(exam_->title());
        type_->setCurrentIndex(type_->findData(storedText(exam_->type())));
        startDate_->setText(agendaclock::date(start));
        startTime_->setText(agendaclock::clock(start));
        endDate_->setText(agendaclock::date(end));
        endTime_->setText(agendaclock::clock(end));
        location_->setText(exam_->location());
        notes_->setPlainText(exam_->notes());
    } else {
        // Today in the term's zone, whatever the device's zone is.
        const QString today = agendaclock::date(agendaclock::reading(tasks.clock().now(), zone, device));
        // A new exam starts as a final today from 09:00 to 11:00, so the end already lies after
        // the start before anything is typed.
        type_->setCurrentIndex(type_->findData(storedText(ExamType::finalExam)));
        startDate_->setText(today);
        startTime_->setText(QStringLiteral("09:00"));
        endDate_->setText(today);
        endTime_->setText(QStringLiteral("11:00"));
    }
}

ExamEditor::~ExamEditor() = default;

// Clears review_ first and sets it again only on success, so a refused attempt cannot leave an
// earlier review for submit(). The loaded() tests matter because overlaps checked against unread
// tasks or schedules would wrongly come out as none.
bool ExamEditor::validate()
{
    review_.reset();
    if (!academic_ || !tasks_ || !personal_ || !tasks_->loaded() || !personal_->loaded()) {
        setError(kNotLoaded);
        return false;
    }
    AcademicController::ExamEdit edit;
    edit.courseId = courseId_;
    edit.existing = exam_;
    // This is the revision from when the editor opened, and saveExam() later gets the same one.
    // Without a term it is 0.
    edit.semesterRevision = semester_ ? semester_->meta().revision() : 0;
    edit.title = title_->text();
    // A type that cannot be read back becomes the final exam, the same default a new exam starts
    // with.
    edit.type = examTypeFromText(type_->currentData().toString()).value_or(ExamType::finalExam);
    edit.startDate = startDate_->text();
    edit.startTime = startTime_->text();
    edit.endDate = endDate_->text();
    edit.endTime = endTime_->text();
    edit.location = location_->text();
    edit.notes = notes_->toPlainText();
    const std::optional<Exam> prepared = academic_->prepareExam(edit);
    // A missing message and an empty one both lead to the fixed sentence, so a refusal does not
    // leave the error line blank.
    if (!prepared) {
        const QString reason = academic_->message().value_or(QString());
        setError(reason.isEmpty() ? kPrepareFallback : reason);
        return false;
    }
    // The course name is read afresh, while zone and dates still come from the term kept since
    // opening. A course that has vanished only empties the name.
    const std::optional<Course> course = academic_->course(courseId_);
    ExamReview review{*prepared, course ? course->name() : QString(), semester_ ? semester_->timezone() : QString(),
                      false, {}};
    // Both limits are inclusive: in a term from 2025-09-01 to 2026-01-18, an exam starting on
    // 2025-09-01 is inside and one ending on 2026-01-19 is outside. The typed dates are trimmed
    // because a leading space sorts before every digit and would make a start date look too early.
    if (semester_) {
        // Text comparison of "YYYY-MM-DD" is date order.
        review.outOfRange = trimText(edit.startDate) < semester_->startDate() || trimText(edit.endDate) > semester_->endDate();
    }
    // Overlaps are computed once, from what the controllers hold now, and travel inside the
    // review; the confirmation only displays them.
    review.overlaps = ScheduleQuery::examConflicts(academic_->snapshot(), tasks_->tasks(), *prepared,
                                                   personal_->schedules());
    review_ = std::move(review);
    return true;
}

// Passes copies to a static coroutine, whose parameters live in its own frame, so review and
// revision survive even if this editor is destroyed during the wait.
QCoro::Task<bool> ExamEditor::submit()
{
    if (!review_ || !semester_)
        return refused();
    return confirmAndSave(QPointer<ExamEditor>(this), *review_, semester_->meta().revision());
}

QCoro::Task<bool> ExamEditor::confirmAndSave(QPointer<ExamEditor> self, ExamReview review, qint64 semesterRevision)
{
    // setConfirmation() accepts an empty function, and calling one would throw
    // std::bad_function_call.
    if (!self || !self->confirm_)
        co_return false;
    auto asking = self->confirm_(self, review);
    const bool confirmed = co_await asking;
    // The editor may have been closed or destroyed while the question was open; even a yes then
    // saves nothing.
    if (!self || !self->isVisible())
        co_return false;
    // markDeclined() sets the user's no apart from a save that failed, though both answer false.
    if (!confirmed) {
        self->markDeclined();
        co_return false;
    }
    if (!self->academic_)
        co_return false;
    // Saves the very exam that was confirmed. The form is not read again, so the stored exam
    // matches what the user saw.
    auto saving = self->academic_->saveExam(review.exam, semesterRevision);
    co_return co_await saving;
}

// A null context gives an editor without a parent window.
QCoro::Task<bool> ExamEditor::edit(QWidget* context, AcademicController& academic, TaskController& tasks,
                                   PersonalScheduleController& personal, QString courseId, std::optional<Exam> exam)
{
    auto* editor = new ExamEditor(academic, tasks, personal, std::move(courseId), std::move(exam),
                                  context ? context->window() : nullptr);
    auto opening = openDialog(editor, context);
    const int result = co_await opening;
    co_return result == QDialog::Accepted;
}

} // namespace velorin
