#pragma once

#include "application/ai/secure_sponsored_ai_store.h"
#include "domain/ai/ai_course_resolver.h"
#include "domain/ai/ai_learning_context.h"
#include "domain/ai/ai_local_time.h"
#include "domain/ai/ai_task_proposal.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace velorin {

class AcademicController;
class Clock;
class DeepSeekTaskGateway;
class DeviceZone;
class SponsoredAiController;

using AiProposalRef = std::shared_ptr<const AiTaskProposal>;

// One assistant turn at a time for the open data space: sends the text through the relay or the
// user's own key, accepts the proposal only while the local date and UTC offset are those of
// the request, and holds it for the panels until it is saved, discarded or replaced. Writes no
// business data itself. UI thread only.
class AiTaskController : public QObject {
    Q_OBJECT
public:
    // Everything given outlives the controller.
    AiTaskController(AcademicController& academic, DeepSeekTaskGateway& gateway, SecureAiKeyStore keyStore,
                     SponsoredAiController& sponsored, const Clock& clock, const DeviceZone& zone,
                     QObject* parent = nullptr);
    ~AiTaskController() override;

    AiServiceMode mode() const { return mode_; }
    bool hasKey() const { return hasKey_; }
    bool loading() const { return loading_; }
    bool ready() const { return ready_; }
    bool busy() const { return busy_; }
    bool generating() const { return generating_; }
    bool disposed() const { return disposed_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& info() const { return info_; }
    // The current proposal; panels keep the reference and are checked against it.
    const AiProposalRef& proposal() const { return proposal_; }
    const QList<AiCourseMatch>& courseMatches() const { return courseMatches_; }
    const std::optional<AiCourseResolution>& resolution() const { return resolution_; }
    const std::optional<QString>& selectedCourseId() const { return selectedCourseId_; }
    const std::optional<QString>& selectedSessionId() const { return selectedSessionId_; }
    const std::optional<QList<VeloTask>>& savedTasks() const { return savedTasks_; }
    bool savedBatch() const { return savedBatch_; }
    const std::optional<AiKnowledgeDraft>& savedKnowledge() const { return savedKnowledge_; }

    // Reads the stored mode, starts the relay controller, reads whether a key is stored.
    QCoro::Task<> initialize();
    void dispose();

    // The settings: a key to store (none removes it) in own-key mode, and the service mode.
    // True when stored, removed or changed; the sentence of a refusal is left in error().
    QCoro::Task<bool> setKey(std::optional<QString> key);
    QCoro::Task<bool> setMode(AiServiceMode mode);

    QCoro::Task<> generate(QString input);
    bool canGenerate() const;
    QCoro::Task<> checkSponsoredResult(QString input);
    QCoro::Task<> discardSponsoredResult();

    // None while the proposal is the current one of today's date and offset and nothing runs.
    std::optional<QString> validateRequest(const AiProposalRef& proposal) const;
    // draft must be the current proposal's own draft (by identity).
    std::optional<QString> validateDraft(const AiTaskDraft* draft) const;

    void refreshCourses();
    void selectCourse(const QString& courseId);
    void selectSession(const QString& sessionId);
    void prepareCourseDraft(std::optional<qint64> offsetMinutes);

    bool finishTasks(const AiProposalRef& proposal, const QList<VeloTask>& tasks, bool batch);
    bool finishKnowledge(const AiProposalRef& proposal, const AiKnowledgeDraft& draft);
    void clear();
    void refreshClock();

Q_SIGNALS:
    void changed();

private:
    void notify();
    bool current(qint64 generation) const { return !disposed_ && generation_ == generation; }
    bool sameDayAndZone(const AiClockStamp& stamp) const;
    bool validClock() const;
    bool canReadCourses();
    void resetCourseSelection();
    void accept(AiTaskProposal proposal, const AiClockStamp& stamp);
    QCoro::Task<> publishSponsored(QString input, qint64 generation);
    QCoro::Task<> generateOwnKey(QString input, qint64 now, AiClockStamp stamp, qint64 generation);

    AcademicController& academic_;
    DeepSeekTaskGateway& gateway_;
    SecureAiKeyStore keyStore_;
    QPointer<SponsoredAiController> sponsored_;
    const Clock& clock_;
    const DeviceZone& zone_;
    QMetaObject::Connection relayListener_;

    AiServiceMode mode_ = AiServiceMode::sponsored;
    bool hasKey_ = false;
    bool loading_ = true;
    bool ready_ = false;
    bool busy_ = false;
    bool generating_ = false;
    bool disposed_ = false;
    qint64 generation_ = 0;
    std::optional<AiClockStamp> proposalStamp_;
    std::optional<QString> error_;
    std::optional<QString> info_;
    AiProposalRef proposal_;
    QList<AiCourseMatch> courseMatches_;
    std::optional<AiCourseResolution> resolution_;
    std::optional<QString> selectedCourseId_;
    std::optional<QString> selectedSessionId_;
    std::optional<QList<VeloTask>> savedTasks_;
    bool savedBatch_ = false;
    std::optional<AiKnowledgeDraft> savedKnowledge_;
};

} // namespace velorin
