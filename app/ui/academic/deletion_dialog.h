#pragma once

#include "ui/widgets/editor_dialog.h"

#include <QPointer>

class QCheckBox;
class QProgressBar;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class TaskController;

// What the course and semester deletions share: a dialog of count lines and warnings that
// deletes only after an explicit tick, through the task controller (which runs the academic
// deletion in its own write). While deleting nothing closes it and a progress line runs; a
// failure keeps it open with the tick set and the reason: the task controller's message, else
// the academic controller's, else "删除失败，请重新打开确认窗口。".
class DeletionDialog : public EditorDialog {
    Q_OBJECT
public:
    static inline const QString kFailure = QStringLiteral("删除失败，请重新打开确认窗口。");
    static inline const QString kPreviewRefused = QStringLiteral("暂时无法读取删除范围，请稍后重试。");

    struct Texts {
        QString title;
        QString confirm;
        QString confirmKey;
        QString tick;
        QString tickKey;
    };

    DeletionDialog(const Texts& texts, AcademicController& academic, TaskController& tasks, QWidget* parent);
    ~DeletionDialog() override;

    QCheckBox* tick() const { return tick_; }

protected:
    enum class Line { Plain, Bold, Warning };
    // A line of outside or fixed text, added to the body in order.
    void addLine(const QString& text, Line look = Line::Plain, const QString& key = QString());
    // Lines added between these two sit close together (the count lines, the courses).
    void beginGroup();
    void endGroup();
    // The tick box and the progress line, after the lines.
    void addConfirmation();
    bool validate() override;

    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;

private:
    Texts texts_;
    QCheckBox* tick_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QVBoxLayout* group_ = nullptr;
};

// The sentence of a deletion that succeeded: the academic controller's note (files the clean-up
// left behind) when it has one, else the success text. Shown on the page below the context.
void showDeletionSnack(QWidget* context, const QString& sentence);

} // namespace velorin
