/*
 * Holds one previewed timetable plan and, on submit, asks the user before handing it to the
 * academic controller. keepPlan has to succeed first, because submit refuses without a plan. The
 * question runs in a static coroutine with its own copies, so the dialog can be destroyed while it
 * is open.
 */
#include "ui/academic/plan_editor.h"

#include "application/academic/academic_controller.h"
#include "domain/academic/schedule_plan.h"

namespace velorin {

namespace {

QCoro::Task<bool> refused()
{
    co_return false;
}

} // namespace

PlanEditor::PlanEditor(const QString& title, AcademicController& academic, QWidget* parent)
    : EditorDialog(title, parent), academic_(&academic), confirm_(defaultPlanConfirmer())
{
    setMessageOnly();
}

PlanEditor::~PlanEditor() = default;

bool PlanEditor::keepPlan(std::optional<SchedulePlan> plan)
{
    // Cleared first, so a failed preview cannot leave an older plan for submit.
    plan_.reset();
    if (!plan) {
        // The controller's reason; while busy or not loaded it gives none, and the dialog shows
        // the message the controller still holds, or nothing.
        setError(academic_ ? academic_->message().value_or(QString()) : QString());
        return false;
    }
    plan_ = std::make_shared<SchedulePlan>(std::move(*plan));
    return true;
}

QCoro::Task<bool> PlanEditor::submit()
{
    if (!plan_)
        return refused();
    return confirmAndApply(QPointer<PlanEditor>(this), confirm_, academic_, *plan_, onlyWhenShown_);
}

QCoro::Task<bool> PlanEditor::confirmAndApply(QPointer<PlanEditor> self, PlanConfirmer confirm,
                                              QPointer<AcademicController> academic, SchedulePlan plan,
                                              bool onlyWhenShown)
{
    if (!self || !confirm)
        co_return false;
    // Passes a copy, because the original is still needed for applySchedule after the answer.
    auto asking = confirm(self, plan);
    const bool confirmed = co_await asking;
    // A dialog closed meanwhile changes nothing.
    if (!self || (onlyWhenShown && !self->isVisible()))
        co_return false;
    if (!confirmed) {
        self->markDeclined();
        co_return false;
    }
    // The controller may have been destroyed during the wait; its QPointer is then null.
    if (!academic)
        co_return false;
    auto applying = academic->applySchedule(std::move(plan));
    co_return co_await applying;
}

} // namespace velorin
