#pragma once

#include "models/personal/personal_schedule_rule.h"
#include "ui/personal/personal_display.h"
#include "ui/widgets/card.h"
#include "ui/widgets/keyed_rows.h"
#include "ui/widgets/page_scaffold.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>

#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace velorin {

class AcademicController;
class IconButton;
class PersonalScheduleController;
class SearchField;
class SelectableLabel;
class TaskController;

// One rule's card on the rules page, reused across rebuilds.
class PersonalRuleCard : public Card {
    Q_OBJECT
public:
    explicit PersonalRuleCard(const QString& id, QWidget* parent = nullptr);

    void update(const PersonalScheduleRule& rule, qint64 retained, bool actionsEnabled);
    const PersonalScheduleRule& rule() const { return *rule_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* retainedLabel() const { return retained_; }

Q_SIGNALS:
    void copyRequested();
    void editRequested();
    void checkRequested();
    void toggleRequested();
    void deleteRequested();

private:
    std::optional<PersonalScheduleRule> rule_;
    QLabel* title_;
    QLabel* summary_;
    QLabel* range_;
    QLabel* notes_;
    SelectableLabel* key_;
    QLabel* retained_;
    QPushButton* copy_;
    QPushButton* edit_;
    QPushButton* check_;
    QPushButton* toggle_;
    QPushButton* delete_;
};

// The weekly rules of the open space, searchable, disabled ones on request. Every change to a
// rule (new, edit, check, enable, disable, delete) ends in the rule preview page, which commits;
// this page writes nothing. The rule key can be copied for the import template.
//
// Keys: "personal-rules-screen", "personal-rules-refresh" (tooltip "刷新周期规则"),
// "personal-rule-new", "personal-rule-search", "personal-show-disabled", "personal-rules-progress",
// "personal-rules-message", "personal-rules-reload", "personal-rules-heading",
// "personal-rules-empty", and per card "personal-rule-<id>" with "personal-rule-copy-<id>",
// "personal-rule-edit-<id>", "personal-rule-check-<id>", "personal-rule-toggle-<id>",
// "personal-rule-delete-<id>", "personal-rule-summary-<id>", "personal-rule-retained-<id>".
class PersonalRulesScreen : public PageScaffold {
    Q_OBJECT
public:
    static inline const QString kCopied = QStringLiteral("规则编号已复制，可粘贴到 Excel 的 rule_key 列。");

    PersonalRulesScreen(PersonalScheduleController& personal, AcademicController& academic, TaskController& tasks,
                        QString timeZone, PersonalEnvironment environment = {}, QWidget* parent = nullptr);

    void rebuild();
    void refresh();
    QStringList listedIds() const { return cards_.keys(); }
    PersonalRuleCard* card(const QString& id) const { return cards_.row(id); }

    // Opens the preview for the rule: unchanged (check), with enabled set, or deleted.
    void preview(const PersonalScheduleRule& rule, bool deleteRule = false, std::optional<bool> enabled = {});

private:
    PersonalRuleCard* makeCard(const QString& id);
    void buildContent();
    void copyKey(const PersonalScheduleRule& rule);
    void openEditor(std::optional<PersonalScheduleRule> rule);
    static QCoro::Task<> runEditor(QPointer<PersonalRulesScreen> self, std::optional<PersonalScheduleRule> rule);
    static QCoro::Task<> runPreview(QPointer<PersonalRulesScreen> self, PersonalScheduleRule rule);
    static QCoro::Task<> runRefresh(QPointer<PersonalRulesScreen> self);

    QPointer<PersonalScheduleController> personal_;
    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
    QString timeZone_;
    PersonalEnvironment environment_;
    QString searchText_;
    bool showDisabled_ = true;

    IconButton* refresh_ = nullptr;
    QPushButton* new_ = nullptr;
    SearchField* search_ = nullptr;
    QCheckBox* showDisabledBox_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* reload_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* list_ = nullptr;
    KeyedRows<PersonalRuleCard> cards_;
};

} // namespace velorin
