#pragma once

#include "domain/ai/ai_evidence_context.h"
#include "models/academic/review_item.h"
#include "models/tasks/velo_task.h"
#include "ui/widgets/editor_dialog.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace velorin {

class AcademicController;
class TaskController;

// The one dialog in which a single task is created or changed: new, edit, review action, the
// assistant's draft modes and restore from the generated values. Checks what it can locally, saves
// through TaskController::save and closes only on success (accepted: saved or restored; rejected:
// cancelled or a draft applied without a write).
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

    TaskEditor(TaskController& tasks, Options options, QWidget* parent = nullptr);
    ~TaskEditor() override;

    // Opens the editor modally over parent and waits: true after a save or a restore.
    static QCoro::Task<bool> edit(QWidget* parent, TaskController& tasks, Options options);

protected:
    QCoro::Task<bool> submit() override;

private:
    QPointer<TaskController> tasks_;
    Options options_;
};

} // namespace velorin
