#pragma once

#include "domain/ai/ai_task_proposal.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class AiBatchTaskController;
class AiExistingTaskController;
class AiKnowledgeController;
class AiLookupController;
class AiReviewController;
class AiTaskController;
class Clock;
class DeviceZone;
class IdSource;
class TaskController;
struct AiKnowledgeDraft;

// What the result card hands every proposal panel.
struct AiPanelContext {
    QPointer<AiTaskController> ai;
    // None while the shown proposal is still current (the assistant's ready check).
    std::function<std::optional<QString>()> readyCheck;
    // The assistant or its relay is working.
    std::function<bool()> occupied;
    // Scrolls back to the request field and focuses it.
    std::function<void()> editInput;
    // Ends the turn and clears the request ("结束本次查询").
    std::function<void()> endTurn;
    // Scrolls the assistant's list so that the block (of this panel) stands near its top.
    std::function<void(QWidget*)> reveal;
    // The reminder preview of a start and due time.
    std::function<QString(std::optional<qint64>, std::optional<qint64>)> reminderHint;
    const Clock* clock = nullptr;
    const DeviceZone* zone = nullptr;
    IdSource* ids = nullptr;
};

// The course-relative request: the course among the local matches, the class session, the offset
// in minutes; prepares the draft through the assistant controller. Nothing of the timetable is
// sent to the model.
//
// Keys: "ai-course-query", "ai-course-<id>" (the course choice), "ai-session-<id>",
// "ai-course-minutes", "ai-prepare-course-draft", "ai-refresh-courses".
class AiCourseQueryPanel : public QWidget {
    Q_OBJECT
public:
    AiCourseQueryPanel(AiPanelContext context, QWidget* parent = nullptr);

private:
    void rebuild();

    AiPanelContext context_;
    QVBoxLayout* dynamic_;
    QWidget* minutesBox_;
    QLabel* minutesLabel_;
    QLabel* minutesHint_;
    QLineEdit* minutes_;
    QLabel* timingNote_;
    QPushButton* prepare_;
};

// Several new tasks to tick, adjust one by one in the task editor and create in one step.
//
// Keys: "ai-batch-panel", "ai-batch-entry-<i>", "ai-batch-selected-<i>", "ai-batch-edit-<i>",
// "ai-batch-problem", "ai-batch-preview"; in the confirmation "ai-batch-confirm",
// "ai-batch-ack-duplicates", "ai-batch-commit".
class AiBatchPanel : public QWidget {
    Q_OBJECT
public:
    AiBatchPanel(AiPanelContext context, AiTaskBatch batch, TaskController& tasks,
                 std::function<void(const QList<VeloTask>&)> created, QWidget* parent = nullptr);
    ~AiBatchPanel() override;

    AiBatchTaskController& controller() const { return *controller_; }

private:
    void rebuild();
    bool locked() const;
    QStringList fields(const AiTaskDraft& draft) const;
    static QCoro::Task<> edit(QPointer<AiBatchPanel> self, int index);
    static QCoro::Task<> confirm(QPointer<AiBatchPanel> self);

    AiPanelContext context_;
    QPointer<TaskController> tasks_;
    std::function<void(const QList<VeloTask>&)> created_;
    std::unique_ptr<AiBatchTaskController> controller_;
    bool editing_ = false;
    bool confirming_ = false;
    QVBoxLayout* layout_;
};

// What the panels over one of the assistant's look-ups share: the result card's context and the
// look-up controller they own, rebuilt whenever it, one of its sources or the assistant changes,
// and disposed of with the panel.
class AiLookupPanel : public QWidget {
    Q_OBJECT
protected:
    AiLookupPanel(AiPanelContext context, QWidget* parent);
    ~AiLookupPanel() override;

    virtual void rebuild() = 0;
    // Keeps controller as the panel's look-up.
    template <class Controller> Controller* own(std::unique_ptr<Controller> controller)
    {
        Controller* owned = controller.get();
        lookup_ = std::move(controller);
        return owned;
    }
    // Rebuilds whenever the look-up, one of sources or the assistant changes; refreshes the look-up
    // and builds the panel.
    template <class... Sources> void start(Sources*... sources)
    {
        (..., void(connect(sources, &Sources::changed, this, &AiLookupPanel::rebuild)));
        startLookup();
    }

    AiPanelContext context_;

private:
    void startLookup();

    std::unique_ptr<AiLookupController> lookup_;
};

