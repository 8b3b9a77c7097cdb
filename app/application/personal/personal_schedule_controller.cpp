/*
 * Holds the personal schedules and their weekly rules in memory and takes each change from form
 * input to storage. The prepare methods check the input and return a candidate without storing it.
 * A single schedule then goes to save(); a rule or an import first becomes a plan through a
 * preview, and the matching apply method stores that plan. Both ways end in the base class's
 * write(), which changes the repository first and the lists after it. The lists also keep deleted
 * records, which the getters filter out.
 */
#include "application/personal/personal_schedule_controller.h"

#include "domain/personal/personal_schedule_engine.h"
#include "domain/personal/personal_schedule_validation.h"
#include "domain/academic/school_time.h"
#include "data/personal/personal_schedule_repository.h"
#include "platform/clock.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/text.h"
#include "platform/worker.h"

#include <QLoggingCategory>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcPersonal, "velorin.personal")

const QString kChangedSchedule = QStringLiteral("个人安排已变化或已删除，请重新打开。");
const QString kChangedRule = QStringLiteral("周期规则已变化或已删除，请重新打开。");

// Reduces a row to one string, so that two rows can be compared by content.
QString rowDigest(const RowMap& row) { return stableDigest(JsonValue(jsonFromRowMap(row))); }

} // namespace

PersonalScheduleController::PersonalScheduleController(SqlitePersonalScheduleRepository& repository,
                                                       std::optional<QString> ownerId, const Clock& clock,
                                                       IdSource& ids, QObject* parent)
    : GuardedController({.category = lcPersonal,
                         .loadOperation = "Personal schedule load",
                         .writeOperation = "Personal schedule write",
                         .loadFailed = QStringLiteral("读取个人安排失败，你的数据没有被清空。请重试。"),
                         .writeFailed = QStringLiteral("保存个人安排失败，请重试。")},
                        parent),
      repository_(repository), ownerId_(std::move(ownerId)), clock_(clock), ids_(ids)
{
}

PersonalScheduleController::~PersonalScheduleController() = default;

QList<PersonalSchedule> PersonalScheduleController::schedules() const
{
    // Deleting only marks a record, and save() puts the marked record back into the list, so it
    // has to be filtered out here.
    QList<PersonalSchedule> live;
    for (const PersonalSchedule& schedule : schedules_) {
        if (schedule.meta().isLive())
            live.append(schedule);
    }
    return live;
}

QList<PersonalScheduleRule> PersonalScheduleController::rules() const
{
    QList<PersonalScheduleRule> live;
    for (const PersonalScheduleRule& rule : rules_) {
        if (rule.meta().isLive())
            live.append(rule);
    }
    return live;
}

PersonalScheduleSnapshot PersonalScheduleController::snapshot() const
{
    // Built from the raw lists, deleted records included, unlike schedules() and rules(). The
    // fingerprint checks in the apply methods use this same view.
    return PersonalScheduleSnapshot(rules_, schedules_);
}

std::optional<PersonalSchedule> PersonalScheduleController::schedule(const QString& id) const
{
    for (const PersonalSchedule& schedule : schedules_) {
        if (schedule.id() == id && schedule.meta().isLive())
            return schedule;
    }
    return std::nullopt;
}

std::optional<PersonalScheduleRule> PersonalScheduleController::rule(const QString& id) const
{
    for (const PersonalScheduleRule& rule : rules_) {
        if (rule.id() == id && rule.meta().isLive())
            return rule;
    }
    return std::nullopt;
}

bool PersonalScheduleController::isCurrent(const PersonalSchedule& schedule) const
{
    // The lookup finds live records only, so an unknown or deleted id counts as not current. A
    // form opened on revision 3 is out of date once the list holds revision 4.
    const std::optional<PersonalSchedule> live = this->schedule(schedule.id());
    return schedule.meta().isLive() && live
           && live->meta().revision() == schedule.meta().revision();
}

bool PersonalScheduleController::isCurrent(const PersonalScheduleRule& rule) const
{
    const std::optional<PersonalScheduleRule> live = this->rule(rule.id());
    return rule.meta().isLive() && live && live->meta().revision() == rule.meta().revision();
}

