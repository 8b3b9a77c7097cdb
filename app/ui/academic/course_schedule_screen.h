#pragma once

#include "models/academic/course_rule.h"
#include "ui/academic/plan_confirmer.h"
#include "ui/widgets/page_scaffold.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class RuleCard;
class SchedulePlan;
class SessionCard;
class TaskController;

// "排课与课次" of one course: its weekly rules and every live class session, and the entry to
// the course's timetable edits. Every change it runs itself (deleting a rule, regenerating from
// a rule, "核对课次") is a preview the user confirms before it is applied; it keeps no state of
// its own and follows the academic controller.
//
// Keys: "course-schedule-screen", "course-schedule-missing", "add-rule", "add-single-session",
// "check-sessions", "schedule-zone", "schedule-note", "schedule-message", "schedule-no-rules",
// "rule-" + rule id (with "rule-title", "rule-details", "rule-key", "edit-rule-" + id,
// "delete-rule-" + id, "regenerate-rule-" + id), "sessions-heading", "sessions-cancelled",
// "sessions-note", "session-" + session id (with "session-title", "session-subtitle",
// "session-learning-" + id, "delete-session-" + id), and the scaffold's.
class CourseScheduleScreen : public PageScaffold {
    Q_OBJECT
public:
    CourseScheduleScreen(AcademicController& academic, QString courseId, TaskController& tasks,
                         QWidget* parent = nullptr);
    ~CourseScheduleScreen() override;

    // How previews are confirmed (confirmSchedulePlan by default); handed on to the editors.
    void setPlanConfirmer(PlanConfirmer confirm) { confirm_ = std::move(confirm); }

    // The ids of the listed rules and sessions, in their order.
    QStringList shownRuleIds() const { return ruleOrder_; }
    QStringList shownSessionIds() const { return sessionOrder_; }

    // Opens the rule editor for that rule, or for a new one.
    void editRule(std::optional<CourseRule> rule);
    void rebuild();

private:
    bool readOnly() const;
    void rebuildRules(const QList<CourseRule>& rules, bool readOnly);
    void rebuildSessions(const QString& zone, bool readOnly);
    // Confirms and applies a prepared plan; the snack bar says what happened.
    void runPlan(std::optional<SchedulePlan> plan, QString done);
    static QCoro::Task<> confirmAndApply(QPointer<CourseScheduleScreen> self, SchedulePlan plan, QString done);
    static QCoro::Task<> runRuleEditor(QPointer<CourseScheduleScreen> self, std::optional<CourseRule> rule);

    QPointer<AcademicController> academic_;
    QString courseId_;
    QPointer<TaskController> tasks_;
    PlanConfirmer confirm_;
    bool editing_ = false;

    QLabel* missing_ = nullptr;
    QWidget* body_ = nullptr;
    QPushButton* addRule_ = nullptr;
    QPushButton* addSingle_ = nullptr;
    QPushButton* check_ = nullptr;
    QLabel* zone_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* noRules_ = nullptr;
    QVBoxLayout* rulesLayout_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* cancelled_ = nullptr;
    QVBoxLayout* sessionsLayout_ = nullptr;
    QHash<QString, RuleCard*> rules_;
    QHash<QString, SessionCard*> sessions_;
    QStringList ruleOrder_;
    QStringList sessionOrder_;
};

} // namespace velorin
