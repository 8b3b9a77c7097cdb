#pragma once

#include "models/academic/semester.h"
#include "ui/academic/plan_confirmer.h"
#include "ui/widgets/keyed_rows.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class Card;
class Chip;
class CourseRow;
class ElidedComboBox;
class EmptyState;
class FlowLayout;
class PageScaffold;
class PersonalScheduleController;
class TaskController;
class TimerSource;

// "我的课程", the home screen's course section: the semester picker and card with its period
// table, archive and restore, the clean-up of deleted courses' attachments, the semester's
// courses, and the entries to the semester, calendar and course editors. It keeps only view
// state (the chosen semester and whether archived courses are listed) and follows the academic
// and task controllers; every change goes through them or through the editors it opens.
//
// Keys: "courses-screen", "courses-heading", "new-semester", "ovu-import", "courses-progress",
// "cleanup-course-attachments", "courses-message", "courses-reload", "first-semester" (the
// first-use block, with its button "first-semester-action"), "courses-semester-picker",
// "semester-card", "semester-dates", "semester-week1", "semester-zone", "semester-settings",
// "semester-calendar", "semester-archive", "semester-periods" (chips "period-chip-" + number),
// "semester-no-periods", "courses-count", "include-archived-courses", "import-courses", "new-course",
// "courses-empty", and "course-card-" + course id for each listed course (a click opens the
// course's home page).
class CoursesScreen : public QWidget {
    Q_OBJECT
public:
    CoursesScreen(AcademicController& academic, TaskController& tasks, PersonalScheduleController& personal,
                  QWidget* parent = nullptr);
    ~CoursesScreen() override;

    // How timetable previews are confirmed (confirmSchedulePlan by default); handed on to the
    // semester editor and the calendar page.
    void setPlanConfirmer(PlanConfirmer confirm);
    // Timers of the snack bar and of the pages opened from here.
    void setTimerSource(TimerSource& timers);
    // Whether the university import names its hosts (the build setting by default).
    void setSchoolImportConfigured(bool configured) { schoolConfigured_ = configured; }

    PageScaffold* scaffold() const { return scaffold_; }
    // The semester shown now, or none.
    std::optional<Semester> shownSemester() const;
    // The ids of the listed courses, in their order.
    QStringList listedCourseIds() const { return rows_.keys(); }

    // Opens the semester editor for that semester, or for a new one.
    void editSemester(std::optional<Semester> semester);
    // Reads the controllers again.
    void rebuild();

private:
    void build();
    void buildSemesterCard(QVBoxLayout* column);
    void buildCourseHeader(QVBoxLayout* column);
    void rebuildSemester(const Semester& semester, bool busy);
    void rebuildCourses(const Semester& semester, bool busy);
    void chooseSemester(const QString& id);
    void openCalendar();
    void openCourse(const QString& courseId);
    void openImport();
    static QCoro::Task<> openSchoolImport(QPointer<CoursesScreen> self);
    static QCoro::Task<> runSemesterEditor(QPointer<CoursesScreen> self, std::optional<Semester> semester);
    static QCoro::Task<> runCourseEditor(QPointer<CoursesScreen> self, QString semesterId);
    static QCoro::Task<> toggleArchive(QPointer<CoursesScreen> self);
    static QCoro::Task<> cleanUp(QPointer<CoursesScreen> self);

    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
    QPointer<PersonalScheduleController> personal_;
    PlanConfirmer confirm_;
    TimerSource* timers_ = nullptr;

    // View state only.
    std::optional<QString> chosenId_;
    bool includeArchived_ = false;
    bool editing_ = false;
    bool schoolConfigured_;

    PageScaffold* scaffold_ = nullptr;
    QPushButton* newSemester_ = nullptr;
    QPushButton* schoolImport_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cleanup_ = nullptr;
    QWidget* messageRow_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* reload_ = nullptr;
    EmptyState* firstUse_ = nullptr;
    QWidget* semesterPart_ = nullptr;
    ElidedComboBox* picker_ = nullptr;
    Card* semesterCard_ = nullptr;
    QLabel* dates_ = nullptr;
    QLabel* week1_ = nullptr;
    QLabel* zone_ = nullptr;
    QPushButton* settings_ = nullptr;
    QPushButton* calendar_ = nullptr;
    QPushButton* archive_ = nullptr;
    QWidget* periods_ = nullptr;
    FlowLayout* periodFlow_ = nullptr;
    QLabel* noPeriods_ = nullptr;
    QLabel* count_ = nullptr;
    Chip* includeArchivedChip_ = nullptr;
    QPushButton* importCourses_ = nullptr;
    QPushButton* newCourse_ = nullptr;
    QLabel* noCourses_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
    KeyedRows<CourseRow> rows_;
    QStringList periodTexts_;
};

} // namespace velorin