std::optional<PersonalSchedule> PersonalScheduleController::prepare(
    const std::optional<PersonalSchedule>& edited, const QString& title, const QString& notes,
    const QString& startDate, const QString& startTime, const QString& endDate,
    const QString& endTime, const QString& timezone, const QString& status)
{
    if (!writable())
        return std::nullopt;
    // A stale copy is refused with a reason, whereas the check above returns nothing and leaves
    // the message alone.
    if (edited && !isCurrent(*edited)) {
        refuse(kChangedSchedule);
        return std::nullopt;
    }
    try {
        const qint64 now = clock_.now();
        // An edit continues the header of the record it started from; a new record gets a fresh id
        // and this controller's owner.
        const RecordMeta header = edited ? edited->meta().revised(now)
                                         : RecordMeta(ids_.newId(), now, now, 1, ownerId_);
        const QString zone = trimText(timezone);
        // The wall-clock date and time are turned into an instant in the zone entered, so the same
        // text gives different instants in different zones.
        const qint64 start = SchoolTime::resolve(trimText(startDate), trimText(startTime), zone);
        const qint64 end = SchoolTime::resolve(trimText(endDate), trimText(endTime), zone);
        const PersonalSchedule candidate(header, trimText(title), trimText(notes), zone,
                                         trimText(status), start, end);
        // The input is checked as a plain schedule first, so that the patch below is built from
        // valid values. The second check, before returning, covers the occurrence with its patch
        // applied.
        validatePersonalSchedule(candidate);

        PersonalSchedule result = candidate;
        if (edited && edited->isOccurrence()) {
            // An occurrence keeps its base (the rule's values); what the user changed becomes
            // single edits, and edits made earlier stay.
            JsonObject patch = edited->overridePatch();
            // Each field is compared with the schedule being edited, and only a difference is
            // written. If the patch already holds a title and only the notes change now, it ends
            // up with both keys.
            if (candidate.title() != edited->title())
                patch.insert(QStringLiteral("title"), candidate.title());
            if (candidate.notes() != edited->notes())
                patch.insert(QStringLiteral("notes"), candidate.notes());
            if (candidate.status() != edited->status())
                patch.insert(QStringLiteral("status"), candidate.status());
            if (candidate.start() != edited->start() || candidate.end() != edited->end()
                || candidate.timezone() != edited->timezone()) {
                // The three keys go in together even if just one value changed. Moving only the
                // end still records the start and the zone, so the patch describes a whole
                // interval and never mixes with the base's times.
                patch.insert(QStringLiteral("start_at"), candidate.start());
                patch.insert(QStringLiteral("end_at"), candidate.end());
                patch.insert(QStringLiteral("timezone"), candidate.timezone());
            }
            // Starts from the edited occurrence, not from the candidate, because the candidate was
            // built from form values alone and lacks the occurrence's base and its patch.
            result = edited->withMeta(header).withPatch(patch);
        }
        validatePersonalSchedule(result);
        // Drops an earlier refusal without emitting changed(); the returned candidate is not
        // stored yet.
        clearMessage();
        return result;
    } catch (const FormatError& error) {
        refuse(error.text());
        return std::nullopt;
    }
}

std::optional<PersonalSchedule> PersonalScheduleController::prepareResetOverrides(
    const PersonalSchedule& schedule)
{
    if (!writable())
        return std::nullopt;
    // An empty patch is refused too: there is nothing to reset, and going on would only produce a
    // new header.
    if (!isCurrent(schedule) || !schedule.isOccurrence() || schedule.overridePatch().isEmpty()) {
        refuse(QStringLiteral("安排已变化或没有单次修改，请重新打开。"));
        return std::nullopt;
    }
    // With an empty patch the occurrence shows its base values again. The header is revised
    // because the result is meant to be saved like any other edit.
    const PersonalSchedule result =
        schedule.withMeta(schedule.meta().revised(clock_.now())).withPatch(JsonObject());
    try {
        validatePersonalSchedule(result);
    } catch (const FormatError& error) {
        refuse(error.text());
        return std::nullopt;
    }
    clearMessage();
    return result;
}

