#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class AiInputController;
class AiTaskController;
class Clock;
class DeepSeekTaskGateway;
class DeviceZone;
class IdSource;
class ReminderController;
class SecureStore;
class SponsoredAiController;
class SponsoredAiGateway;
class TaskController;
class TimerSource;
struct AiKnowledgeDraft;
struct AiPanelContext;
struct AiTaskDraft;
struct AiTaskProposal;
class VeloTask;

// What the assistant section borrows from the open space besides its controllers. Every pointer
// outlives the screen.
struct AiScreenEnvironment {
    SecureStore* secureStore = nullptr;
    // The open space's key; scopes every secure-store item of the assistant.
    QString storageScope = QStringLiteral("offline");
    const Clock* clock = nullptr;
    const DeviceZone* zone = nullptr;
    TimerSource* timers = nullptr;
    IdSource* ids = nullptr;
    // Empty: the provider's public address.
    QString providerBaseUrl;
    // Called once while the screen starts; none for the offline space.
    std::function<std::unique_ptr<SponsoredAiGateway>()> sponsoredGatewayFactory;
    // Read only, for the reminder preview; none: the reminder state counts as not yet read.
    ReminderController* reminders = nullptr;
};

// The home screen's AI section: the request, its recent texts, sending through the relay or the
// user's own key, and the proposal to check and confirm. It owns the assistant's controllers for
// as long as it is shown; closing it cancels a running request and drops the proposal. Every text
// from the model or the relay is shown as plain text.
//
// Keys: "home-section-ai", "ai-input", "ai-generate", "ai-recent-inputs", "ai-clear-input",
// "ai-cancel", "ai-mode-card", "ai-quota", "ai-refresh-quota", "ai-sponsored-check",
// "ai-sponsored-discard", "ai-error", "ai-info", "ai-result-card", "ai-result-heading",
// "ai-result-message", "ai-supplement", "ai-send-supplement", "ai-review-draft",
// "ai-discard-draft", "ai-input-message", "ai-retry-input", "ai-draft-reminder", "ai-reselect-course",
// "ai-dismiss-keyboard", "ai-tasks-created", "ai-knowledge-saved" (with "-title", "-course", "-session"), "ai-continue".
class AiScreen : public QWidget {
    Q_OBJECT
public:
    AiScreen(TaskController& tasks, AcademicController& academic, AiScreenEnvironment environment,
             QWidget* parent = nullptr);
    ~AiScreen() override;

    AiTaskController& assistant() const { return *ai_; }
    AiInputController& inputs() const { return *inputs_; }
    bool reviewing() const { return reviewing_; }
    // The relay's own message when the factory refused to give a gateway.
    const std::optional<QString>& gatewayProblem() const { return gatewayProblem_; }

    // Sends the request (or the joined supplement), as the send button does.
    void send();

    // The reminder preview of a task with these device-local times; only describes, never
    // schedules.
    QString reminderHint(std::optional<qint64> start, std::optional<qint64> due) const;

private:
    void createControllers();
    QWidget* buildFrame();
    void buildHeader(QWidget* column, QVBoxLayout* list);
    void buildRequest(QWidget* column, QVBoxLayout* list);
    void buildNotices(QWidget* column, QVBoxLayout* list);
    void buildResultArea(QWidget* column, QVBoxLayout* list);
    void connectActions();
    void rebuild();
    void rebuildModeCard();
    void rebuildResult();
    void buildResult();
    void buildClarification();
    void buildDraft(const AiTaskDraft& draft);
    void buildPanel(const std::shared_ptr<const AiTaskProposal>& proposal);
    void rebuildOutcome();
    bool occupied() const;
    void rememberInput();
    void replaceInput(const QString& text);
    void clearInput();
    void editInput();
    void sendSupplement();
    void onInputEdited();
    void rebuildKnowledge();
    // After the frame, scrolls block into view when it lies outside the visible part.
    void revealLater(QWidget* block);
    AiPanelContext panelContext(const std::shared_ptr<const AiTaskProposal>& proposal);
    void tasksSaved(const std::shared_ptr<const AiTaskProposal>& proposal, const QList<VeloTask>& tasks,
                    bool batch);
    void knowledgeSaved(const std::shared_ptr<const AiTaskProposal>& proposal, const AiKnowledgeDraft& draft);
    void applicationStateChanged(Qt::ApplicationState state);
    // The request, the supplement or a field of the knowledge panel.
    bool isTextField(const QWidget* widget) const;
    static QCoro::Task<> start(QPointer<AiScreen> self);
    static QCoro::Task<> generate(QPointer<AiScreen> self, QString text);
    static QCoro::Task<> recentInputs(QPointer<AiScreen> self);
    static QCoro::Task<> review(QPointer<AiScreen> self);
    static QCoro::Task<> openSettings(QPointer<AiScreen> self);

    QPointer<TaskController> tasks_;
    QPointer<AcademicController> academic_;
    AiScreenEnvironment environment_;
    QPointer<ReminderController> reminders_;
    std::unique_ptr<DeepSeekTaskGateway> provider_;
    std::unique_ptr<SponsoredAiGateway> relay_;
    std::unique_ptr<SponsoredAiController> sponsored_;
    std::unique_ptr<AiTaskController> ai_;
    std::unique_ptr<AiInputController> inputs_;
    std::optional<QString> gatewayProblem_;

    bool inputTouched_ = false;
    bool reviewing_ = false;
    bool applying_ = false;
    std::optional<QString> inputError_;

    QScrollArea* scroll_;
    QWidget* keyboardBar_ = nullptr;
    QPushButton* settings_;
    QWidget* outcomeCard_;
    QVBoxLayout* outcomeLayout_;
    std::optional<QStringList> shownOutcome_;
    QWidget* knowledgeBox_;
    QVBoxLayout* knowledgeLayout_;
    std::optional<QString> shownKnowledge_;
    QLabel* draftHint_ = nullptr;
    QWidget* modeCard_;
    QVBoxLayout* modeLayout_;
    QPlainTextEdit* input_ = nullptr;
    QLabel* counter_;
    QPushButton* generate_;
    QPushButton* recent_;
    QPushButton* clear_;
    QPushButton* cancel_;
    QLabel* waiting_;
    QWidget* inputMessage_;
    QLabel* inputMessageText_;
    QPushButton* retryInput_;
    QWidget* errorBlock_;
    QLabel* errorText_;
    QPushButton* editDescription_;
    QPushButton* retrySend_;
    QLabel* info_;
    QWidget* resultCard_;
    QVBoxLayout* resultLayout_;
    QPlainTextEdit* supplement_ = nullptr;
    QPushButton* sendSupplement_ = nullptr;
    QLabel* inputErrorLabel_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QLabel* draftInvalid_ = nullptr;
    bool privacyOpen_ = false;
    const void* shownProposal_ = nullptr;
    std::optional<QString> shownError_;
};

} // namespace velorin
