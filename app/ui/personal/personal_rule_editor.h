#pragma once

#include "models/personal/personal_schedule_rule.h"
#include "ui/personal/personal_display.h"
#include "ui/widgets/editor_dialog.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace velorin {

class AcademicController;
class PersonalScheduleController;
class TaskController;

// The modal editor of one weekly rule: title, weekday, date range, zone, start and end time
// (optionally ending the next day) and notes. It writes nothing: "生成预览" asks the controller
// for the candidate rule and pushes the rule preview page on the context's page stack; the
// editor hides while that page is shown and closes with Accepted when the preview committed,
// else it comes back with every text as it was. Whether the rule is enabled never changes here.
//
// Keys: "personal-rule-editor", "personal-rule-title", "personal-rule-weekday",
// "personal-rule-from", "personal-rule-until", "personal-rule-timezone", "personal-rule-start",
// "personal-rule-end" (each picker button: the key + "-pick"), "personal-rule-next-day",
// "personal-rule-notes", "personal-rule-disabled-note", and the editor keys ("editor-error",
// "editor-cancel", "editor-submit").
class PersonalRuleEditor : public EditorDialog {
    Q_OBJECT
public:
    // context is the page whose page stack receives the preview.
    PersonalRuleEditor(PersonalScheduleController& personal, AcademicController& academic, TaskController& tasks,
                       std::optional<PersonalScheduleRule> rule, const QString& timeZone, QWidget* context,
                       PersonalEnvironment environment = {});

    // Opens the editor over context's window; true after the preview committed the rule.
    static QCoro::Task<bool> edit(QWidget* context, PersonalScheduleController& personal,
                                  AcademicController& academic, TaskController& tasks,
                                  std::optional<PersonalScheduleRule> rule, QString timeZone,
                                  PersonalEnvironment environment = {});

    QLineEdit* titleField() const { return title_; }
    QComboBox* weekdayField() const { return weekday_; }
    PersonalPickerField* fromField() const { return from_; }
    PersonalPickerField* untilField() const { return until_; }
    QLineEdit* zoneField() const { return zone_; }
    PersonalPickerField* startField() const { return start_; }
    PersonalPickerField* endField() const { return end_; }
    QCheckBox* nextDayField() const { return nextDay_; }
    QPlainTextEdit* notesField() const { return notes_; }

protected:
    bool validate() override;
    QCoro::Task<bool> submit() override;

private:
    void buildFields(const QString& timeZone);
    static QCoro::Task<bool> runPreview(QPointer<PersonalRuleEditor> self, PersonalScheduleRule candidate);

    QPointer<PersonalScheduleController> personal_;
    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
    std::optional<PersonalScheduleRule> rule_;
    QPointer<QWidget> context_;
    PersonalEnvironment environment_;
    std::optional<PersonalScheduleRule> candidate_;

    QLineEdit* title_ = nullptr;
    QComboBox* weekday_ = nullptr;
    PersonalPickerField* from_ = nullptr;
    PersonalPickerField* until_ = nullptr;
    QLineEdit* zone_ = nullptr;
    PersonalPickerField* start_ = nullptr;
    PersonalPickerField* end_ = nullptr;
    QCheckBox* nextDay_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
};

} // namespace velorin
