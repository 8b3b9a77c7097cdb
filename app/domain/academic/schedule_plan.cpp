/*
 * Sorts a plan's session changes into added, restored, cancelled and updated, recounted from the
 * change list on each call.
 */
#include "domain/academic/schedule_plan.h"

#include <algorithm>

namespace velorin {

namespace {
const QString kCancelled = QStringLiteral("cancelled");
} // namespace

bool SessionChange::cancelled() const
{
    // True as well for a new session on a day without classes, but not when the stored base was
    // already cancelled.
    return after_.baseStatus() == kCancelled && (!before_ || before_->baseStatus() != kCancelled);
}

bool SessionChange::restores() const
{
    return before_ && !before_->meta().isLive() && after_.meta().isLive();
}

SchedulePlan::SchedulePlan(QString semesterId, QString fingerprint, AcademicSnapshot snapshot,
                           QList<SessionChange> changes, QStringList warnings, Drafts drafts)
    : semesterId_(std::move(semesterId)), fingerprint_(std::move(fingerprint)),
      snapshot_(std::move(snapshot)), changes_(std::move(changes)), warnings_(std::move(warnings)),
      drafts_(std::move(drafts))
{
}

qsizetype SchedulePlan::added() const
{
    return std::count_if(changes_.begin(), changes_.end(),
                         [](const SessionChange& c) { return !c.before(); });
}

qsizetype SchedulePlan::restored() const
{
    return std::count_if(changes_.begin(), changes_.end(),
                         [](const SessionChange& c) { return c.restores(); });
}

qsizetype SchedulePlan::cancelled() const
{
    return std::count_if(changes_.begin(), changes_.end(), [](const SessionChange& c) {
        // New sessions and restored ones can also arrive cancelled; they count in added() and
        // restored() alone.
        return c.before() && c.cancelled() && !c.restores();
    });
}

qsizetype SchedulePlan::updated() const
{
    // Relies on the three counts never overlapping: 5 changes with 2 added, 1 cancelled and 1
    // restored leave 1 updated.
    return changes_.size() - added() - cancelled() - restored();
}

bool SchedulePlan::hasChanges() const
{
    // A draft counts even if it moves no session; warnings and restoring ids alone do not.
    return drafts_.semester || drafts_.periods || drafts_.rule || drafts_.exception
           || !changes_.isEmpty();
}

} // namespace velorin
