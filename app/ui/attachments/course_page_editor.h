#pragma once

#include "application/academic/academic_controller.h"
#include "models/attachments/course_page.h"
#include "ui/widgets/editor_dialog.h"

#include <QPointer>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace velorin {

class AcademicController;
class Chip;
class CourseMarkdown;

// "编辑课程主页": the Markdown body of one course page with a preview, pictures and files added
// as attachment links (kept in memory until the save), and one save through
// AcademicController::savePage. Cancelling writes nothing.
//
// Keys: "course-page-preview", "course-page-add-image", "course-page-add-file",
// "course-page-text", "course-page-counter", "course-page-rendered" (the preview), and the
// editor's own keys ("editor-submit" is "保存主页").
class CoursePageEditor : public EditorDialog {
    Q_OBJECT

public:
    static constexpr qint64 kMaxPendingBytes = 41943040;
    static constexpr qsizetype kMaxBody = 20000;

    CoursePageEditor(AcademicController& academic, CoursePage page, QWidget* parent = nullptr);

    // Opens the editor over the parent and completes with true when the page was saved.
    static QCoro::Task<bool> edit(QWidget* parent, AcademicController& academic, CoursePage page);

    // The link inserted for a picked file; brackets, backslashes, backticks, "<" and line breaks
    // of the name become "_" so the link survives.
    static QString linkText(const LocalAttachment& attachment, bool picture);

    // Picks one file and inserts its link at the selection (the end before any caret).
    QCoro::Task<> addAttachment(bool picturesOnly);

    QString text() const;
    const QList<PendingAttachment>& pending() const { return pending_; }
    bool previewShown() const;
    CourseMarkdown* preview() const { return preview_; }

protected:
    QCoro::Task<bool> submit() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPreview(bool shown);
    void updateCounter();

    QPointer<AcademicController> academic_;
    CoursePage page_;
    QList<PendingAttachment> pending_;
    Chip* previewChip_;
    QPushButton* addImage_;
    QPushButton* addFile_;
    QPlainTextEdit* field_;
    QWidget* fieldBox_;
    QLabel* counter_;
    QWidget* previewBox_;
    CourseMarkdown* preview_ = nullptr;
    bool hadCaret_ = false;
};

} // namespace velorin
