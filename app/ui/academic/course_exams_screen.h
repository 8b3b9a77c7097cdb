#pragma once

#include "models/academic/exam.h"
#include "ui/widgets/keyed_rows.h"
#include "ui/widgets/page_scaffold.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class ExamCard;
class IconButton;
class PersonalScheduleController;
class TaskController;

// "<course> · 课程考试": the exams of one course with their state, and where they are added,
// edited and deleted. The states ("未开始", "正在进行", "已结束") are read from the clock when the
// page rebuilds; no timer moves them. The task and personal schedule controllers are only
// handed on to the exam editor for its overlap check.
//
// Keys: "course-exams-screen", "refresh-exams", "exams-progress", "exams-missing",
// "exams-zone", "exams-archived", "add-exam", "exams-heading", "exams-empty",
// "course-exam-" + exam id (with "exam-card-title", "exam-card-state", "exam-card-time",
// "exam-card-location", "exam-card-notes", "edit-exam-" + id, "delete-exam-" + id),
// "exams-message", and the scaffold's.
class CourseExamsScreen : public PageScaffold {
    Q_OBJECT
public:
    CourseExamsScreen(AcademicController& academic, TaskController& tasks, PersonalScheduleController& personal,
                      QString courseId, QWidget* parent = nullptr);
    ~CourseExamsScreen() override;

    // The ids of the listed exams, in their order.
    QStringList shownExamIds() const { return cards_.keys(); }

    // Opens the exam editor for that exam, or for a new one.
    void editExam(std::optional<Exam> exam);
    // Asks, then deletes the exam as listed.
    void deleteExam(const Exam& exam);
    void rebuild();

private:
    bool readOnly() const;
    static QCoro::Task<> runEditor(QPointer<CourseExamsScreen> self, std::optional<Exam> exam);
    static QCoro::Task<> askAndDelete(QPointer<CourseExamsScreen> self, Exam exam);

    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
    QPointer<PersonalScheduleController> personal_;
    QString courseId_;
    bool editing_ = false;

    IconButton* refresh_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* missing_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* zone_ = nullptr;
    QLabel* archived_ = nullptr;
    QPushButton* add_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* empty_ = nullptr;
    QVBoxLayout* examsLayout_ = nullptr;
    QLabel* message_ = nullptr;
    KeyedRows<ExamCard> cards_;
};

} // namespace velorin
