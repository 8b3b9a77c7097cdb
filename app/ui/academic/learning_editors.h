#pragma once

#include "models/academic/course_content.h"
#include "models/academic/review_item.h"
#include "ui/widgets/editor_dialog.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velorin {

class AcademicController;
class Card;
class Clock;
class DateField;
class SelectableLabel;
class TaskController;
class WebLinkText;

// One knowledge point with its review state and actions: the session learning page shows one per
// point (with edit and delete), the review overview one per listed point with a caption. Holds
// no state of its own; its objectName is "learning-" + the knowledge point's id.
//
// It follows both controllers: a review update, an edit or a new review action shows as soon as
// they notify. Keys: "review-actions-" + review item id, "update-review-" + knowledge point id,
// "edit-content-" + id, "delete-content-" + id, "open-session-" + id.
class LearningContentCard : public QWidget {
    Q_OBJECT
public:
    LearningContentCard(AcademicController& academic, const CourseContent& content, bool inSessionPage,
                        std::optional<QString> caption, TaskController& tasks, QWidget* parent = nullptr);
    ~LearningContentCard() override;

    // A list that reuses its cards hands a card its point and caption again on a rebuild.
    void setContent(const CourseContent& content, std::optional<QString> caption);
    const CourseContent& content() const { return content_; }
    // Reads the controllers again.
    void refresh();

private:
    void build();
    static QCoro::Task<> openActions(QPointer<LearningContentCard> self);
    static QCoro::Task<> openReviewEditor(QPointer<LearningContentCard> self);
    static QCoro::Task<> openContentEditor(QPointer<LearningContentCard> self);
    static QCoro::Task<> confirmDelete(QPointer<LearningContentCard> self);
    void openSession();

    QPointer<AcademicController> academic_;
    CourseContent content_;
    bool inSessionPage_;
    std::optional<QString> caption_;
    QPointer<TaskController> tasks_;

    Card* card_ = nullptr;
    QLabel* captionLabel_ = nullptr;
    SelectableLabel* title_ = nullptr;
    WebLinkText* notes_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* lastReviewed_ = nullptr;
    QLabel* nextReview_ = nullptr;
    QPushButton* actions_ = nullptr;
    QPushButton* updateReview_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* session_ = nullptr;
};

// "添加知识点" / "编辑知识点": creates or edits a knowledge point through
// AcademicController::saveContent.
//
// Keys: "content-title", "content-notes" (and the editor's own keys).
class ContentEditor : public EditorDialog {
    Q_OBJECT
public:
    static constexpr int kTitleLimit = 160;
    static constexpr int kNotesLimit = 20000;

    ContentEditor(AcademicController& academic, QString sessionId, std::optional<CourseContent> existing,
                  QWidget* parent = nullptr);
    ~ContentEditor() override;

    QLineEdit* titleEdit() const { return title_; }
    QPlainTextEdit* notesEdit() const { return notes_; }

protected:
    QCoro::Task<bool> submit() override;
    void showEvent(QShowEvent* event) override;

private:
    QPointer<AcademicController> academic_;
    QString sessionId_;
    std::optional<CourseContent> existing_;
    QLineEdit* title_;
    QPlainTextEdit* notes_;
};

// "更新复习状态": sets a review item's status and next review date through
// AcademicController::updateReview, with the item as read when the dialog opened.
//
// Keys: "review-status", "review-date" (a date field: its line and the calendar button
// "选择复习日期"), "review-point", "review-zone-note".
class ReviewEditor : public EditorDialog {
    Q_OBJECT
public:
    ReviewEditor(AcademicController& academic, ReviewItem item, QWidget* parent = nullptr);
    ~ReviewEditor() override;

    // The clock behind "today" of the date picker (the system clock by default).
    void setClock(const Clock& clock) { clock_ = &clock; }

    QComboBox* statusBox() const { return status_; }
    DateField* dateField() const { return date_; }

protected:
    QCoro::Task<bool> submit() override;

private:
    QDate today() const;

    QPointer<AcademicController> academic_;
    ReviewItem item_;
    const Clock* clock_;
    QString zone_;
    QComboBox* status_;
    DateField* date_;
};

} // namespace velorin
