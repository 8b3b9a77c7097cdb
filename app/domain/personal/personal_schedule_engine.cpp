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

const PersonalScheduleRule* storedRule(const PersonalScheduleSnapshot& snapshot, const QString& id)
{
    for (const PersonalScheduleRule& candidate : snapshot.rules()) {
        if (candidate.id() == id)
            return &candidate;
    }
    return nullptr;
}

// One expansion of a rule against a snapshot. Each step adds the problems it finds; the next
// step runs only after a clean one, as it relies on what the earlier ones checked.
class RuleExpansion {
public:
    RuleExpansion(const PersonalScheduleSnapshot& snapshot, const PersonalScheduleRule& rule,
                  const PersonalRemovalChoices& removalChoices, qint64 now,
                  const PersonalScheduleEngine::IdGenerator& newId)
        : snapshot_(snapshot), rule_(rule), removalChoices_(removalChoices), now_(now), newId_(newId),
          stored_(storedRule(snapshot, rule.id())),
          ruleChanged_(!stored_ || rowDigest(stored_->toMap()) != rowDigest(rule.toMap())),
          schedules_(snapshot.schedules())
    {
    }

    bool checkRule(const std::optional<QString>& userId);
    bool readStored();
    bool generate();
    void reconcile();

    PersonalSchedulePlan plan() const
    {
        return PersonalSchedulePlan(rule_, snapshot_, schedules_, changes_, now_, issues_, pendingRemovals_,
                                    removalChoices_, ruleChanged_);
    }

private:
    void leave(const PersonalSchedule& current, qsizetype position, const QString& date);
    void follow(const std::optional<PersonalSchedule>& current, qsizetype position, const QString& date);
    const QString& today();

    const PersonalScheduleSnapshot& snapshot_;
    const PersonalScheduleRule& rule_;
    const PersonalRemovalChoices& removalChoices_;
    const qint64 now_;
    const PersonalScheduleEngine::IdGenerator& newId_;
    const PersonalScheduleRule* const stored_;
    const bool ruleChanged_;

    QList<PersonalSchedule> schedules_;
    QList<PersonalScheduleChange> changes_;
    QStringList issues_;
    QList<PersonalSchedule> pendingRemovals_;
    // The stored occurrences of this rule by origin date (index into schedules_), and the ids of
    // every schedule.
    QHash<QString, qsizetype> byOrigin_;
    QSet<QString> ids_;
    QStringList generated_;
    std::optional<QString> today_;
};

// The rule itself: every check runs, each adds at most one issue.
bool RuleExpansion::checkRule(const std::optional<QString>& userId)
{
    try {
        validatePersonalScheduleRule(rule_);
    } catch (const FormatError& error) {
        issues_.append(error.text());
    }
    bool foreign = rule_.meta().userId() != userId;
    for (const PersonalScheduleRule& other : snapshot_.rules())
        foreign = foreign || other.meta().userId() != userId;
    for (const PersonalSchedule& schedule : snapshot_.schedules())
        foreign = foreign || schedule.meta().userId() != userId;
    if (foreign)
        issues_.append(QStringLiteral("个人安排不属于当前数据空间，请重新打开。"));
    const bool identityBroken =
        stored_ ? !stored_->meta().isLive() || stored_->ruleKey() != rule_.ruleKey()
                      || stored_->meta().userId() != rule_.meta().userId()
                      || stored_->meta().createdAt() != rule_.meta().createdAt()
                      || rule_.meta().revision() != stored_->meta().revision() + (ruleChanged_ ? 1 : 0)
                : rule_.meta().revision() != 1 || !rule_.meta().isLive();
    if (identityBroken)
        issues_.append(QStringLiteral("周期规则已变化或身份无效，请重新打开。"));
    for (const PersonalScheduleRule& other : snapshot_.rules()) {
        if (other.id() != rule_.id() && other.meta().userId() == rule_.meta().userId()
            && other.ruleKey() == rule_.ruleKey()) {
            issues_.append(QStringLiteral("周期规则编号已存在（包括删除记录）。"));
            break;
        }
    }
    return issues_.isEmpty();
}

// The stored occurrences of this rule by origin date. One of another owner, one made from a later
// revision of the rule than the stored one, or a second one of a date is refused.
bool RuleExpansion::readStored()
{
    const qint64 referenceRevision = stored_ ? stored_->meta().revision() : rule_.meta().revision();
    for (qsizetype i = 0; i < schedules_.size(); ++i) {
        const PersonalSchedule& schedule = schedules_.at(i);
        ids_.insert(schedule.id());
        if (schedule.ruleId() != rule_.id())
            continue;
        try {
            validatePersonalSchedule(schedule);
        } catch (const FormatError& error) {
            issues_.append(error.text());
            continue;
        }
        if (schedule.meta().userId() == rule_.meta().userId()
            && *schedule.baseRuleRevision() <= referenceRevision && !byOrigin_.contains(*schedule.originDate()))
            byOrigin_.insert(*schedule.originDate(), i);
        else
            issues_.append(QStringLiteral("周期安排的来源或归属不一致。"));
    }
    return issues_.isEmpty();
}

// The dates a live, enabled rule falls on; a disabled or deleted rule generates none.
bool RuleExpansion::generate()
{
    if (!rule_.enabled() || !rule_.meta().isLive())
        return true;
    const qint64 from = dayNumber(rule_.validFrom());
    const qint64 until = dayNumber(rule_.validUntil());
    for (qint64 day = from + (rule_.weekday() - isoWeekday(from) + 7) % 7; day <= until; day += 7) {
        if (generated_.size() == 1000) {
            issues_.append(QStringLiteral("每条周期规则最多生成 1,000 次安排。"));
            return false;
        }
        generated_.append(dayText(day));
    }
    return true;
}

