#pragma once

#include "ui/academic/plan_confirmer.h"
#include "ui/widgets/editor_dialog.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace velorin {

class AcademicController;
class SchedulePlan;

// Base of the editors whose save is a timetable change: validate() prepares the semester's
// preview through the controller, the user confirms it, then it is applied. A refused preview
// shows the controller's reason; a declined one keeps the dialog open with its values.
class PlanEditor : public EditorDialog {
    Q_OBJECT
public:
    ~PlanEditor() override;

    // How previews are confirmed (confirmSchedulePlan by default).
    void setPlanConfirmer(PlanConfirmer confirm) { confirm_ = std::move(confirm); }

protected:
    PlanEditor(const QString& title, AcademicController& academic, QWidget* parent);

    // Keeps the prepared preview for submit(), or shows why there is none and answers false.
    bool keepPlan(std::optional<SchedulePlan> plan);
    // Confirms and applies the kept preview.
    QCoro::Task<bool> submit() override;
    // Whether a dialog hidden while the user was asked applies nothing.
    void setAppliesOnlyWhenShown(bool onlyWhenShown) { onlyWhenShown_ = onlyWhenShown; }

    QPointer<AcademicController> academic_;
    std::shared_ptr<SchedulePlan> plan_;

private:
    static QCoro::Task<bool> confirmAndApply(QPointer<PlanEditor> self, PlanConfirmer confirm,
                                             QPointer<AcademicController> academic, SchedulePlan plan,
                                             bool onlyWhenShown);

    PlanConfirmer confirm_;
    bool onlyWhenShown_ = false;
};

} // namespace velorin
