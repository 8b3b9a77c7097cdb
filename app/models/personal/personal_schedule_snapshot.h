#pragma once

#include "models/personal/personal_schedule.h"
#include "models/personal/personal_schedule_rule.h"

#include <QList>
#include <QString>

namespace velorin {

// Every rule and every schedule of a data space, soft-deleted rows included, taken at once.
// The fingerprint guards every commit that spans several records.
class PersonalScheduleSnapshot {
public:
    PersonalScheduleSnapshot() = default;
    PersonalScheduleSnapshot(QList<PersonalScheduleRule> rules, QList<PersonalSchedule> schedules)
        : rules_(std::move(rules)), schedules_(std::move(schedules))
    {
    }

    const QList<PersonalScheduleRule>& rules() const { return rules_; }
    const QList<PersonalSchedule>& schedules() const { return schedules_; }

    // stableDigest of [[rule rows], [schedule rows]], each list sorted by id: independent of
    // list order, sensitive to every column of every row.
    QString fingerprint() const;

private:
    QList<PersonalScheduleRule> rules_;
    QList<PersonalSchedule> schedules_;
};

} // namespace velorin
