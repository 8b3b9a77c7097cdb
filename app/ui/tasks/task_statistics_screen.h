#pragma once

#include "models/tasks/velo_task.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace velorin {

class AcademicController;
class EmptyState;
class PageScaffold;
class PersonalScheduleController;
class TaskCard;
class TaskCardList;
class TaskController;
class TimerHandle;
class TimerSource;

// The page behind one of the home screen's task counters: every task the counter counts now, as
// task cards, kept current every timings::kPageRefresh and on return to the foreground while
// shown. The cards are a lazy list (TaskCardList): built for the part of the page in view, kept by
// task id across rebuilds.
//
// Keys: "statistic-details-<member>" (the body), "statistic-detail-date",
// "statistic-detail-count", "statistic-detail-description", "statistic-detail-message",
// "statistic-detail-reload", "statistic-detail-progress", "statistic-detail-empty", and the
// cards' "task-<id>".
class TaskStatisticsScreen : public QWidget {
    Q_OBJECT
public:
    TaskStatisticsScreen(TaskStatistic statistic, TaskController& tasks, AcademicController& academic,
                         PersonalScheduleController& personal, QWidget* parent = nullptr);
    ~TaskStatisticsScreen() override;

    // The page refresh runs on these timers (Qt's by default; tests pass a manual source).
    void setTimerSource(TimerSource& timers);

    // The cards built (those in and near view), in list order.
    QList<TaskCard*> cards() const;
    TaskCardList* list() const { return list_; }

public Q_SLOTS:
    // Reads the controllers again and updates the page in place.
    void rebuild();

private:
    void build();
    void startTimer();
    void applicationStateChanged(Qt::ApplicationState state);

    TaskStatistic statistic_;
    QPointer<TaskController> tasks_;
    QPointer<AcademicController> academic_;
    QPointer<PersonalScheduleController> personal_;
    TimerSource* timers_;
    std::unique_ptr<TimerHandle> timer_;

    PageScaffold* page_ = nullptr;
    QLabel* date_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* reload_ = nullptr;
    QProgressBar* progress_ = nullptr;
    EmptyState* empty_ = nullptr;
    TaskCardList* list_ = nullptr;
};

} // namespace velorin