// Every generated or stored date in date order, so that new ids are drawn in date order.
void RuleExpansion::reconcile()
{
    const QSet<QString> generatedSet(generated_.begin(), generated_.end());
    QStringList dates = generated_;
    for (auto it = byOrigin_.cbegin(); it != byOrigin_.cend(); ++it) {
        if (!generatedSet.contains(it.key()))
            dates.append(it.key());
    }
    std::sort(dates.begin(), dates.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });

    for (const QString& date : dates) {
        const auto found = byOrigin_.constFind(date);
        const qsizetype position = found == byOrigin_.cend() ? -1 : *found;
        const std::optional<PersonalSchedule> current =
            position < 0 ? std::nullopt : std::optional<PersonalSchedule>(schedules_.at(position));
        // Soft-deleted, started and past occurrences are history.
        if (current && (!current->meta().isLive() || current->start() <= now_))
            continue;
        if (generatedSet.contains(date))
            follow(current, position, date);
        else
            leave(*current, position, date);
    }
}

// The occurrence leaves the rule. One the rule had cancelled stays as it is, one the user
// cancelled is cancelled without asking, and an active one waits for the user's choice.
void RuleExpansion::leave(const PersonalSchedule& current, qsizetype position, const QString& date)
{
    if (current.baseStatus() == kCancelled)
        return;
    PersonalRemovalChoice choice = PersonalRemovalChoice::cancel;
    if (current.status() == kActive) {
        pendingRemovals_.append(current);
        const auto chosen = removalChoices_.constFind(current.id());
        if (chosen == removalChoices_.cend())
            return;
        choice = *chosen;
    }
    JsonObject patch;
    if (choice == PersonalRemovalChoice::keep) {
        // Frozen as single settings: still effectively active, no longer the rule's.
        patch = current.effectiveValues();
    } else {
        patch = current.overridePatch();
        patch.insert(QStringLiteral("status"), kCancelled);
    }
    const PersonalSchedule after(current.meta().revised(now_), current.baseTitle(), current.baseNotes(),
                                 current.baseTimezone(), kCancelled, current.baseStart(), current.baseEnd(),
                                 current.ruleId(), current.originDate(), rule_.meta().revision(), patch);
    const QString label = date
                          + (choice == PersonalRemovalChoice::keep ? QStringLiteral("：保留本次安排")
                                                                   : QStringLiteral("：取消本次安排"));
    schedules_[position] = after;
    changes_.append(PersonalScheduleChange{current, after, label});
}

// The occurrence of a generated date takes the rule's values; the user's single changes stay
// in its override patch. An edited rule adds no occurrence before today or already started.
void RuleExpansion::follow(const std::optional<PersonalSchedule>& current, qsizetype position,
                           const QString& date)
{
    if (!current && stored_ && date < today())
        return;
    qint64 start = 0;
    qint64 end = 0;
    try {
        start = SchoolTime::resolve(date, rule_.startTime(), rule_.timezone());
        const QString endDate = dayText(dayNumber(date) + rule_.endDayOffset());
        end = SchoolTime::resolve(endDate, rule_.endTime(), rule_.timezone());
        if (end <= start)
            throw FormatError(date + QStringLiteral("：结束时刻必须晚于开始时刻。"));
    } catch (const FormatError& error) {
        issues_.append(error.text());
        return;
    }
    if (!current && stored_ && start <= now_)
        return;

    JsonObject patch = current ? current->overridePatch() : JsonObject();
    if (current && current->status() != kActive)
        patch.insert(QStringLiteral("status"), kCancelled);
    RecordMeta header = current ? current->meta() : RecordMeta(newId_(), now_, now_, 1, rule_.meta().userId());
    PersonalSchedule occurrence(header, rule_.title(), rule_.notes(), rule_.timezone(), kActive, start, end,
                                rule_.id(), date, rule_.meta().revision(), patch);
    if (current) {
        if (valuesDigest(current->baseValues()) == valuesDigest(occurrence.baseValues()))
            return;
        occurrence = occurrence.withMeta(current->meta().revised(now_));
    }
    try {
        validatePersonalSchedule(occurrence);
    } catch (const FormatError& error) {
        issues_.append(date + QStringLiteral("：") + error.text());
        return;
    }
    if (!current && ids_.contains(occurrence.id())) {
        issues_.append(QStringLiteral("生成的安排身份重复，请重新预览。"));
        return;
    }
    const QString label = date + QStringLiteral("：") + (current ? QStringLiteral("更新") : QStringLiteral("新增"))
                          + (occurrence.overridePatch().isEmpty() ? QString() : QStringLiteral("，保留单次修改"));
    if (current) {
        schedules_[position] = occurrence;
    } else {
        ids_.insert(occurrence.id());
        schedules_.append(occurrence);
    }
    changes_.append(PersonalScheduleChange{current, occurrence, label});
}

// Read from the clock value once, and only when an edited rule needs it.
const QString& RuleExpansion::today()
{
    if (!today_) {
        const ZonedReading reading = SchoolTime::local(now_, rule_.timezone());
        today_ = dateText(reading.year, reading.month, reading.day);
    }
    return *today_;
}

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
    RuleExpansion expansion(snapshot, rule, removalChoices, clock_(), idGenerator_);
    if (expansion.checkRule(userId_) && expansion.readStored() && expansion.generate())
        expansion.reconcile();
    return expansion.plan();
}

} // namespace velorin
