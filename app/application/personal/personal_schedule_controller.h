#pragma once

#include "application/common/guarded_controller.h"
#include "models/imports/personal_schedule_import_plan.h"
#include "models/personal/personal_schedule_plan.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace velorin {

class Clock;
class IdSource;
class SqlitePersonalScheduleRepository;

// The observable owner of one data space's personal schedules and weekly rules in memory and
// the single entry for every change to them. Reads are getters over the loaded lists;
// preparations build a record or plan in memory (none on failure); writes go one at a time
// through the repository and answer whether they were stored. Nothing throws to the caller:
// the reason of a failure is the message. changed() is emitted at the start and end of every
// load and write and whenever a refusal sets the message, never after dispose.
class PersonalScheduleController : public GuardedController {
    Q_OBJECT

public:
    PersonalScheduleController(SqlitePersonalScheduleRepository& repository,
                               std::optional<QString> ownerId, const Clock& clock, IdSource& ids,
                               QObject* parent = nullptr);
    ~PersonalScheduleController() override;

    const std::optional<QString>& ownerId() const { return ownerId_; }

    // Live records in list order.
    QList<PersonalSchedule> schedules() const;
    QList<PersonalScheduleRule> rules() const;
    // Both full lists, soft-deleted rows included.
    PersonalScheduleSnapshot snapshot() const;
    std::optional<PersonalSchedule> schedule(const QString& id) const;
    std::optional<PersonalScheduleRule> rule(const QString& id) const;

    // A new one-off (edited none) or an edited schedule from the editor's values; for a rule
    // occurrence the changed values become single edits in its patch.
    std::optional<PersonalSchedule> prepare(const std::optional<PersonalSchedule>& edited,
                                            const QString& title, const QString& notes,
                                            const QString& startDate, const QString& startTime,
                                            const QString& endDate, const QString& endTime,
                                            const QString& timezone, const QString& status);
    // The occurrence following its rule again (empty patch).
    std::optional<PersonalSchedule> prepareResetOverrides(const PersonalSchedule& schedule);
    // A new or edited rule; an edit that changes nothing gives the edited rule itself.
    std::optional<PersonalScheduleRule> prepareRule(const std::optional<PersonalScheduleRule>& edited,
                                                    const QString& title, const QString& notes,
                                                    qint64 weekday, const QString& validFrom,
                                                    const QString& validUntil,
                                                    const QString& startTime,
                                                    const QString& endTime, qint64 endDayOffset,
                                                    const QString& timezone, bool enabled);
    // A rule to soft-delete (deleteRule) or to enable or disable.
    std::optional<PersonalScheduleRule> prepareRuleState(const PersonalScheduleRule& rule,
                                                         bool deleteRule,
                                                         std::optional<bool> enabled);
    std::optional<PersonalSchedulePlan> previewRule(const PersonalScheduleRule& rule);
    std::optional<PersonalScheduleImportPlan>
    previewImport(const std::shared_ptr<const PersonalScheduleImportDraft>& draft,
                  const QString& fileName);

    bool save(const PersonalSchedule& schedule);
    bool deleteSchedule(const PersonalSchedule& schedule);
    bool setCancelled(const PersonalSchedule& schedule, bool cancelled);
    bool applyRulePlan(const PersonalSchedulePlan& plan);
    bool applyImportPlan(const PersonalScheduleImportPlan& plan);

    // Reads both lists; skipped while busy or disposed; a failure keeps the old lists.
    void load();
    // The same after data was written beside the controller: read off the window's thread.
    QCoro::Task<> reload();
    // Completes once no read of reload runs any more.
    QCoro::Task<> settle();

private:
    void readStored() override;
    // Not soft-deleted, and the live loaded record with its id has the same revision.
    bool isCurrent(const PersonalSchedule& schedule) const;
    bool isCurrent(const PersonalScheduleRule& rule) const;

    SqlitePersonalScheduleRepository& repository_;
    std::optional<QString> ownerId_;
    const Clock& clock_;
    IdSource& ids_;
    QList<PersonalScheduleRule> rules_;
    QList<PersonalSchedule> schedules_;
};

} // namespace velorin
