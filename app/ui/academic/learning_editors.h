#pragma once

#include "models/academic/course_content.h"
#include "models/academic/review_item.h"
#include "ui/widgets/editor_dialog.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace velorin {

class AcademicController;
class TaskController;

// One knowledge point with its review state and actions: the session learning page shows one per
// point (with edit and delete), the review overview one per listed point with a caption. Holds
// no state of its own; its objectName is "learning-" + the knowledge point's id.
class LearningContentCard : public QWidget {
    Q_OBJECT
public:
    LearningContentCard(AcademicController& academic, const CourseContent& content, bool inSessionPage,
                        std::optional<QString> caption, TaskController& tasks, QWidget* parent = nullptr);
    ~LearningContentCard() override;

private:
    QPointer<AcademicController> academic_;
    CourseContent content_;
    bool inSessionPage_;
    std::optional<QString> caption_;
    QPointer<TaskController> tasks_;
};

// "添加知识点" / "编辑知识点": creates or edits a knowledge point through
// AcademicController::saveContent.
class ContentEditor : public EditorDialog {
    Q_OBJECT
public:
    ContentEditor(AcademicController& academic, QString sessionId, std::optional<CourseContent> existing,
                  QWidget* parent = nullptr);
    ~ContentEditor() override;

protected:
    QCoro::Task<bool> submit() override;

private:
    QPointer<AcademicController> academic_;
    QString sessionId_;
    std::optional<CourseContent> existing_;
};

// "更新复习状态": sets a review item's status and next review date through
// AcademicController::updateReview, with the item as read when the dialog opened.
class ReviewEditor : public EditorDialog {
    Q_OBJECT
public:
    ReviewEditor(AcademicController& academic, ReviewItem item, QWidget* parent = nullptr);
    ~ReviewEditor() override;

protected:
    QCoro::Task<bool> submit() override;

private:
    QPointer<AcademicController> academic_;
    ReviewItem item_;
};

} // namespace velorin
