#pragma once

#include "models/personal/personal_schedule_plan.h"
#include "ui/personal/personal_display.h"
#include "ui/widgets/card.h"
#include "ui/widgets/page_scaffold.h"

#include <QHash>
#include <QPointer>

#include <optional>

class QLabel;
class QPushButton;

namespace velorin {

class AcademicController;
class Chip;
class PersonalScheduleController;
class TaskController;

// The page through which every change to a weekly rule is committed: it shows the candidate's
// plan (what it adds and updates, the overlaps of each change, the issues that block it), asks
// keep or cancel for every future occurrence that leaves the rule, and commits the plan only on
// "确认保存". It pops with true after a commit and false otherwise (closed() tells the same when
// it is not on a page stack). The snapshot of the first preview is kept for every re-plan, so a
// change made elsewhere meanwhile is refused at the commit as stale.
//
// Keys: "personal-rule-preview", "personal-rule-preview-title", "personal-rule-preview-range",
// "personal-rule-preview-mode", "personal-rule-preview-error", "personal-rule-preview-not-ready",
// "personal-rule-preview-issues", "personal-rule-preview-counts", "personal-rule-preview-unchanged",
// "personal-rule-preview-removals" with "personal-removal-<id>" cards and their chips
// "personal-removal-keep-<id>" / "personal-removal-cancel-<id>", "personal-rule-preview-choose",
// "personal-rule-preview-changes" with "personal-rule-change-<id>" cards, "personal-rule-back",
// "confirm-personal-rule", "personal-rule-acknowledge".
class PersonalRulePreview : public PageScaffold {
    Q_OBJECT
public:
    PersonalRulePreview(PersonalScheduleController& personal, AcademicController& academic, TaskController& tasks,
                        PersonalScheduleRule rule, PersonalEnvironment environment = {}, QWidget* parent = nullptr);

    const std::optional<PersonalSchedulePlan>& plan() const { return plan_; }
    QString errorText() const { return error_.value_or(QString()); }
    bool isSaving() const { return saving_; }

    // Records the choice for a pending removal and plans again on the first preview's snapshot.
    void choose(const QString& scheduleId, PersonalRemovalChoice choice);
    void confirm();
    // Pops the page (or tells closed()) with the result.
    void close(bool committed);

    void rebuild();

Q_SIGNALS:
    void closed(bool committed);

private:
    class RemovalCard;
    class ChangeCard;

    void buildContent();
    void rebuildRemovals(bool enabled);
    void rebuildChanges();
    bool agendaReady() const;

    QPointer<PersonalScheduleController> personal_;
    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
    PersonalScheduleRule rule_;
    PersonalEnvironment environment_;
    std::optional<PersonalSchedulePlan> plan_;
    PersonalRemovalChoices choices_;
    std::optional<QString> error_;
    bool saving_ = false;
    bool closed_ = false;
    // Changes whenever the plan or the agenda moved, so the cards are filled again only then.
    int planGeneration_ = 0;
    int shownGeneration_ = -1;

    QLabel* errorLabel_ = nullptr;
    QLabel* notReady_ = nullptr;
    QLabel* issues_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* unchanged_ = nullptr;
    QWidget* removals_ = nullptr;
    QLabel* removalHeading_ = nullptr;
    QWidget* removalList_ = nullptr;
    QLabel* choose_ = nullptr;
    QWidget* changes_ = nullptr;
    QLabel* changesHeading_ = nullptr;
    QWidget* changeList_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* acknowledge_ = nullptr;
    QHash<QString, RemovalCard*> removalCards_;
    QHash<QString, ChangeCard*> changeCards_;
    QStringList removalOrder_;
    QStringList changeOrder_;
};

} // namespace velorin
