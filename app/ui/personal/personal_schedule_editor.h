#pragma once

#include "models/personal/personal_schedule.h"
#include "ui/personal/personal_display.h"
#include "ui/widgets/editor_dialog.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velorin {

class AcademicController;
class PersonalScheduleController;
class TaskController;

// Shows, over context's window, what saving the candidate means: its time in its own zone and
// the agenda entries it would overlap (only when it is or becomes active). Answers true only
// for the confirming button; "返回修改" / "暂不恢复", Escape or closing answer false. A click
// outside never closes it. resetting: the candidate drops its single edits; restoring: a
// cancelled schedule about to be active again. Writes nothing.
//
// Keys: "personal-confirmation", "personal-confirmation-overlaps" (the heading, or the line
// saying there are none), "personal-confirmation-inactive", "confirm-personal-schedule".
QCoro::Task<bool> confirmPersonalSchedule(QWidget* context, AcademicController& academic,
                                          PersonalScheduleController& personal, TaskController& tasks,
                                          PersonalSchedule schedule, bool resetting = false,
                                          bool restoring = false);

// The modal editor of one personal schedule: a new one-off (no schedule), a stored one-off, or
// one occurrence of a weekly rule, whose changes become single edits. The controller decides
// what is written; the editor shows the confirmation first and saves only after a yes. Closes
// with Accepted after a save or reset; every failure keeps the texts and shows one line.
//
// Keys: "personal-title", "personal-timezone", "personal-start-date", "personal-start-time",
// "personal-end-date", "personal-end-time" (each picker button: the key + "-pick"),
// "personal-notes", "reset-personal-overrides", "personal-occurrence", "personal-cancelled-note",
// and the editor keys ("editor-error", "editor-cancel", "editor-submit").
class PersonalScheduleEditor : public EditorDialog {
    Q_OBJECT
public:
    PersonalScheduleEditor(PersonalScheduleController& personal, AcademicController& academic,
                           TaskController& tasks, std::optional<PersonalSchedule> schedule,
                           const QString& timeZone, PersonalEnvironment environment = {},
                           QWidget* parent = nullptr);

    // Opens the editor over context's window and completes when it closed: true after a save.
    static QCoro::Task<bool> edit(QWidget* context, PersonalScheduleController& personal,
                                  AcademicController& academic, TaskController& tasks,
                                  std::optional<PersonalSchedule> schedule, QString timeZone,
                                  PersonalEnvironment environment = {});

    QLineEdit* titleField() const { return title_; }
    QLineEdit* zoneField() const { return zone_; }
    PersonalPickerField* startDateField() const { return startDate_; }
    PersonalPickerField* startTimeField() const { return startTime_; }
    PersonalPickerField* endDateField() const { return endDate_; }
    PersonalPickerField* endTimeField() const { return endTime_; }
    QPlainTextEdit* notesField() const { return notes_; }
    QPushButton* resetButton() const { return reset_; }

protected:
    bool validate() override;
    QCoro::Task<bool> submit() override;

private:
    void buildFields(const QString& timeZone);
    void resetOverrides();
    static QCoro::Task<bool> confirmAndSave(QPointer<PersonalScheduleEditor> self, PersonalSchedule candidate,
                                            bool resetting);

    QPointer<PersonalScheduleController> personal_;
    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
    std::optional<PersonalSchedule> schedule_;
    PersonalEnvironment environment_;
    std::optional<PersonalSchedule> candidate_;

    QLineEdit* title_ = nullptr;
    QLineEdit* zone_ = nullptr;
    PersonalPickerField* startDate_ = nullptr;
    PersonalPickerField* startTime_ = nullptr;
    PersonalPickerField* endDate_ = nullptr;
    PersonalPickerField* endTime_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QPushButton* reset_ = nullptr;
};

// The agenda's "编辑安排" on a personal entry: opens the editor on the live schedule with that id
// over context's window. Completes with true after a save; false when the schedule is gone or
// the editor was cancelled.
QCoro::Task<bool> editPersonalSchedule(QWidget* context, PersonalScheduleController& personal,
                                       AcademicController& academic, TaskController& tasks,
                                       QString scheduleId, PersonalEnvironment environment = {});

} // namespace velorin
