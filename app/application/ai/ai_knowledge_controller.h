#pragma once

#include "domain/ai/ai_course_resolver.h"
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

// Finds the course and the class session a new knowledge point belongs to in the academic
// snapshot (nothing of them is sent to the model) and creates at most one knowledge point with its
// review item through AcademicController::saveContent, with the chosen session as evidence.
// UI thread only.
class AiKnowledgeController : public AiLookupController {
    Q_OBJECT
public:
    using DraftRef = std::shared_ptr<const AiKnowledgeDraft>;
    static constexpr int kTitleLimit = 160;
    static constexpr int kNotesLimit = 20000;

    AiKnowledgeController(AiKnowledgeRequest request, AcademicController& academic,
                          std::function<std::optional<QString>()> readyCheck, QObject* parent = nullptr);
    ~AiKnowledgeController() override;

    const AiKnowledgeRequest& request() const { return request_; }
    const QList<AiCourseMatch>& courseMatches() const { return courseMatches_; }
    const QList<AiKnowledgeContext>& sessions() const { return sessions_; }
    const std::optional<QString>& selectedCourseId() const { return selectedCourseId_; }
    const std::optional<QString>& selectedSessionId() const { return selectedSessionId_; }
    const DraftRef& draft() const { return draft_; }
    bool committed() const { return committed_; }
    std::optional<AiKnowledgeContext> selectedContext() const;

    std::optional<QString> ready() const override;
    void refresh() override;
    void selectCourse(const QString& courseId);
    void selectSession(const QString& sessionId);
    DraftRef prepare(const QString& notes, const QString& title);
    std::optional<QString> validate(const DraftRef& draft) const;
    QCoro::Task<bool> commit(DraftRef draft);
    void discard();

private:
    bool canReload() const override { return !committed_; }
    void clearForReload() override;
    QList<AiCourseMatch> find(const AcademicSnapshot& snapshot) const;
    void chooseCourse(const QString& courseId);

    AiKnowledgeRequest request_;
    QList<AiCourseMatch> courseMatches_;
    QList<AiKnowledgeContext> sessions_;
    std::optional<QString> selectedCourseId_;
    std::optional<QString> selectedSessionId_;
    DraftRef draft_;
    bool committed_ = false;
};

} // namespace velorin
