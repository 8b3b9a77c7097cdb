#pragma once

#include "ui/widgets/editor_dialog.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>
#include <span>
#include <utility>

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

    // A table name and the label of its count line.
    using CountLine = std::pair<const char*, const char*>;

protected:
    enum class Line { Plain, Bold, Warning };
    // A line of outside or fixed text, added to the body in order.
    void addLine(const QString& text, Line look = Line::Plain, const QString& key = QString());
    // Lines added between these two sit close together (the count lines, the courses).
    void beginGroup();
    void endGroup();
    // One line "<label>：<count>" per table, in the given order, keyed "deletion-count-<table>";
    // a table the plan does not count shows 0.
    template <typename Counts>
    void addCountLines(const Counts& counts, std::span<const CountLine> lines)
    {
        beginGroup();
        for (const auto& [table, label] : lines) {
            const QString name = QString::fromLatin1(table);
            qint64 count = 0;
            for (const auto& [counted, value] : counts) {
                if (counted == name) {
                    count = value;
                    break;
                }
            }
            addLine(QString::fromUtf8(label) + QStringLiteral("：") + QString::number(count), Line::Plain,
                    QStringLiteral("deletion-count-") + name);
        }
        endGroup();
    }
    // The tick box and the progress line, after the lines.
    void addConfirmation();
    // The answer of a submit whose controllers are gone.
    static QCoro::Task<bool> refused();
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

// Opens the dialog that make builds for the page context (no make: the preview was refused and
// the controller's sentence is shown instead) and, after a deletion, the controller's note or
// done. Answers whether something was deleted.
QCoro::Task<bool> runDeletion(QWidget* context, AcademicController& academic,
                              std::function<DeletionDialog*(QWidget* owner)> make, QString done);

// runDeletion for a previewed plan (none: the preview was refused): the dialog of type Dialog is
// built for the plan only while the task controller still exists.
template <typename Dialog, typename Plan>
QCoro::Task<bool> runPlannedDeletion(QWidget* context, AcademicController& academic, std::optional<Plan> plan,
                                     TaskController& tasks, QString done)
{
    QPointer<TaskController> taskController(&tasks);
    std::function<DeletionDialog*(QWidget*)> make;
    if (plan) {
        make = [plan = std::move(*plan), &academic, taskController](QWidget* owner) -> DeletionDialog* {
            return taskController ? new Dialog(plan, academic, *taskController, owner) : nullptr;
        };
    }
    return runDeletion(context, academic, std::move(make), std::move(done));
}

} // namespace velorin
