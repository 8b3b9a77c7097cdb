#pragma once

#include "models/tasks/velo_task.h"
#include "ui/widgets/list_focus.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;

namespace velorin {

class TaskCard;

// A column of task cards that stays quick with thousands of tasks. It holds the whole list but
// builds cards only for the rows in and near the visible part of the enclosing scroll area;
// a task keeps its card across rebuilds (keyed by task id, so focus and hover stay), and cards
// that scroll out of view are reused for other tasks (TaskCard::setTask). Row heights are
// measured on built cards and estimated for the others, so the column has its full height and
// the page around it scrolls as a whole. Tab and Shift+Tab go through the cards in list order:
// leaving a card builds the next row's card (scrolling to it) before handing it the focus. When
// the card that has the focus leaves the list (its task was completed or deleted), the focus goes
// to the next card, the one before at the end, or the list's heading once the list is empty.
class TaskCardList : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<TaskCard*(const VeloTask& task, qint64 now, QWidget* parent)>;

    static constexpr int kSpacing = 10;

    explicit TaskCardList(Factory factory, QWidget* parent = nullptr);
    ~TaskCardList() override;

    // Shows these tasks in this order; cards of tasks that stay are kept and shown anew.
    void setTasks(const QList<VeloTask>& tasks, qint64 now);
    const QList<VeloTask>& tasks() const { return tasks_; }
    int count() const { return int(tasks_.size()); }

    // The card built for a task, none while its row is out of view.
    TaskCard* card(const QString& taskId) const { return live_.value(taskId); }
    // Built cards in list order.
    QList<TaskCard*> builtCards() const;
    // Scrolls the enclosing scroll area to the task's row and answers its card (none when the
    // task is not listed).
    TaskCard* reveal(const QString& taskId);
    // The list's heading, which takes the focus when the last card that had it goes.
    void setHeading(QLabel* heading);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QStringList taskIds() const;
    void attachScrollArea();
    void placeCards();
    void computeOffsets();
    int totalHeight() const;
    // The part of the list in view, widened by margin above and below.
    QRect visibleBand(int margin) const;
    int rowAt(int y) const;
    TaskCard* acquire(const VeloTask& task);
    void retire(TaskCard* card);
    int measure(TaskCard* card, int width) const;
    int estimate() const;

    Factory factory_;
    QList<VeloTask> tasks_;
    qint64 now_ = 0;
    QHash<QString, int> rows_;
    QVector<int> heights_;
    // offsets_[i] is the top of row i; the last entry is the bottom of the list.
    QVector<int> offsets_;
    bool offsetsDirty_ = true;
    // Last measured height of each task's card, kept across rebuilds as the next estimate.
    QHash<QString, int> known_;
    qint64 knownSum_ = 0;
    QHash<QString, TaskCard*> live_;
    QList<TaskCard*> spare_;
    QPointer<QScrollArea> area_;
    QPointer<QLabel> heading_;
    ListFocus focus_;
    int shownHeight_ = 0;
    bool placing_ = false;
};

} // namespace velorin
