#pragma once

#include "models/personal/personal_schedule_snapshot.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

// Removal choices keyed by schedule id.
using PersonalRemovalChoices = QMap<QString, PersonalRemovalChoice>;

// One planned schedule write: no before means a new occurrence.
struct PersonalScheduleChange {
    std::optional<PersonalSchedule> before;
    PersonalSchedule after;
    QString label;
};

// A weekly rule expanded against a snapshot: what to write, what blocks the commit and which
// occurrences still need a removal choice. It records the clock value it was computed with and,
// through its new occurrences, the ids it drew, so the same computation can be run again.
class PersonalSchedulePlan {
public:
    PersonalSchedulePlan(PersonalScheduleRule rule, PersonalScheduleSnapshot snapshot,
                         QList<PersonalSchedule> schedules, QList<PersonalScheduleChange> changes,
                         qint64 preparedAt, QStringList issues,
                         QList<PersonalSchedule> pendingRemovals,
                         PersonalRemovalChoices removalChoices, bool ruleChanged);

    const PersonalScheduleRule& rule() const { return rule_; }
    const PersonalScheduleSnapshot& snapshot() const { return snapshot_; }
    // The snapshot's schedules with every change applied in place, new occurrences appended.
    const QList<PersonalSchedule>& schedules() const { return schedules_; }
    const QList<PersonalScheduleChange>& changes() const { return changes_; }
    qint64 preparedAt() const { return preparedAt_; }
    const QStringList& issues() const { return issues_; }
    const QList<PersonalSchedule>& pendingRemovals() const { return pendingRemovals_; }
    const PersonalRemovalChoices& removalChoices() const { return removalChoices_; }
    bool ruleChanged() const { return ruleChanged_; }

    // No issues and a choice for every pending removal.
    bool valid() const;
    bool hasChanges() const { return ruleChanged_ || !changes_.isEmpty(); }
    QString expectedFingerprint() const { return snapshot_.fingerprint(); }
    // The ids of the new occurrences, in change order: what the id source gave.
    QStringList generatedIds() const;
    // stableDigest of the [before row or null, after row] pairs of the changes, in order.
    QString changesDigest() const;

private:
    PersonalScheduleRule rule_;
    PersonalScheduleSnapshot snapshot_;
    QList<PersonalSchedule> schedules_;
    QList<PersonalScheduleChange> changes_;
    qint64 preparedAt_;
    QStringList issues_;
    QList<PersonalSchedule> pendingRemovals_;
    PersonalRemovalChoices removalChoices_;
    bool ruleChanged_;
};

} // namespace velorin
