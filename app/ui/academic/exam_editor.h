#pragma once

#include "domain/agenda/schedule_query.h"
#include "models/academic/exam.h"
#include "models/academic/semester.h"
#include "ui/widgets/editor_dialog.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace velorin {

class AcademicController;
class PersonalPickerField;
class PersonalScheduleController;
class TaskController;

// What the exam confirmation shows: the prepared exam with its course and zone, whether it lies
// outside the term's dates, and the agenda entries it overlaps.
struct ExamReview {
    Exam exam;
    QString courseName;
    QString zone;
    bool outOfRange = false;
    QList<ScheduleEntry> overlaps;
};

// "确认考试安排": the prepared exam, its warnings and its overlaps; true only for "确认保存".
// A click outside never closes it. Writes nothing.
//
// Keys: "exam-confirmation", "exam-confirmation-heading", "exam-confirmation-time",
// "exam-confirmation-zone", "exam-confirmation-location", "exam-confirmation-range",
// "exam-confirmation-overlaps" (the heading, or the line saying there are none),
// "exam-overlap-" + entry key, "exam-confirmation-scope", "confirm-exam", "editor-cancel".
QCoro::Task<bool> confirmExam(QWidget* context, ExamReview review);

// "新增考试" / "编辑考试": one exam of a course entered as wall-clock times in the term's school
// zone. Saving prepares and checks the exam, shows it with its overlaps for confirmation, and
// writes it only after a yes; overlaps and dates outside the term are warnings, never refusals.
// Every failure keeps the input and shows one line.
//
// Keys: "exam-editor", "exam-heading", "exam-intro", "exam-title", "exam-type",
// "exam-start-date", "exam-start-time", "exam-end-date", "exam-end-time" (each picker button:
// the key + "-pick"), "exam-span-hint", "exam-location", "exam-notes", and the editor's own.
class ExamEditor : public EditorDialog {
    Q_OBJECT
public:
    static constexpr int kTitleLimit = 120;
    static constexpr int kLocationLimit = 120;
    static constexpr int kNotesLimit = 2000;

    // How the confirmation is asked (confirmExam by default); tests may answer it themselves.
    using Confirmation = std::function<QCoro::Task<bool>(QWidget* context, ExamReview review)>;

    ExamEditor(AcademicController& academic, TaskController& tasks, PersonalScheduleController& personal,
               QString courseId, std::optional<Exam> exam = std::nullopt, QWidget* parent = nullptr);
    ~ExamEditor() override;

    // Opens the editor over context's window; completes when it closed, true after a save.
    static QCoro::Task<bool> edit(QWidget* context, AcademicController& academic, TaskController& tasks,
                                  PersonalScheduleController& personal, QString courseId,
                                  std::optional<Exam> exam = std::nullopt);

    void setConfirmation(Confirmation confirm) { confirm_ = std::move(confirm); }

    QLineEdit* titleField() const { return title_; }
    PersonalPickerField* startDateField() const { return startDate_; }
    PersonalPickerField* startTimeField() const { return startTime_; }
    PersonalPickerField* endDateField() const { return endDate_; }
    PersonalPickerField* endTimeField() const { return endTime_; }

protected:
    bool validate() override;
    QCoro::Task<bool> submit() override;

private:
    static QCoro::Task<bool> confirmAndSave(QPointer<ExamEditor> self, ExamReview review, qint64 semesterRevision);

    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
    QPointer<PersonalScheduleController> personal_;
    QString courseId_;
    std::optional<Exam> exam_;
    // The course's term as the editor first read it: its zone, dates and revision.
    std::optional<Semester> semester_;
    Confirmation confirm_;
    std::optional<ExamReview> review_;

    QLineEdit* title_ = nullptr;
    QComboBox* type_ = nullptr;
    PersonalPickerField* startDate_ = nullptr;
    PersonalPickerField* startTime_ = nullptr;
    PersonalPickerField* endDate_ = nullptr;
    PersonalPickerField* endTime_ = nullptr;
    QLineEdit* location_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
};

} // namespace velorin
