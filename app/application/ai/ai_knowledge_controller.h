#pragma once

#include "domain/ai/ai_course_resolver.h"
#include "domain/ai/ai_learning_context.h"
#include "domain/ai/ai_task_proposal.h"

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
class AiKnowledgeController : public QObject {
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
    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& notice() const { return notice_; }
    bool busy() const { return busy_; }
    bool loading() const { return loading_; }
    bool committed() const { return committed_; }
    bool disposed() const { return disposed_; }
    std::optional<AiKnowledgeContext> selectedContext() const;

    std::optional<QString> ready() const;
    void refresh();
    QCoro::Task<> reload();
    void selectCourse(const QString& courseId);
    void selectSession(const QString& sessionId);
    DraftRef prepare(const QString& notes, const QString& title);
    std::optional<QString> validate(const DraftRef& draft) const;
    QCoro::Task<bool> commit(DraftRef draft);
    void discard();
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void notify();
    QList<AiCourseMatch> find(const AcademicSnapshot& snapshot) const;
    void chooseCourse(const QString& courseId);

    AiKnowledgeRequest request_;
    QPointer<AcademicController> academic_;
    std::function<std::optional<QString>()> readyCheck_;
    QList<AiCourseMatch> courseMatches_;
    QList<AiKnowledgeContext> sessions_;
    std::optional<QString> selectedCourseId_;
    std::optional<QString> selectedSessionId_;
    DraftRef draft_;
    std::optional<QString> message_;
    std::optional<QString> notice_;
    bool busy_ = false;
    bool loading_ = false;
    bool committed_ = false;
    bool disposed_ = false;
};

} // namespace velorin
