#pragma once

#include "models/academic/course_rule.h"
#include "ui/academic/plan_editor.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace velorin {

class AcademicController;
class ElidedComboBox;
class SchedulePlan;
class WeekChips;

// "添加排课规则" / "编辑排课规则": one weekly meeting of a course (weekday, periods, type, room,
// teaching weeks, enabled). Saving previews the semester's timetable, asks for confirmation and
// applies it; a declined or refused preview keeps the dialog open with its values. An edited
// rule can also be deleted the same way.
//
// Keys: "rule-intro", "rule-no-periods", "rule-weekday", "rule-start", "rule-end", "rule-type",
// "rule-location", "rule-weeks-label", "week-preset-all", "week-preset-odd", "week-preset-even",
// "week-preset-clear", "week-chip-" + number, "rule-enabled", "rule-enabled-note",
// "delete-rule", and the editor's own.
class RuleEditor : public PlanEditor {
    Q_OBJECT
public:
    static constexpr int kLocationLimit = 120;

    RuleEditor(AcademicController& academic, QString courseId, std::optional<CourseRule> rule,
               QWidget* parent = nullptr);
    ~RuleEditor() override;

    // The week set as the dialog holds it now, ascending.
    QList<qint64> weeks() const;
    // Whether the last successful operation was the deletion.
    bool deletedRule() const { return deleted_; }

Q_SIGNALS:
    // The rule was deleted through a confirmed preview.
    void ruleDeleted();

protected:
    bool validate() override;
    void succeeded() override;

private:
    void choosePreset(int step, int offset);
    void removeRule();

    QString courseId_;
    std::optional<CourseRule> rule_;
    qint64 weekCount_ = 0;
    // Period numbers as chosen; one the table lacks is kept and sent.
    qint64 startValue_ = 0;
    qint64 endValue_ = 0;
    bool deleting_ = false;
    bool deleted_ = false;

    QComboBox* weekday_ = nullptr;
    ElidedComboBox* start_ = nullptr;
    ElidedComboBox* end_ = nullptr;
    QComboBox* type_ = nullptr;
    QLineEdit* location_ = nullptr;
    WeekChips* weekChips_ = nullptr;
    QCheckBox* enabled_ = nullptr;
};

} // namespace velorin