std::optional<PersonalScheduleRule> PersonalScheduleController::prepareRule(
    const std::optional<PersonalScheduleRule>& edited, const QString& title, const QString& notes,
    qint64 weekday, const QString& validFrom, const QString& validUntil, const QString& startTime,
    const QString& endTime, qint64 endDayOffset, const QString& timezone, bool enabled)
{
    if (!writable())
        return std::nullopt;
    if (edited && !isCurrent(*edited)) {
        refuse(kChangedRule);
        return std::nullopt;
    }
    const qint64 now = clock_.now();
    // A new rule uses this one id both as its record id and as its rule key; an edited rule keeps
    // the key and the import batch it already has.
    const QString id = edited ? edited->id() : ids_.newId();
    const RecordMeta header = edited ? edited->meta().revised(now)
                                     : RecordMeta(id, now, now, 1, ownerId_);
    const PersonalScheduleRule candidate(
        header, edited ? edited->ruleKey() : id, trimText(title), trimText(notes),
        trimText(validFrom), trimText(validUntil), trimText(startTime), trimText(endTime),
        trimText(timezone), weekday, endDayOffset, enabled,
        edited ? edited->importBatchId() : std::nullopt);
    try {
        // The rule's dates and times are still plain text at this point, not instants, so this
        // check is where bad input is turned into a refusal.
        validatePersonalScheduleRule(candidate);
    } catch (const FormatError& error) {
        refuse(error.text());
        return std::nullopt;
    }
    clearMessage();
    if (edited) {
        // Nothing but the header would change: the stored rule itself, so that its preview
        // shows no rule change.
        RowMap unchanged = candidate.toMap();
        // The candidate's revised header would make the rows differ even if the user changed
        // nothing. Putting the stored header over it leaves only the rule's own fields to compare.
        for (const auto& [key, value] : edited->meta().toMap())
            unchanged.insert(key, value);
        if (rowDigest(unchanged) == rowDigest(edited->toMap()))
            return *edited;
    }
    return candidate;
}

std::optional<PersonalScheduleRule> PersonalScheduleController::prepareRuleState(
    const PersonalScheduleRule& rule, bool deleteRule, std::optional<bool> enabled)
{
    if (!writable())
        return std::nullopt;
    if (!isCurrent(rule)) {
        refuse(kChangedRule);
        return std::nullopt;
    }
    clearMessage();
    // Asking for the state the rule already has returns it with its header untouched. A deletion
    // skips this shortcut, as it always needs a new header.
    if (!deleteRule && enabled && *enabled == rule.enabled())
        return rule;
    const qint64 now = clock_.now();
    RecordMeta header = rule.meta().revised(now);
    if (deleteRule)
        header = header.withDeletedAt(now);
    PersonalScheduleRule result = rule.withMeta(header);
    // Applies on top of a deletion as well, so one call can delete a rule and set its enabled
    // flag.
    if (enabled)
        result = result.withEnabled(*enabled);
    return result;
}

std::optional<PersonalSchedulePlan> PersonalScheduleController::previewRule(
    const PersonalScheduleRule& rule)
{
    if (!writable())
        return std::nullopt;
    try {
        const Clock& clock = clock_;
        IdSource& ids = ids_;
        const PersonalScheduleEngine engine([&clock] { return clock.now(); },
                                            [&ids] { return ids.newId(); }, ownerId_);
        // The engine works on a snapshot and returns a plan; the lists and the repository stay as
        // they are until applyRulePlan().
        PersonalSchedulePlan plan = engine.prepare(snapshot(), rule);
        clearMessage();
        return plan;
    } catch (...) {
        // A failure leaves a log line and an empty result, and sets no message.
        logFailure("Personal schedule preview", std::current_exception());
    }
    return std::nullopt;
}

std::optional<PersonalScheduleImportPlan> PersonalScheduleController::previewImport(
    const std::shared_ptr<const PersonalScheduleImportDraft>& draft, const QString& fileName)
{
    if (!writable())
        return std::nullopt;
    try {
        const PersonalScheduleImportServiceFactory& factory = repository_.importServices();
        // An empty std::function cannot be called. The error thrown here lands in the catch below,
        // so a missing service is logged like any other failed preview.
        if (!factory)
            throw ArgumentError("PersonalScheduleController: no personal import service");
        const Clock& clock = clock_;
        IdSource& ids = ids_;
        const std::unique_ptr<PersonalScheduleImportService> service =
            factory([&clock] { return clock.now(); }, [&ids] { return ids.newId(); }, ownerId_);
        PersonalScheduleImportPlan plan = service->prepare(snapshot(), draft, fileName, {});
        clearMessage();
        return plan;
    } catch (...) {
        logFailure("Personal schedule import preview", std::current_exception());
    }
    return std::nullopt;
}

bool PersonalScheduleController::save(const PersonalSchedule& schedule)
{
    if (!writable())
        return false;
    std::optional<PersonalSchedule> stored;
    // Searches the raw list, so a deleted record with this id is found too. For a new schedule
    // stored stays empty, and the validation receives that as "no earlier version".
    for (const PersonalSchedule& candidate : schedules_) {
        if (candidate.id() == schedule.id()) {
            stored = candidate;
            break;
        }
    }
    try {
        validatePersonalScheduleEdit(stored, schedule, ownerId_);
    } catch (const VelorinError& error) {
        return refuse(error.text());
    }
    return write([&] { repository_.save(schedule); },
                 [&] {
                     // An update is a removal followed by an append, so the changed schedule moves
                     // to the end of the list; for a new one nothing is removed. This runs only
                     // after the repository call has returned.
                     schedules_.removeIf([&](const PersonalSchedule& s) { return s.id() == schedule.id(); });
                     schedules_.append(schedule);
                 });
}

