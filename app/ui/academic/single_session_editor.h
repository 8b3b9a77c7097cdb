#pragma once

#include "models/academic/semester.h"
#include "ui/academic/plan_confirmer.h"
#include "ui/widgets/editor_dialog.h"

#include <QPointer>

#include <memory>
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
class SingleSessionEditor : public EditorDialog {
    Q_OBJECT
public:
    static constexpr int kLocationLimit = 120;

    // The clock gives today's date in the school zone, the date first proposed.
    SingleSessionEditor(AcademicController& academic, QString courseId, const Clock& clock,
                        QWidget* parent = nullptr);
    ~SingleSessionEditor() override;

    void setPlanConfirmer(PlanConfirmer confirm) { confirm_ = std::move(confirm); }

protected:
    bool validate() override;
    QCoro::Task<bool> submit() override;

private:
    static QCoro::Task<bool> confirmAndApply(QPointer<SingleSessionEditor> self, PlanConfirmer confirm,
                                             QPointer<AcademicController> academic, SchedulePlan plan);

    QPointer<AcademicController> academic_;
    QString courseId_;
    PlanConfirmer confirm_;
    // Read once when the dialog opens and kept for its whole life.
    std::optional<Semester> semester_;
    std::shared_ptr<SchedulePlan> plan_;

    QLineEdit* date_ = nullptr;
    QLineEdit* start_ = nullptr;
    QLineEdit* end_ = nullptr;
    QComboBox* type_ = nullptr;
    QLineEdit* location_ = nullptr;
};

} // namespace velorin
