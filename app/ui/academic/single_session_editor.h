#pragma once

#include "models/academic/semester.h"
#include "ui/academic/plan_editor.h"

#include <optional>

class QComboBox;
class QLineEdit;

namespace velorin {

class AcademicController;
class Clock;
class SchedulePlan;

// "新增单次课次": one manual class session of a course on one date, outside every weekly rule,
// which later rule or calendar changes never move. Previewed as a one-change timetable plan,
// confirmed, then applied; a refused or declined preview keeps the dialog open with its values.
//
// Keys: "single-session-editor", "single-heading", "single-intro", "single-date",
// "single-range", "single-start", "single-end", "single-type", "single-location", and the
// editor's own.
class SingleSessionEditor : public PlanEditor {
    Q_OBJECT
public:
    static constexpr int kLocationLimit = 120;

    // The clock gives today's date in the school zone, the date first proposed.
    SingleSessionEditor(AcademicController& academic, QString courseId, const Clock& clock,
                        QWidget* parent = nullptr);
    ~SingleSessionEditor() override;

protected:
    bool validate() override;

private:
    QString courseId_;
    // Read once when the dialog opens and kept for its whole life.
    std::optional<Semester> semester_;

    QLineEdit* date_ = nullptr;
    QLineEdit* start_ = nullptr;
    QLineEdit* end_ = nullptr;
    QComboBox* type_ = nullptr;
    QLineEdit* location_ = nullptr;
};

} // namespace velorin
