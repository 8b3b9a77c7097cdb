#pragma once

#include "models/tasks/velo_task.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QStackedWidget;

namespace velorin {

class AcademicController;
class AccountWorkspaceController;
class Clock;
class DeviceZone;
class HomeBottomBar;
class IdSource;
class SecureStore;
class HomeSidebar;
class HomeTaskPage;
class PersonalScheduleController;
class SpaceController;
class SpaceReminders;
class TaskController;
class TimerHandle;
class TimerSource;
class WorkspaceBundle;

// What the home screen takes from its surroundings besides the controllers. Every member may stay
// empty: the device's clock, zone and Qt's timers are used then, and the links to the about and
// account pages show a notice page.
struct HomeEnvironment {
    const Clock* clock = nullptr;
    const DeviceZone* zone = nullptr;
    TimerSource* timers = nullptr;
    std::function<QWidget*()> about;
    std::function<QWidget*()> account;
    // The assistant's secure store and request ids; none: the desktop keychain and random ids.
    std::shared_ptr<SecureStore> secureStore;
    IdSource* ids = nullptr;
    // The assistant's provider address; empty: the provider's public one.
    QString aiProviderBaseUrl;
};

// The main page of an open data space. Five sections, chosen in a 224 px sidebar from 760 px of
// width and in a bottom bar below that: 今日 and 任务 (the task page), 课程, 复习 (the review
// overview) and AI. It owns no data: it reads the controllers on every rebuild (when one of
// them notifies, every timings::kPageRefresh, and when the program returns to the foreground)
// and sends every change through them. Ctrl+N opens the task editor for a new task.
//
// Keyboard: the page's focus goes to the entry of the shown section (in the sidebar or the
// bottom bar), and stays there when a section is chosen; Tab goes from the section entries to
// the section's page, top to bottom, in the order it reads.
//
// Keys: "home-screen", "home-sidebar" with "sidebar-today" … "sidebar-ai", "home-bottom-bar"
// with "bottom-today" … "bottom-ai", "home-sections", "home-section-courses",
// "home-section-ai", and the task page's keys (home_task_page.h).
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    // The controllers belong to the open space and outlive the page. The space's services
    // (reminders, sync preparation) are read from the workspace each time a page needs them: at
    // start-up they are built after this page is up. reminders and syncPreparation serve only a
    // page over controllers the workspace does not hold; they may be none.
    HomeScreen(TaskController& tasks, AcademicController& academic, PersonalScheduleController& personal,
               SpaceReminders* reminders, SpaceController* syncPreparation, AccountWorkspaceController& workspace,
               HomeEnvironment environment = {}, QWidget* parent = nullptr);
    ~HomeScreen() override;

    // 0 今日, 1 任务, 2 课程, 3 复习, 4 AI.
    int section() const { return section_; }
    bool isWide() const { return wide_; }
    HomeTaskPage* taskPage() const { return taskPage_; }
    // The widget of the current section.
    QWidget* sectionWidget() const;

    // Shows a section with a fresh list state, as the sidebar and the bottom bar do.
    void navigate(int index);
    // Opens the task editor for a new task, only while the tasks are loaded and idle; asked for
    // while the space opened at start-up is still being checked, once it is open.
    void editNewTask();
    // Reads the controllers again.
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    bool sidebarShown() const;
    void updateWidth();
    void followNavigation();
    void showSection();
    void openLink(const QString& key);
    // The open bundle when it is the one this page's controllers belong to.
    const WorkspaceBundle* ownSpace() const;
    SpaceReminders* reminders() const;
    SpaceController* syncPreparation() const;
    // Whether this page's space was opened at start-up and its checks still run.
    bool spaceOpening() const;
    // What was asked for while the space was still opening (a link to one of its services, the
    // editor of a new task) runs once it is open.
    void runWaiting();
    void openStatistic(TaskStatistic statistic);
    void push(QWidget* page);
    static QCoro::Task<> runEditor(QPointer<HomeScreen> self);

    QPointer<TaskController> tasks_;
    QPointer<AcademicController> academic_;
    QPointer<PersonalScheduleController> personal_;
    QPointer<SpaceReminders> givenReminders_;
    QPointer<SpaceController> givenSyncPreparation_;
    QPointer<AccountWorkspaceController> workspace_;
    HomeEnvironment environment_;
    std::unique_ptr<TimerHandle> refresh_;

    int section_ = 0;
    bool wide_ = false;
    bool stale_ = false;
    bool editing_ = false;
    HomeSidebar* sidebar_;
    HomeBottomBar* bottomBar_;
    QStackedWidget* sections_;
    HomeTaskPage* taskPage_;
    QPointer<QWidget> other_;
    QStringList waiting_;
};

} // namespace velorin
