#pragma once

#include "models/tasks/velo_task.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class PageScaffold;
class ReviewActionCard;
class TaskController;
class TimerHandle;
class TimerSource;

// The page of one knowledge point's review actions, pushed from its card: the point and where it
// comes from, arranging a new action, updating the review state, and the action history with
// each action's window state. Rebuilds every timings::kPageRefresh and on return to the
// foreground while shown.
//
// Keys: "review-actions-page", "review-actions-heading", "review-actions-source",
// "review-actions-status", "review-actions-zone", "review-actions-archived",
// "review-actions-missing", "arrange-review-action", "update-review-state",
// "review-actions-history", "review-actions-task-message", "review-actions-academic-message",
// "review-actions-empty", and per action "review-action-" + task id with its buttons
// "review-action-edit-", "review-action-toggle-" and "review-action-delete-" + task id.
class ReviewActionsScreen : public QWidget {
    Q_OBJECT
public:
    ReviewActionsScreen(AcademicController& academic, TaskController& tasks, QString reviewItemId,
                        QWidget* parent = nullptr);
    ~ReviewActionsScreen() override;

    // The refresh timer's source (Qt's timers by default; tests pass a manual one). The clock and
    // the device zone are the task controller's.
    void setTimerSource(TimerSource& timers);

    // "未设置窗口", "窗口未开始", "窗口内" or "窗口已结束"; the window is half-open.
    static QString windowState(const VeloTask& task, qint64 now);

    PageScaffold* scaffold() const { return scaffold_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class ReviewActionCard;

    void build();
    void rebuild();
    void rebuildActions(const QList<VeloTask>& actions, qint64 now, const std::optional<QString>& zone);
    void startTimer();
    QString timeText(qint64 instant, const std::optional<QString>& zone) const;

    static QCoro::Task<> arrange(QPointer<ReviewActionsScreen> self);
    static QCoro::Task<> updateReview(QPointer<ReviewActionsScreen> self);
    static QCoro::Task<> editAction(QPointer<ReviewActionsScreen> self, VeloTask task);
    static QCoro::Task<> toggleAction(QPointer<ReviewActionsScreen> self, VeloTask task);
    static QCoro::Task<> deleteAction(QPointer<ReviewActionsScreen> self, VeloTask task);

    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
    QString reviewItemId_;
    TimerSource* timers_;
    std::unique_ptr<TimerHandle> timer_;

    PageScaffold* scaffold_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* source_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* zoneLine_ = nullptr;
    QLabel* archived_ = nullptr;
    QLabel* missing_ = nullptr;
    QPushButton* arrange_ = nullptr;
    QPushButton* update_ = nullptr;
    QLabel* history_ = nullptr;
    QLabel* taskMessage_ = nullptr;
    QLabel* academicMessage_ = nullptr;
    QLabel* empty_ = nullptr;
    QVBoxLayout* actionsLayout_ = nullptr;
    QHash<QString, ReviewActionCard*> cards_;
    QStringList order_;
};

} // namespace velorin
