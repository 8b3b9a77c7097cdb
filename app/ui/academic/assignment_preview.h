#pragma once

#include "domain/tasks/assignment_engine.h"
#include "models/tasks/assignment_plan.h"
#include "models/tasks/assignment_snapshot.h"
#include "ui/widgets/editor_dialog.h"

#include <QList>
#include <QPair>

#include <memory>
#include <optional>

class QLineEdit;
class QRadioButton;

namespace velorin {

class Clock;
class IdSource;
class AssignmentStore;

// "作业生成预览": what a template (new, edited, as stored, or its deleted form) does to the
// course's assignment tasks, the decisions the engine cannot take alone (what happens to open
// tasks of weeks that leave the template, deadlines the calendar leaves open), and one apply
// through the assignment repository. Nothing is written before "确认保存".
//
// Keys: "preview-zone", "preview-counts", "preview-consistent", "preview-template",
// "preview-removed", "removal-keepSingle", "removal-cancel", "missing-deadline-" + week (with
// "specify-deadline-" + week), "explicit-deadline-" + week, "preview-error" (each plan error),
// "change-" + index (with "change-message", "change-title", "change-old-title", "change-due",
// "change-status", "change-notes"), "confirm-assignments" (the main button), and the editor's
// own ("editor-error", "editor-cancel").
class AssignmentPreview : public EditorDialog {
    Q_OBJECT
public:
    AssignmentPreview(AssignmentSnapshot snapshot, AssignmentTemplate assignmentTemplate,
                      std::shared_ptr<AssignmentStore> repository, const Clock& clock, IdSource& ids,
                      QWidget* parent = nullptr);
    ~AssignmentPreview() override;

    // Opens the preview over the parent; true only when its plan was applied.
    static QCoro::Task<bool> preview(QWidget* parent, AssignmentSnapshot snapshot, AssignmentTemplate assignmentTemplate,
                                     std::shared_ptr<AssignmentStore> repository, const Clock& clock,
                                     IdSource& ids);

    const AssignmentPlan& plan() const { return plan_; }
    // Fixes the deadline of one week by hand (what the explicit-deadline dialog answers).
    void setExplicitDeadline(qint64 week, qint64 instant);
    void chooseRemoval(RemovedAssignments choice);

protected:
    QCoro::Task<bool> submit() override;

private:
    void prepare();
    void rebuild();
    QString shown(const std::optional<qint64>& instant) const;
    static QCoro::Task<> specify(QPointer<AssignmentPreview> self, qint64 week);

    AssignmentSnapshot snapshot_;
    AssignmentTemplate template_;
    std::shared_ptr<AssignmentStore> repository_;
    AssignmentEngine engine_;
    QString zone_;
    // In the order first given; a week given again keeps its place.
    QList<QPair<qint64, qint64>> explicitDeadlines_;
    std::optional<RemovedAssignments> removal_;
    AssignmentPlan plan_;
    QString failure_;
    bool asking_ = false;
    QWidget* content_ = nullptr;
};

// "第 N 周的截止日期": one deadline typed as a date and a clock time in the school zone.
//
// Keys: "deadline-date", "deadline-time", and the editor's own ("editor-submit" is "使用此日期").
class ExplicitDeadlineDialog : public EditorDialog {
    Q_OBJECT
public:
    ExplicitDeadlineDialog(QString zone, qint64 week, QWidget* parent = nullptr);

    const std::optional<qint64>& instant() const { return instant_; }

protected:
    bool validate() override;
    QCoro::Task<bool> submit() override;

private:
    QString zone_;
    QLineEdit* date_;
    QLineEdit* time_;
    std::optional<qint64> instant_;
};

} // namespace velorin
