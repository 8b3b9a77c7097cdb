#pragma once

#include "models/academic/review_item.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class ElidedComboBox;
class EmptyState;
class LearningContentCard;
class PageScaffold;
class TaskController;

// The review overview of the home screen's section "复习": knowledge points of all courses with
// their review state, filtered by semester, course, status and due date, and the progress of the
// selection. Changes no data itself.
//
// Keys: "review-screen", "review-heading", "review-semester-<include archived>-<semester id or
// null>", "review-course-<semester id or null>-<course id or null>-<include archived>",
// "review-status-filter", "review-due-only", "review-include-archived", "review-progress",
// "review-message", "review-empty", "review-cards", and each card's "learning-" + point id.
class ReviewScreen : public QWidget {
    Q_OBJECT
public:
    ReviewScreen(AcademicController& academic, TaskController& tasks, QWidget* parent = nullptr);
    ~ReviewScreen() override;

    PageScaffold* scaffold() const { return scaffold_; }
    // The ids of the knowledge points shown, in their order.
    QStringList shownIds() const { return order_; }

private:
    void build();
    void rebuild();
    void placeFilters(bool wide);
    void chooseSemester(const QString& key);
    void chooseCourse(const QString& key);
    void chooseStatus(const QString& key);
    void setIncludeArchived(bool include);

    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;

    // View state only: the filters, as chosen (a choice that is not listed stays stored).
    std::optional<QString> semesterId_;
    std::optional<QString> courseId_;
    std::optional<ReviewStatus> status_;
    bool includeArchived_ = false;
    bool dueOnly_ = false;

    PageScaffold* scaffold_ = nullptr;
    QBoxLayout* filters_ = nullptr;
    ElidedComboBox* semesterBox_ = nullptr;
    ElidedComboBox* courseBox_ = nullptr;
    ElidedComboBox* statusBox_ = nullptr;
    QCheckBox* dueOnlyBox_ = nullptr;
    QCheckBox* archivedBox_ = nullptr;
    QLabel* progress_ = nullptr;
    QLabel* message_ = nullptr;
    EmptyState* empty_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
    QHash<QString, LearningContentCard*> cards_;
    QStringList order_;
};

} // namespace velorin
