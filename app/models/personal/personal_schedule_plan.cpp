/*
 * Carries the result of expanding one rule and answers whether it can be committed, which ids it
 * drew and what digest its changes have. The constructor only stores what it is given; the answers
 * are computed from those lists on each call. The order of the changes matters, because both the
 * id list and the digest follow it.
 */
#include "models/personal/personal_schedule_plan.h"

#include "platform/digest.h"
#include "platform/json_value.h"

namespace velorin {

PersonalSchedulePlan::PersonalSchedulePlan(PersonalScheduleRule rule,
                                           PersonalScheduleSnapshot snapshot,
                                           QList<PersonalSchedule> schedules,
                                           QList<PersonalScheduleChange> changes, qint64 preparedAt,
                                           QStringList issues,
                                           QList<PersonalSchedule> pendingRemovals,
                                           PersonalRemovalChoices removalChoices, bool ruleChanged)
    : rule_(std::move(rule)), snapshot_(std::move(snapshot)), schedules_(std::move(schedules)),
      changes_(std::move(changes)), preparedAt_(preparedAt), issues_(std::move(issues)),
      pendingRemovals_(std::move(pendingRemovals)), removalChoices_(std::move(removalChoices)),
      ruleChanged_(ruleChanged)
{
}

bool PersonalSchedulePlan::valid() const
{
    if (!issues_.isEmpty())
        return false;
    // Only the presence of a choice counts, be it keep or cancel. Choices for ids that are not
    // pending are ignored.
    for (const PersonalSchedule& pending : pendingRemovals_) {
        if (!removalChoices_.contains(pending.id()))
            return false;
    }
    return true;
}

QStringList PersonalSchedulePlan::generatedIds() const
{
    QStringList ids;
    for (const PersonalScheduleChange& change : changes_) {
        if (!change.before)
            ids.append(change.after.id());
    }
    return ids;
}

QString PersonalSchedulePlan::changesDigest() const
{
    JsonArray pairs;
    pairs.reserve(changes_.size());
    for (const PersonalScheduleChange& change : changes_) {
        // A new occurrence puts JSON null in the first place, so every pair has two elements and a
        // creation cannot digest like an update. The label is left out, so rewording it does not
        // alter the digest.
        const JsonValue before =
            change.before ? JsonValue(jsonFromRowMap(change.before->toMap())) : JsonValue();
        pairs.emplace_back(JsonArray{before, JsonValue(jsonFromRowMap(change.after.toMap()))});
    }
    return stableDigest(JsonValue(std::move(pairs)));
}

} // namespace velorin
