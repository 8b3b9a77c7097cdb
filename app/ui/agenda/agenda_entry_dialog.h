#pragma once

#include "domain/agenda/schedule_query.h"

#include <QDialog>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class PersonalScheduleController;
class TaskController;

// What one agenda entry is, when it takes place in the display zone, whether it is cancelled and
// what it overlaps, with the actions its kind offers. Built once from the entry, its day and the
// controllers' state when it opens; it does not follow the controllers. A click outside closes
// it. Its buttons close it and leave the action to the panel (action()).
//
// Keys: "agenda-entry", "agenda-entry-title", "agenda-entry-when", "agenda-entry-zone",
// "agenda-entry-cancelled", "agenda-entry-detail", "agenda-entry-overlap", "agenda-entry-course",
// "agenda-entry-edit-task", "timed-complete-<date>-<task id>", "agenda-entry-session-learning",
// "agenda-entry-edit-session", "agenda-entry-edit-exam", "agenda-entry-edit-schedule",
// "agenda-entry-actions" (the row of actions), "agenda-entry-close".
class AgendaEntryDialog : public QDialog {
    Q_OBJECT
public:
    enum class Action { none, editTask, toggleTask, editSchedule, editSession, editExam, sessionLearning, openCourse };

    // timeText is the panel's time text of the entry on that day.
    AgendaEntryDialog(const ScheduleEntry& entry, const ScheduleDay& day, const std::optional<QString>& zone,
                      const QString& timeText, AcademicController* academic, TaskController* tasks,
                      PersonalScheduleController* personal, QWidget* parent = nullptr);

    Action action() const { return action_; }
    const ScheduleEntry& entry() const { return entry_; }
    // Every line of the body in its order.
    QStringList lines() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addLine(QVBoxLayout* layout, const QString& text, const QString& key, const char* role = nullptr);
    void finish(Action action);

    ScheduleEntry entry_;
    Action action_ = Action::none;
    QWidget* body_ = nullptr;
};

} // namespace velorin
