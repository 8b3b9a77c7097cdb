#include "domain/personal/personal_schedule_engine.h"

#include "domain/academic/academic_validation.h"
#include "domain/personal/personal_schedule_validation.h"
#include "domain/academic/school_time.h"
#include "platform/civil_date.h"
#include "platform/digest.h"
#include "platform/errors.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace velorin {

namespace {

const QString kActive = QStringLiteral("active");
const QString kCancelled = QStringLiteral("cancelled");

QString rowDigest(const RowMap& row) { return stableDigest(JsonValue(jsonFromRowMap(row))); }

QString valuesDigest(const JsonObject& values) { return stableDigest(JsonValue(values)); }

qint64 dayNumber(const QString& date) { return AcademicValidation::dayNumber(date); }

QString dayText(qint64 days) { return dateText(civilFromDays(days)); }

} // namespace

PersonalScheduleEngine::PersonalScheduleEngine(ClockFunction clock, IdGenerator idGenerator,
                                               std::optional<QString> userId)
    : clock_(std::move(clock)), idGenerator_(std::move(idGenerator)), userId_(std::move(userId))
{
}

PersonalSchedulePlan PersonalScheduleEngine::prepare(const PersonalScheduleSnapshot& snapshot,
                                                     const PersonalScheduleRule& rule,
                                                     const PersonalRemovalChoices& removalChoices) const
{
    const qint64 now = clock_();
    const PersonalScheduleRule* stored = nullptr;
    for (const PersonalScheduleRule& candidate : snapshot.rules()) {
        if (candidate.id() == rule.id()) {
            stored = &candidate;
            break;
        }
    }
    const bool ruleChanged = !stored || rowDigest(stored->toMap()) != rowDigest(rule.toMap());

    QList<PersonalSchedule> schedules = snapshot.schedules();
    QList<PersonalScheduleChange> changes;
    QStringList issues;
    QList<PersonalSchedule> pendingRemovals;
    auto plan = [&] {
        return PersonalSchedulePlan(rule, snapshot, schedules, changes, now, issues,
                                    pendingRemovals, removalChoices, ruleChanged);
    };

    // The rule itself: every check runs, each adds at most one issue.
    try {
        validatePersonalScheduleRule(rule);
    } catch (const FormatError& error) {
        issues.append(error.text());
    }
    bool foreign = rule.meta().userId() != userId_;
    for (const PersonalScheduleRule& other : snapshot.rules())
        foreign = foreign || other.meta().userId() != userId_;
    for (const PersonalSchedule& schedule : snapshot.schedules())
        foreign = foreign || schedule.meta().userId() != userId_;
    if (foreign)
        issues.append(QStringLiteral("个人安排不属于当前数据空间，请重新打开。"));
    const bool identityBroken =
        stored ? !stored->meta().isLive() || stored->ruleKey() != rule.ruleKey()
                     || stored->meta().userId() != rule.meta().userId()
                     || stored->meta().createdAt() != rule.meta().createdAt()
                     || rule.meta().revision() != stored->meta().revision() + (ruleChanged ? 1 : 0)
               : rule.meta().revision() != 1 || !rule.meta().isLive();
    if (identityBroken)
        issues.append(QStringLiteral("周期规则已变化或身份无效，请重新打开。"));
    for (const PersonalScheduleRule& other : snapshot.rules()) {
        if (other.id() != rule.id() && other.meta().userId() == rule.meta().userId()
            && other.ruleKey() == rule.ruleKey()) {
            issues.append(QStringLiteral("周期规则编号已存在（包括删除记录）。"));
            break;
        }
    }
    if (!issues.isEmpty())
        return plan();

    // The stored occurrences of this rule, looked up by origin date (index into schedules).
    const qint64 referenceRevision = stored ? stored->meta().revision() : rule.meta().revision();
    QHash<QString, qsizetype> byOrigin;
    QSet<QString> ids;
    for (qsizetype i = 0; i < schedules.size(); ++i) {
        const PersonalSchedule& schedule = schedules.at(i);
        ids.insert(schedule.id());
        if (schedule.ruleId() != rule.id())
            continue;
        try {
            validatePersonalSchedule(schedule);
        } catch (const FormatError& error) {
            issues.append(error.text());
            continue;
        }
        if (schedule.meta().userId() == rule.meta().userId()
            && *schedule.baseRuleRevision() <= referenceRevision
            && !byOrigin.contains(*schedule.originDate()))
            byOrigin.insert(*schedule.originDate(), i);
        else
            issues.append(QStringLiteral("周期安排的来源或归属不一致。"));
    }
    if (!issues.isEmpty())
        return plan();

    QStringList generated;
    if (rule.enabled() && rule.meta().isLive()) {
        const qint64 from = dayNumber(rule.validFrom());
        const qint64 until = dayNumber(rule.validUntil());
        for (qint64 day = from + (rule.weekday() - isoWeekday(from) + 7) % 7; day <= until;
             day += 7) {
            if (generated.size() == 1000) {
                issues.append(QStringLiteral("每条周期规则最多生成 1,000 次安排。"));
                return plan();
            }
            generated.append(dayText(day));
        }
    }
    const QSet<QString> generatedSet(generated.begin(), generated.end());
    QStringList dates = generated;
    for (auto it = byOrigin.cbegin(); it != byOrigin.cend(); ++it) {
        if (!generatedSet.contains(it.key()))
            dates.append(it.key());
    }
    std::sort(dates.begin(), dates.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });

    std::optional<QString> today;
    auto todayText = [&] {
        if (!today) {
            const ZonedReading reading = SchoolTime::local(now, rule.timezone());
            today = dateText(reading.year, reading.month, reading.day);
        }
        return *today;
    };

    for (const QString& date : dates) {
        const auto found = byOrigin.constFind(date);
        const qsizetype position = found == byOrigin.cend() ? -1 : *found;
        const std::optional<PersonalSchedule> current =
            position < 0 ? std::nullopt : std::optional<PersonalSchedule>(schedules.at(position));
        // Soft-deleted, started and past occurrences are history.
        if (current && (!current->meta().isLive() || current->start() <= now))
            continue;

        if (!generatedSet.contains(date)) {
            // The occurrence leaves the rule.
            if (current->baseStatus() == kCancelled)
                continue;
            PersonalRemovalChoice choice = PersonalRemovalChoice::cancel;
            if (current->status() == kActive) {
                pendingRemovals.append(*current);
                const auto chosen = removalChoices.constFind(current->id());
                if (chosen == removalChoices.cend())
                    continue;
                choice = *chosen;
            }
            JsonObject patch;
            if (choice == PersonalRemovalChoice::keep) {
                // Frozen as single settings: still effectively active, no longer the rule's.
                patch = current->effectiveValues();
            } else {
                patch = current->overridePatch();
                patch.insert(QStringLiteral("status"), kCancelled);
            }
            const PersonalSchedule after(current->meta().revised(now), current->baseTitle(),
                                         current->baseNotes(), current->baseTimezone(), kCancelled,
                                         current->baseStart(), current->baseEnd(), current->ruleId(),
                                         current->originDate(), rule.meta().revision(), patch);
            const QString label = date
                                  + (choice == PersonalRemovalChoice::keep
                                         ? QStringLiteral("：保留本次安排")
                                         : QStringLiteral("：取消本次安排"));
            schedules[position] = after;
            changes.append(PersonalScheduleChange{current, after, label});
            continue;
        }

        if (!current && stored && date < todayText())
            continue;
        qint64 start = 0;
        qint64 end = 0;
        try {
            start = SchoolTime::resolve(date, rule.startTime(), rule.timezone());
            const QString endDate = dayText(dayNumber(date) + rule.endDayOffset());
            end = SchoolTime::resolve(endDate, rule.endTime(), rule.timezone());
            if (end <= start)
                throw FormatError(date + QStringLiteral("：结束时刻必须晚于开始时刻。"));
        } catch (const FormatError& error) {
            issues.append(error.text());
            continue;
        }
        if (!current && stored && start <= now)
            continue;

        JsonObject patch = current ? current->overridePatch() : JsonObject();
        if (current && current->status() != kActive)
            patch.insert(QStringLiteral("status"), kCancelled);
        RecordMeta header = current ? current->meta()
                                    : RecordMeta(idGenerator_(), now, now, 1, rule.meta().userId());
        PersonalSchedule occurrence(header, rule.title(), rule.notes(), rule.timezone(), kActive,
                                    start, end, rule.id(), date, rule.meta().revision(), patch);
        if (current) {
            if (valuesDigest(current->baseValues()) == valuesDigest(occurrence.baseValues()))
                continue;
            occurrence = occurrence.withMeta(current->meta().revised(now));
        }
        try {
            validatePersonalSchedule(occurrence);
        } catch (const FormatError& error) {
            issues.append(date + QStringLiteral("：") + error.text());
            continue;
        }
        if (!current && ids.contains(occurrence.id())) {
            issues.append(QStringLiteral("生成的安排身份重复，请重新预览。"));
            continue;
        }
        const QString label = date + QStringLiteral("：")
                              + (current ? QStringLiteral("更新") : QStringLiteral("新增"))
                              + (occurrence.overridePatch().isEmpty()
                                     ? QString()
                                     : QStringLiteral("，保留单次修改"));
        if (current) {
            schedules[position] = occurrence;
        } else {
            ids.insert(occurrence.id());
            schedules.append(occurrence);
        }
        changes.append(PersonalScheduleChange{current, occurrence, label});
    }
    return plan();
}

} // namespace velorin
