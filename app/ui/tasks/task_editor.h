#pragma once

#include "domain/ai/ai_evidence_context.h"
#include "models/academic/course_content.h"
#include "models/academic/review_item.h"
#include "models/tasks/velo_task.h"
#include "ui/widgets/editor_dialog.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace velorin {

class AcademicController;
class ChoiceChips;
class ElidedComboBox;
class FormField;
class TaskController;

// The one dialog in which a single task is created or changed: new, edit, review action, the
// assistant's draft modes and restore from the generated values. Checks what it can locally, saves
// through TaskController::save and closes only on success (accepted: saved or restored; rejected:
// cancelled or a draft applied without a write).
//
// Keys: "task-title", "task-category" (chips "task-category-<member>"), "task-course",
// "task-status" (chips "task-status-<member>"), "task-notes", "review-mark-reviewed",
// "ai-batch-clarification-confirmed", "task-time-<label>" (the row's button) and
// "task-time-remove-<label>", "task-restore-template", and the editor's own keys.
class TaskEditor : public EditorDialog {
    Q_OBJECT
public:
    struct Options {
        // The task edited; none creates a new task.
        std::optional<VeloTask> existing;
        // Receives the task as stored after a successful save.
        std::function<void(const VeloTask&)> onSaved;
        // Course lists and source checks; none uses the task controller's own academic controller
        // (review mode needs it given).
        AcademicController* academic = nullptr;
        std::optional<QString> initialCourseId;
        std::optional<TaskCategory> initialCategory;
        bool lockCategoryAndCourse = false;
        // A new review action is arranged for this item.
        std::optional<ReviewItem> review;
        // The assistant's proposal that prefills the dialog.
        std::optional<AiTaskDraft> draft;
        // Blocking message for the draft, asked on every rebuild; none while it holds.
        std::function<std::optional<QString>()> draftCheck;
        // Reminder preview under a course-relative draft: (start, due) -> text.
        std::function<QString(std::optional<qint64>, std::optional<qint64>)> reminderHint;
        // Draft-only mode: the adjusted draft goes here instead of a write; a returned text is
        // an error, none means accepted.
        std::function<std::optional<QString>(const AiTaskDraft&)> onApplyDraft;
        // The batch item's open clarification.
        std::optional<QString> draftIssue;
        // Only listened to (its changed() signal), so the draft check is asked again.
        QObject* ai = nullptr;
    };

    // Sentences the editor shows itself.
    static inline const QString kSaveFailed = QStringLiteral("暂时无法保存，请重试。");
    static inline const QString kNoSuchWallTime =
        QStringLiteral("该时间因设备时区的夏令时调整不存在，请重新选择。");

    TaskEditor(TaskController& tasks, Options options, QWidget* parent = nullptr);
    ~TaskEditor() override;

    // Opens the editor modally over parent and waits: true after a save or a restore.
    static QCoro::Task<bool> edit(QWidget* parent, TaskController& tasks, Options options);

    // The working values (device-local instants in ms), for the screens' tests.
    std::optional<qint64> startAt() const { return startAt_; }
    std::optional<qint64> endAt() const { return endAt_; }
    std::optional<qint64> dueAt() const { return dueAt_; }
    std::optional<qint64> visibleFrom() const { return visibleFrom_; }
    std::optional<qint64> visibleUntil() const { return visibleUntil_; }
    std::optional<QString> courseId() const { return courseId_; }
    TaskCategory category() const { return category_; }
    TaskStatus status() const { return status_; }
    bool isReadOnly() const { return readOnly_; }

protected:
    bool validate() override;
    QCoro::Task<bool> submit() override;
    void succeeded() override;
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    // Reads the controllers and the working values into every control.
    void rebuild();

private:
    enum class Slot { start, end, due, visibleFrom, visibleUntil };
    class TimeRow;

    void initialValues();
    void buildContent();
    QLabel* addNote(const QString& text, const QString& objectName = QString());
    TimeRow* addTimeRow(Slot slot, bool required);
    void rebuildCourse(const AcademicController* academic, bool disabled);
    void rebuildError();
    // The editor's own error text; the draft check, while it answers, is shown over it.
    void setErrorText(const QString& text);

    AcademicController* academicInUse() const;
    std::optional<CourseContent> content() const;
    bool computeReadOnly(const AcademicController* academic) const;
    std::optional<QString> draftCheckText() const;
    std::optional<qint64>& value(Slot slot);
    qint64 now() const;
    QString formatted(qint64 instant) const;

    static QString label(Slot slot);
    static QCoro::Task<> pickTime(QPointer<TaskEditor> self, Slot slot);
    static QCoro::Task<> restoreTemplate(QPointer<TaskEditor> self);

    QPointer<TaskController> tasks_;
    Options options_;
    QPointer<AcademicController> academic_;
    bool academicGiven_ = false;
    bool draftOnly_ = false;
    bool isReview_ = false;

    // Working values.
    TaskCategory category_ = TaskCategory::study;
    TaskStatus status_ = TaskStatus::todo;
    std::optional<qint64> dueAt_;
    std::optional<qint64> startAt_;
    std::optional<qint64> endAt_;
    std::optional<QString> courseId_;
    std::optional<ReviewItem> review_;
    std::optional<qint64> visibleFrom_;
    std::optional<qint64> visibleUntil_;
    bool markReviewed_ = false;
    bool draftConfirmed_ = false;
    bool readOnly_ = false;
    bool picking_ = false;
    // The error text kept under the draft check while that answers.
    QString savedError_;
    bool draftShown_ = false;
    // The task as stored by the last successful save.
    std::shared_ptr<std::optional<VeloTask>> stored_ = std::make_shared<std::optional<VeloTask>>();

    // Controls.
    QLabel* draftOnlyNote_ = nullptr;
    QLabel* issue_ = nullptr;
    QWidget* issueConfirm_ = nullptr;
    QCheckBox* confirmed_ = nullptr;
    QWidget* templateRow_ = nullptr;
    QLabel* templateLine_ = nullptr;
    QPushButton* restore_ = nullptr;
    QLabel* readOnlyNote_ = nullptr;
    QLabel* reviewSource_ = nullptr;
    QLabel* reviewNote_ = nullptr;
    QLineEdit* title_ = nullptr;
    FormField* titleField_ = nullptr;
    ChoiceChips* categories_ = nullptr;
    QLabel* assignmentNote_ = nullptr;
    ElidedComboBox* course_ = nullptr;
    FormField* courseField_ = nullptr;
    ChoiceChips* statuses_ = nullptr;
    FormField* statusField_ = nullptr;
    QWidget* markReviewedBox_ = nullptr;
    QCheckBox* markReviewedCheck_ = nullptr;
    QLabel* zoneNote_ = nullptr;
    TimeRow* visibleFromRow_ = nullptr;
    TimeRow* visibleUntilRow_ = nullptr;
    QLabel* windowNote_ = nullptr;
    TimeRow* startRow_ = nullptr;
    TimeRow* endRow_ = nullptr;
    TimeRow* dueRow_ = nullptr;
    QLabel* draftSource_ = nullptr;
    QLabel* draftManaged_ = nullptr;
    QLabel* reminderHint_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
};

} // namespace velorin