bool PersonalScheduleController::deleteSchedule(const PersonalSchedule& schedule)
{
    if (!writable())
        return false;
    const qint64 now = clock_.now();
    // The record is kept with a deletion time and goes through save(), so a deletion passes the
    // same edit validation as other changes.
    return save(schedule.withMeta(schedule.meta().revised(now).withDeletedAt(now)));
}

bool PersonalScheduleController::setCancelled(const PersonalSchedule& schedule, bool cancelled)
{
    if (!writable())
        return false;
    const QString status = cancelled ? QStringLiteral("cancelled") : QStringLiteral("active");
    PersonalSchedule changed = schedule.withMeta(schedule.meta().revised(clock_.now()));
    if (schedule.isOccurrence()) {
        // Restoring writes "active" into the patch even over an active base: the single edit
        // is what the user did.
        JsonObject patch = schedule.overridePatch();
        patch.insert(QStringLiteral("status"), status);
        changed = changed.withPatch(patch);
    } else {
        // A schedule that is not an occurrence has no rule values to preserve, so its own status
        // is changed directly instead of through a patch.
        changed = changed.withBaseStatus(status);
    }
    return save(changed);
}

bool PersonalScheduleController::applyRulePlan(const PersonalSchedulePlan& plan)
{
    if (!writable())
        return false;
    if (!plan.valid())
        return refuse(QStringLiteral("请先解决预览中的问题并选择每次安排的处理方式。"));
    // The plan brings its own full schedule list, which replaces the one in memory. If the data
    // has changed since the preview, storing the plan would bring back older records, so the
    // fingerprints must match.
    if (snapshot().fingerprint() != plan.expectedFingerprint())
        return refuse(QStringLiteral("预览已过期，请重新读取个人安排并预览。"));
    return write(
        {"Personal schedule rule write", QStringLiteral("保存周期安排失败，请重试。")},
        [&] { repository_.applyRulePlan(plan); },
        [&] {
            // The plan carries a single rule but the whole schedule list: the rule is exchanged by
            // id and the other rules stay, while the schedules are replaced outright.
            const QString ruleId = plan.rule().id();
            rules_.removeIf([&](const PersonalScheduleRule& r) { return r.id() == ruleId; });
            rules_.append(plan.rule());
            schedules_ = plan.schedules();
        });
}

bool PersonalScheduleController::applyImportPlan(const PersonalScheduleImportPlan& plan)
{
    if (!writable())
        return false;
    if (!plan.valid())
        return refuse(QStringLiteral("请先解决导入预览中的问题并选择每次安排的处理方式。"));
    // Needed even more than for a rule plan, as the import's result replaces both lists.
    if (snapshot().fingerprint() != plan.expectedFingerprint())
        return refuse(QStringLiteral("导入预览已过期，请重新读取个人安排并预览。"));
    return write(
        {"Personal schedule import", QStringLiteral("保存导入安排失败，本次导入没有写入，请重试。")},
        [&] { repository_.applyImportPlan(plan); },
        [&] {
            // The plan already holds the complete state after the import, so nothing has to be
            // merged here.
            rules_ = plan.resultSnapshot.rules();
            schedules_ = plan.resultSnapshot.schedules();
        });
}

void PersonalScheduleController::load()
{
    loadStored();
}

// The swap callback uses this after the wait. That holds because loadStoredOffThread() checks its
// QPointer first and does not call swap once the controller is gone.
QCoro::Task<> PersonalScheduleController::reload()
{
    // The whole old lists are freed off the window's thread.
    return loadStoredOffThread<PersonalScheduleSnapshot>(
        [this] { return repository_.loadSnapshotOffThread(); },
        [this](PersonalScheduleSnapshot snapshot) {
            // The work happens in the captures: each std::exchange puts a new list in place on
            // this thread and moves the old one into the closure. The body is empty because
            // destroying the closure is what frees the old lists.
            releaseOffUiThread([rules = std::exchange(rules_, snapshot.rules()),
                                schedules = std::exchange(schedules_, snapshot.schedules())] {});
        });
}

QCoro::Task<> PersonalScheduleController::settle() { return repository_.settle(); }

void PersonalScheduleController::readStored()
{
    // The snapshot is read completely before either list is assigned, so a read that throws leaves
    // both lists as they were.
    const PersonalScheduleSnapshot snapshot = repository_.loadSnapshot();
    rules_ = snapshot.rules();
    schedules_ = snapshot.schedules();
}

} // namespace velorin
