#pragma once

#include "models/tasks/velo_task.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace velorin {

class AcademicController;
class Card;
class Chip;
class FlowLayout;
class IconButton;
class MenuDialog;
class PersonalScheduleController;
class TaskController;

// One task in a list: complete or reopen it, edit it in the task editor, cancel, restore or
// delete it (after a confirmation), open its course. Holds no state of its own; the list rebuilds
// it (or calls setTask) whenever the controllers notify. Its objectName is "task-" + the task id.
//
// Keys inside: "task-card-toggle", "task-card-title", "task-card-notes", "task-card-course",
// "task-card-category", "task-card-review", "task-card-time" (and "task-card-time-end"),
// "task-card-cancelled",
// "task-card-doing", "task-card-due", "task-card-menu"; the menu's entries "task-menu-edit",
// "task-menu-cancel", "task-menu-restore", "task-menu-delete".
class TaskCard : public QWidget {
    Q_OBJECT
public:
    TaskCard(const VeloTask& task, qint64 now, TaskController& tasks, AcademicController& academic,
             PersonalScheduleController& personal, QWidget* parent = nullptr);
    ~TaskCard() override;

    // Shows another state of a task (or another task) without building a new card; also reads
    // the controllers again (editability, busy, course).
    void setTask(const VeloTask& task, qint64 now);
    const VeloTask& task() const { return task_; }

    // The menu while it is open (tests choose its entries): a dialog window of buttons.
    MenuDialog* menu() const;

private:
    void build();
    void refresh();
    void edit();
    void openMenu();
    void openCourse();
    void confirmDelete();
    QWidget* dialogOwner() const;

    static QCoro::Task<> editTask(QPointer<QWidget> window, QPointer<TaskController> tasks,
                                  QPointer<AcademicController> academic, VeloTask task);
    static QCoro::Task<> runMenu(QPointer<TaskCard> self, MenuDialog* menu, QPointer<TaskController> tasks,
                                 VeloTask task);
    static QCoro::Task<> deleteTask(QPointer<QWidget> window, QPointer<TaskController> tasks, VeloTask task);

    VeloTask task_;
    qint64 now_;
    QPointer<TaskController> tasks_;
    QPointer<AcademicController> academic_;
    QPointer<PersonalScheduleController> personal_;

    Card* card_ = nullptr;
    IconButton* toggle_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* notes_ = nullptr;
    QWidget* meta_ = nullptr;
    Chip* course_ = nullptr;
    Chip* category_ = nullptr;
    Chip* review_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* timeEnd_ = nullptr;
    Chip* cancelled_ = nullptr;
    Chip* doing_ = nullptr;
    QLabel* due_ = nullptr;
    IconButton* more_ = nullptr;
    QPointer<MenuDialog> menu_;
};

} // namespace velorin
