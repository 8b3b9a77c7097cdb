#pragma once

#include "models/tasks/velo_task.h"
#include "ui/widgets/page_scaffold.h"

#include <QPointer>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace velorin {

class AcademicController;
class AccountWorkspaceController;
class AppUpdateNotice;
class ComingSoonPanel;
class ChoiceChips;
class CounterTile;
class DaySchedule;
class DeviceZone;
class ElidedComboBox;
class EmptyState;
class PersonalScheduleController;
class SearchField;
class SegmentedSwitch;
class StackingRow;
class TaskCardList;
class TaskController;

// The list state of the home screen's sections 今日 and 任务 (view state only, lost with the page).
struct HomeTaskFilters {
    TaskView view = TaskView::today;
    TaskFilter due = TaskFilter::all;
    std::optional<TaskCategory> category;
    // None means to-do and in progress.
    std::optional<TaskStatus> status;
    std::optional<QString> courseId;
    QString search;

    // Search text (as typed, spaces too), category or course, or a due filter other than all;
    // the status does not count.
    bool filtered() const;
};

// The task page of the home screen: header with the date line, the today extras (links,
// agenda, counters), search and filters, and the task list or its empty state. Built once;
// rebuild() updates it in place from the controllers, so scroll position and focus stay.
// Under 今日 the counters, the filters and the list lie below the agenda, out of the first
// screen: they are made once the page's first frame is drawn, so that the frame waits for none of
// them; before it when the column is short enough to show them, at once for 任务, and whenever
// they are asked for. The status and due filters, which only 任务 shows, are made when it first does.
//
// Keys: "home-date", "home-title", "home-new-task", "home-auto-sync", "home-cloud-sync-notice",
// "home-space-label", the links "about-velorin", "account-space", "cloud-sync",
// "reminder-settings", "sync-preparation", "home-update-notice", "home-view-switch",
// "home-guidance", "home-day-schedule", "home-personal-schedules", "home-local-note", "statistic-today",
// "statistic-overdue", "statistic-completedToday", "home-search" (its clear button
// "search-clear"), "home-category-filter", "home-course-filter", "home-status-filter",
// "home-due-filter", "home-list-title", "home-list-count", "home-list-order",
// "home-task-message", "home-task-retry", "home-task-progress", "home-task-list", "home-empty".
class HomeTaskPage : public PageScaffold {
    Q_OBJECT
public:
    // The most the column grows.
    static constexpr int kMaxWidth = 1080;

    HomeTaskPage(TaskController& tasks, AcademicController& academic, PersonalScheduleController& personal,
                 AccountWorkspaceController& workspace, QWidget* parent = nullptr);
    ~HomeTaskPage() override;

    const HomeTaskFilters& filters() const { return filters_; }
    // Navigation: the view of the section, every filter cleared and the search emptied.
    void reset(TaskView view);
    // Which section shows the page (0 今日, 1 任务, or another section over it). The agenda's view
    // filter lives as long as its panel: leaving 今日 removes the panel, coming back builds a new one.
    void setSection(int section);
    // The agenda panel while 今日 is the section (made on its first rebuild there), else none.
    DaySchedule* daySchedule() const { return schedule_; }

    // Reads the controllers again at the instant now (device-local date localNow).
    void rebuild(qint64 now, const QDateTime& localNow, bool wide);

    // These make the counters, the filters and the list if they are not made yet.
    TaskCardList* list() const;
    EmptyState* emptyState() const;
    SearchField* searchField() const;
    CounterTile* counter(TaskStatistic statistic) const;
    bool lowerPartsMade() const { return counters_ != nullptr; }

Q_SIGNALS:
    // The user changed the view, a filter or the search text.
    void filtersChanged();
    void newTaskRequested();
    void statisticRequested(TaskStatistic statistic);
    // A link of the today view, by its key.
    void linkActivated(const QString& key);

private:
    void buildHeader();
    void buildTodayExtras();
    void addDaySchedule();
    void addAutoSync();
    void addViewSwitch();
    // Places a part made late above `before` (at the end without one).
    void insertPart(QWidget* part, QWidget* before);
    void buildCounters();
    void buildFilters();
    void buildViewFilters();
    void buildList();
    // The counters, the filters and the list, made once, then filled from the last rebuild; laid
    // out at once unless a layout pass is running.
    void makeLowerParts(bool layOutNow = true);
    // Whether the column, laid out as it is, leaves room in view where those parts would begin.
    bool lowerPartsInView() const;
    // The width the column gives each of its parts.
    int partWidth() const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void rebuildCounters(qint64 now);
    void rebuildHeader(const QDateTime& localNow, bool wide);
    void rebuildTodayExtras(bool wide);
    void rebuildFilters();
    void rebuildList(qint64 now);
    void repairCourseFilter();
    bool tasksWritable() const;

    QPointer<TaskController> tasks_;
    QPointer<AcademicController> academic_;
    QPointer<PersonalScheduleController> personal_;
    QPointer<AccountWorkspaceController> workspace_;
    HomeTaskFilters filters_;
    int section_ = 0;
    // The instant of the last rebuild, for parts made after it.
    std::optional<qint64> rebuiltAt_;

    QLabel* date_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* newTask_ = nullptr;
    QWidget* autoSync_ = nullptr;
    QLabel* cloudNotice_ = nullptr;
    QLabel* spaceLabel_ = nullptr;
    QWidget* links_ = nullptr;
    QPushButton* cloudLink_ = nullptr;
    AppUpdateNotice* updateNotice_ = nullptr;
    SegmentedSwitch* viewSwitch_ = nullptr;
    QLabel* guidance_ = nullptr;
    DaySchedule* schedule_ = nullptr;
    QLabel* localNote_ = nullptr;
    StackingRow* counters_ = nullptr;
    CounterTile* today_ = nullptr;
    CounterTile* overdue_ = nullptr;
    CounterTile* completedToday_ = nullptr;
    SearchField* search_ = nullptr;
    ChoiceChips* categories_ = nullptr;
    QWidget* courseField_ = nullptr;
    ElidedComboBox* courses_ = nullptr;
    ChoiceChips* statuses_ = nullptr;
    ChoiceChips* dues_ = nullptr;
    QLabel* listTitle_ = nullptr;
    QLabel* listCount_ = nullptr;
    QLabel* listOrder_ = nullptr;
    QWidget* messageRow_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* retry_ = nullptr;
    QProgressBar* progress_ = nullptr;
    TaskCardList* list_ = nullptr;
    EmptyState* empty_ = nullptr;
};

} // namespace velorin
