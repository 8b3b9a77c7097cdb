#pragma once

#include "domain/ai/ai_learning_context.h"
#include "domain/ai/ai_task_proposal.h"

#include "application/ai/ai_lookup_controller.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class AcademicController;

// The previewed status change of one knowledge point.
struct AiReviewEdit {
    AiReviewContext context;
    ReviewStatus target = ReviewStatus::reviewed;
};

struct AiReviewUpdateSuccess {
    // As it was before the change.
    AiReviewContext context;
    ReviewItem saved;
};

// Finds knowledge points and their review items in the academic snapshot (nothing of them is sent
// to the model) and changes the status of one previewed item at a time through
// AcademicController::updateReview, with the chain it showed as evidence. UI thread only.
class AiReviewController : public AiListLookupController<AiReviewContext, AiReviewEdit, AiReviewUpdateSuccess> {
    Q_OBJECT
public:
    AiReviewController(AiReviewRequest request, AcademicController& academic,
                       std::function<std::optional<QString>()> readyCheck, QObject* parent = nullptr);
    ~AiReviewController() override;

    const AiReviewRequest& request() const { return request_; }
    bool isUpdate() const { return request_.target.has_value(); }

    std::optional<QString> ready() const override;
    void refresh() override;
    void select(const AiReviewContext& context);
    void discard();
    std::optional<QString> validate(const EditRef& edit) const;
    QCoro::Task<bool> commit(EditRef edit);

private:
    AiReviewRequest request_;
};

} // namespace velorin
