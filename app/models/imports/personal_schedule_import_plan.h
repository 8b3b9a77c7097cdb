#pragma once

#include "models/imports/course_import.h"
#include "models/personal/personal_schedule_plan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velorin {

// The parsed personal template; only the import service looks inside it.
class PersonalScheduleImportDraft;

// What a personal import will write, as the import service prepared it. The service fills
// every field; the repository replays the service and compares before it writes anything.
struct PersonalScheduleImportPlan {
    // The trimmed template, handed back to the service on replay.
    std::shared_ptr<const PersonalScheduleImportDraft> importDraft;
    // The template's file hash and normalised digest, as the service read them from the draft.
    QString fileHash;
    QString normalizedDigest;
    PersonalScheduleSnapshot baseSnapshot;
    PersonalScheduleSnapshot resultSnapshot;
    QString fileName;
    QString batchId;
    qint64 preparedAt = 0;
    // Every id drawn, in order.
    QStringList generatedIds;
    // Planned rule writes; no before means the import creates the rule.
    QList<ImportChange<PersonalScheduleRule>> ruleChanges;
    QList<PersonalScheduleChange> scheduleChanges;
    PersonalRemovalChoices removalChoices;
    // The issues in their one-line text form, at most 100.
    QStringList issues;
    // Notices for the user, also present when the plan has issues.
    QStringList warnings;
    QList<PersonalSchedule> pendingRemovals;
    // Occurrence dates counted over the rows, rows equal to their stored rule, rows whose stored
    // rule is soft-deleted and deleted occurrences of the imported rules that stay deleted.
    qint64 candidateCount = 0;
    qint64 unchangedRules = 0;
    qint64 skippedDeletedRules = 0;
    qint64 skippedDeletedSchedules = 0;
    // The two-line text stored as the batch's summary.
    QString summaryText;
    // A digest over the plan's inputs, ids and results; equal for equal plans.
    QString decisionDigestText;

    bool valid() const;
    const QStringList& errors() const { return issues; }
    qsizetype addedRules() const;
    qsizetype updatedRules() const { return ruleChanges.size() - addedRules(); }
    qsizetype addedSchedules() const;
    qsizetype cancelledSchedules() const;
    qsizetype updatedSchedules() const
    {
        return scheduleChanges.size() - addedSchedules() - cancelledSchedules();
    }
    // The two-line summary computed from the plan's own fields.
    QString computeSummary() const;
    bool hasChanges() const { return !ruleChanges.isEmpty() || !scheduleChanges.isEmpty(); }
    QString expectedFingerprint() const { return baseSnapshot.fingerprint(); }
    const QString& summary() const { return summaryText; }
    const QString& decisionDigest() const { return decisionDigestText; }
};

} // namespace velorin
