#pragma once

#include "models/personal/personal_schedule.h"
#include "ui/personal/personal_display.h"
#include "ui/widgets/card.h"
#include "ui/widgets/keyed_rows.h"
#include "ui/widgets/page_scaffold.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>

#include <memory>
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
class TimerHandle;

// One schedule's card on the personal schedules page, reused across rebuilds.
class PersonalScheduleCard : public Card {
    Q_OBJECT
public:
    explicit PersonalScheduleCard(const QString& id, QWidget* parent = nullptr);

    struct State {
        bool ruleMissing = false;
        bool canChange = false;
        bool canDelete = false;
    };
    void update(const PersonalSchedule& schedule, qint64 now, const State& state);

    const PersonalSchedule& schedule() const { return *schedule_; }
    QLabel* stateLabel() const { return state_; }
    QLabel* originLabel() const { return origin_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* statusButton() const { return status_; }
    QPushButton* deleteButton() const { return delete_; }

Q_SIGNALS:
    void editRequested();
    void statusRequested();
    void deleteRequested();

private:
    std::optional<PersonalSchedule> schedule_;
    QLabel* title_;
    QLabel* state_;
    QLabel* time_;
    QLabel* zone_;
    QLabel* origin_;
    SelectableLabel* notes_;
    QPushButton* edit_;
    QPushButton* status_;
    QPushButton* delete_;
};

// Every personal schedule of the open space, one-offs and rule occurrences, past ones included,
// searchable, with cancelled ones on request; where a schedule is added, edited, cancelled,
// restored or deleted and the weekly rules are reached. Reads the controllers on every rebuild:
// when one of them notifies, every timings::kPageRefresh and on return to the foreground, so the
// state labels follow the clock. It loads nothing by itself.
//
// Keys: "personal-schedules-screen", "personal-refresh" (tooltip "刷新个人安排"),
// "personal-progress", "personal-new", "personal-rules-manager", "personal-search",
// "personal-show-cancelled", "personal-message", "personal-reload", "personal-load",
// "personal-heading", "personal-empty", and per card "personal-schedule-<id>" with
// "personal-edit-<id>", "personal-status-<id>", "personal-delete-<id>".
class PersonalSchedulesScreen : public PageScaffold {
    Q_OBJECT
public:
    PersonalSchedulesScreen(PersonalScheduleController& personal, AcademicController& academic,
                            TaskController& tasks, QString timeZone, PersonalEnvironment environment = {},
                            QWidget* parent = nullptr);
    ~PersonalSchedulesScreen() override;

    void rebuild();
    // Loads the three controllers again.
    void refresh();
    // The ids of the listed schedules in order.
    QStringList listedIds() const;
    PersonalScheduleCard* card(const QString& id) const { return cards_.row(id); }

private:
    PersonalScheduleCard* makeCard(const QString& id);
    void buildContent();
    void updateCards(const QList<PersonalSchedule>& listed, qint64 now, bool blocked, bool canChange);
    void openEditor(std::optional<PersonalSchedule> schedule);
    void openRules();
    void openImport();
    static QCoro::Task<> runEditor(QPointer<PersonalSchedulesScreen> self, std::optional<PersonalSchedule> schedule);
    static QCoro::Task<> runRefresh(QPointer<PersonalSchedulesScreen> self);
    static QCoro::Task<> runDelete(QPointer<PersonalSchedulesScreen> self, PersonalSchedule schedule);
    static QCoro::Task<> runStatus(QPointer<PersonalSchedulesScreen> self, PersonalSchedule schedule);

    QPointer<PersonalScheduleController> personal_;
    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
    QString timeZone_;
    PersonalEnvironment environment_;
    std::unique_ptr<TimerHandle> refreshTimer_;

    QString searchText_;
    bool showCancelled_ = false;
    bool working_ = false;
    std::optional<QString> message_;

    IconButton* refresh_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* new_ = nullptr;
    QPushButton* rules_ = nullptr;
    SearchField* search_ = nullptr;
    QCheckBox* showCancelledBox_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QPushButton* reload_ = nullptr;
    QPushButton* load_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* list_ = nullptr;
    KeyedRows<PersonalScheduleCard> cards_;
};

// The agenda's "个人安排": pushes the personal schedules page on the page stack above context.
// timeZone is the agenda's display zone, or "Asia/Shanghai" when it has none. False when there
// is no page stack to push on.
bool openPersonalSchedules(QWidget* context, PersonalScheduleController& personal, AcademicController& academic,
                           TaskController& tasks, const QString& timeZone, PersonalEnvironment environment = {});

} // namespace velorin