// What the two panels listing a look-up's results share (tasks, knowledge points): a page of 20 at
// a time with the count over it, and the footer that reads again or ends the turn.
class AiResultsPanel : public AiLookupPanel {
    Q_OBJECT
public:
    // The fixed words and keys of one kind of result.
    struct Words {
        // Key prefix of the count and limit lines: "<prefix>-count", "<prefix>-limit".
        QString prefix;
        // With %1 for the count.
        QString found;
        // Added to the count of an update.
        QString pickOne;
        // An update with nothing left to change.
        QString noneToChange;
        // A query that found nothing.
        QString noneFound;
        // More results than are listed.
        QString limit;
        QString moreName;
        QString moreText;
        QString reloadName;
        QString reloadText;
        // Names the reload in the log.
        const char* reloadOperation;
    };

protected:
    AiResultsPanel(AiPanelContext context, Words words, QWidget* parent);

    // The count over the results; with none, why, and the way back to the request unless a message
    // already explains it; the note when only the first max are listed.
    void addCount(QVBoxLayout* column, QWidget* results, int total, int max, bool isUpdate, bool offerEdit, bool idle);
    // The button that shows 20 more of a list of count, while there are more.
    void addMore(QVBoxLayout* column, QWidget* results, qsizetype count);
    // Reads lookup again from the first page, or ends the turn.
    void addFooter(AiLookupController& lookup, bool idle);
    // Opens the confirmation of a previewed change; back to the first page once it is saved, with
    // the results block (and its success card) brought into view after the frame.
    static QCoro::Task<> openChange(QPointer<AiResultsPanel> self, QDialog* dialog);

    Words words_;
    int visible_ = 20;
    QVBoxLayout* layout_;
};

// Finds the tasks a query names and, for an update, previews and saves one change at a time.
//
// Keys: "ai-task-query-panel", "ai-task-results", "ai-select-task-<id>", "ai-task-preview",
// "ai-review-task-update", "ai-back-to-results", "ai-reload-tasks", "ai-end-query",
// "ai-edit-query", "ai-more-tasks", "ai-task-updated"; in the confirmation "ai-apply-task-update".
class AiExistingTaskPanel : public AiResultsPanel {
    Q_OBJECT
public:
    AiExistingTaskPanel(AiPanelContext context, AiTaskQueryRequest request, TaskController& tasks,
                        AcademicController& academic, QWidget* parent = nullptr);

    AiExistingTaskController& controller() const { return *controller_; }

private:
    void rebuild() override;
    QString summary(const VeloTask& task, const std::optional<QString>& courseLabel) const;
    QString value(const QString& key, const QVariant& value) const;
    void addDifferences(QVBoxLayout* layout, QWidget* parent) const;
    static QCoro::Task<> confirm(QPointer<AiExistingTaskPanel> self);

    QPointer<TaskController> tasks_;
    QPointer<AcademicController> academic_;
    AiExistingTaskController* controller_;
};

// Finds knowledge points and, for an update, previews and saves one review status at a time.
//
// Keys: "ai-review-panel", "ai-review-results", "ai-select-review-<id>", "ai-review-preview",
// "ai-review-review-update", "ai-back-to-results", "ai-reload-reviews", "ai-end-query",
// "ai-edit-query", "ai-more-reviews", "ai-review-updated"; in the confirmation
// "ai-apply-review-update".
class AiReviewPanel : public AiResultsPanel {
    Q_OBJECT
public:
    AiReviewPanel(AiPanelContext context, AiReviewRequest request, AcademicController& academic,
                  QWidget* parent = nullptr);

    AiReviewController& controller() const { return *controller_; }

private:
    void rebuild() override;
    static QCoro::Task<> confirm(QPointer<AiReviewPanel> self);

    QPointer<AcademicController> academic_;
    AiReviewController* controller_;
};

// A new knowledge point: the course and the class session found locally, the title and notes,
// one confirmed save.
//
// Keys: "ai-knowledge-panel", "ai-knowledge-course", "ai-knowledge-session", "ai-knowledge-title",
// "ai-knowledge-notes", "ai-knowledge-problem", "ai-knowledge-confirm", "ai-knowledge-reload",
// "ai-knowledge-edit-request"; in the confirmation "ai-save-knowledge".
class AiKnowledgePanel : public AiLookupPanel {
    Q_OBJECT
public:
    AiKnowledgePanel(AiPanelContext context, AiKnowledgeRequest request, AcademicController& academic,
                     std::function<void(const AiKnowledgeDraft&)> saved, QWidget* parent = nullptr);

    AiKnowledgeController& controller() const { return *controller_; }

private:
    void rebuild() override;
    bool locked() const;
    static QCoro::Task<> confirm(QPointer<AiKnowledgePanel> self);

    QPointer<AcademicController> academic_;
    std::function<void(const AiKnowledgeDraft&)> saved_;
    AiKnowledgeController* controller_;
    QVBoxLayout* top_;
    QWidget* fields_;
    QLineEdit* title_;
    QPlainTextEdit* notes_;
    QVBoxLayout* bottom_;
};

} // namespace velorin
