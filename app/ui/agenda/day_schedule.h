#pragma once

#include "domain/agenda/schedule_query.h"
#include "models/academic/semester.h"
#include "models/tasks/velo_task.h"

#include <QFrame>
#include <QHash>
#include <QPointer>

#include <optional>
#include <set>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class Chip;
class CollapsibleSection;
class DeadlineCard;
class DeadlineList;
struct DeadlineRow;
class ElidedComboBox;
class FittingButton;
class FormField;
class IconButton;
class PersonalScheduleController;
class ScheduleTimeline;
class SearchField;
class SegmentedSwitch;
class TaskController;

// The view filter of the agenda panel: memory only, lost with the panel.
struct DayScheduleFilter {
    std::optional<QString> pickedSemesterId;
    // "YYYY-MM-DD"; none is today.
    std::optional<QString> pickedDate;
    // None, "unlinked" or a course id.
    std::optional<QString> courseFilter;
    bool weekView = false;
    bool showCourses = true;
    bool showExams = true;
    bool showTasks = true;
    bool showPersonal = false;
    bool showCancelledSessions = false;
    bool showCancelledTasks = false;
    bool includeCancelledPersonal = false;
    // Empty means every category.
    std::set<TaskCategory> taskCategories;
    QString searchText;
};

// The day and week agenda at the top of the home screen's 今日 section: classes and exams of one
// semester, timed tasks and (on request) personal schedules of one day or one week on the 24-hour
// timeline, the filters above it and the deadlines of the shown days below it. Every choice here
// is a view filter; the panel's only write is a task's completion toggle.
//
// Keys: "day-schedule", "day-schedule-title", "day-view-switch", "day-semester-<id>" (the
// drop-down of the selected semester), "day-previous", "day-picker", "day-next", "day-today",
// "day-zone", "day-filters", "day-search", "schedule-course-<effective filter>",
// "show-courses", "show-exams", "show-tasks", "show-personal-schedules", "day-category-all",
// "day-category-<member>", "show-cancelled-sessions", "show-cancelled-tasks",
// "include-cancelled-personal", "reset-schedule-filters", "day-zone-error", "day-task-message",
// "day-personal-message", "day-personal-retry", "schedule-day-<date>" (a day header),
// "day-deadlines", "day-deadline-heading", "day-deadline-empty", "day-deadline-date-<date>",
// "deadline-<date>-<task id>" (a task card), "deadline-title-<date>-<task id>",
// "deadline-complete-<date>-<task id>".
class DaySchedule : public QFrame {
    Q_OBJECT
public:
    // The controllers outlive the panel's use of them; the clock and device zone are the task
    // controller's.
    DaySchedule(AcademicController& academic, TaskController& tasks, PersonalScheduleController& personal,
                QWidget* parent = nullptr);
    ~DaySchedule() override;

    const DayScheduleFilter& filter() const { return filter_; }
    // Derived on the last rebuild.
    const std::optional<Semester>& selectedSemester() const { return selected_; }
    const std::optional<QString>& displayZone() const { return zone_; }
    const QString& shownDate() const { return shownDate_; }
    const QList<ScheduleDay>& days() const { return days_; }
    ScheduleTimeline* timeline() const { return timeline_; }

    // Reads the controllers again with the current filter.
    void rebuild();
    // Rebuilds when the day has changed since the last rebuild (the owner's periodic refresh), so
    // an unpicked date follows midnight.
    void followClock();

    // The time text of an entry seen from a day column, in the display zone.
    QString timeLabel(const ScheduleEntry& entry, const QString& date) const;
    // "HH:mm" of the instant in the display zone.
    QString clockText(qint64 instant) const;

private:
    void buildTop(QVBoxLayout* layout);
    void buildFilters(QVBoxLayout* layout);
    void buildFilterControls();
    void buildDeadlines(QVBoxLayout* layout);
    void derive();
    void showTop();
    void showFilters();
    void showDeadlines();
    // A row of the deadline list made for the first time, and a row shown on its widget.
    QWidget* makeDeadlineRow(const DeadlineRow& row, QWidget* parent);
    void showDeadlineRow(QWidget* widget, const DeadlineRow& row);
    QWidget* dayHeader(const ScheduleDay& day, QWidget* parent) const;
    void showEntry(const ScheduleEntry& entry, const ScheduleDay& day);
    void editTask(const VeloTask& task);
    void editSchedule(const QString& scheduleId);
    // This one session's override editor, or the exam editor.
    void editCourseEntry(const ScheduleEntry& entry);
    void openCalendar();
    void openCourse(const QString& courseId);
    void openSessionLearning(const QString& sessionId);
    void toggleTask(const VeloTask& task);
    void pickDate();
    void shiftDate(int direction);
    void resetFilters();
    QString today() const;

    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
    QPointer<PersonalScheduleController> personal_;
    DayScheduleFilter filter_;

    // Derived on every rebuild.
    QList<Semester> semesters_;
    std::optional<Semester> selected_;
    std::optional<QString> zone_;
    bool zoneKnown_ = true;
    QString shownDate_;
    QString lastToday_;
    QString anchor_;
    QList<Course> semesterCourses_;
    std::optional<QString> effectiveCourse_;
    QList<ScheduleDay> days_;

    QLabel* title_ = nullptr;
    SegmentedSwitch* viewSwitch_ = nullptr;
    FormField* semesterField_ = nullptr;
    ElidedComboBox* semesterBox_ = nullptr;
    IconButton* previous_ = nullptr;
    FittingButton* datePicker_ = nullptr;
    IconButton* next_ = nullptr;
    QPushButton* todayButton_ = nullptr;
    QLabel* zoneLine_ = nullptr;
    QPushButton* calendarButton_ = nullptr;
    QLabel* zoneError_ = nullptr;
    CollapsibleSection* filters_ = nullptr;
    SearchField* search_ = nullptr;
    ElidedComboBox* courseBox_ = nullptr;
    Chip* showCourses_ = nullptr;
    Chip* showExams_ = nullptr;
    Chip* showTasks_ = nullptr;
    Chip* showPersonal_ = nullptr;
    Chip* allCategories_ = nullptr;
    QHash<int, Chip*> categoryChips_;
    QCheckBox* cancelledSessions_ = nullptr;
    QCheckBox* cancelledTasks_ = nullptr;
    QCheckBox* cancelledPersonal_ = nullptr;
    QLabel* taskMessage_ = nullptr;
    QWidget* personalRow_ = nullptr;
    QLabel* personalMessage_ = nullptr;
    QPushButton* personalRetry_ = nullptr;
    ScheduleTimeline* timeline_ = nullptr;
    QWidget* deadlines_ = nullptr;
    QLabel* deadlineHeading_ = nullptr;
    QLabel* deadlineEmpty_ = nullptr;
    // The deadlines of the shown days, built where they are seen.
    DeadlineList* deadlineList_ = nullptr;
    bool rebuilding_ = false;
};

} // namespace velorin
