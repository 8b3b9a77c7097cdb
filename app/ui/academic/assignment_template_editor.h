#pragma once

#include "models/tasks/assignment_snapshot.h"
#include "models/tasks/assignment_template.h"
#include "ui/widgets/editor_dialog.h"

#include <memory>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace velorin {

class Clock;
class ElidedComboBox;
class FormField;
class IdSource;
class WeekChips;

// "新增作业模板" / "编辑作业模板": the patterns, weeks and deadline of one weekly assignment
// template. Writes nothing: "预览作业" builds the template, checks it with the assignment engine
// and closes with it, so that the course assignments page can preview it.
//
// Keys: "assignment-course", "assignment-pattern", "assignment-notes", "assignment-weeks-all",
// "assignment-weeks-clear", "assignment-week-" + N, "assignment-offset", "assignment-weekday",
// "assignment-use-period", "assignment-period", "assignment-edge", "assignment-time",
// "assignment-policy", "assignment-policy-note", "assignment-enabled", and the editor's own
// ("editor-submit" is "预览作业").
class AssignmentTemplateEditor : public EditorDialog {
    Q_OBJECT
public:
    AssignmentTemplateEditor(AssignmentSnapshot snapshot, std::optional<AssignmentTemplate> existing,
                             const Clock& clock, IdSource& ids, QWidget* parent = nullptr);
    ~AssignmentTemplateEditor() override;

    // Opens the editor over the parent; completes with the checked template, or none when it was
    // cancelled.
    static QCoro::Task<std::optional<AssignmentTemplate>> edit(QWidget* parent, AssignmentSnapshot snapshot,
                                                                 std::optional<AssignmentTemplate> existing,
                                                                 const Clock& clock, IdSource& ids);

    // The template of the last successful "预览作业".
    const std::optional<AssignmentTemplate>& result() const { return result_; }
    // The chosen weeks, ascending.
    QList<qint64> weeks() const;

protected:
    bool validate() override;
    QCoro::Task<bool> submit() override;

private:
    void showMode();

    AssignmentSnapshot snapshot_;
    std::optional<AssignmentTemplate> existing_;
    const Clock& clock_;
    IdSource& ids_;
    qint64 weekCount_ = 0;
    std::optional<qint64> period_;
    bool usePeriod_ = false;
    bool periodsOffered_ = false;
    std::optional<AssignmentTemplate> result_;

    QLineEdit* title_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    WeekChips* weekChips_ = nullptr;
    QLineEdit* offset_ = nullptr;
    ElidedComboBox* weekday_ = nullptr;
    QCheckBox* usePeriodBox_ = nullptr;
    FormField* periodField_ = nullptr;
    ElidedComboBox* periodBox_ = nullptr;
    FormField* edgeField_ = nullptr;
    ElidedComboBox* edge_ = nullptr;
    FormField* timeField_ = nullptr;
    QLineEdit* time_ = nullptr;
    ElidedComboBox* policy_ = nullptr;
    QCheckBox* enabled_ = nullptr;
};

} // namespace velorin
