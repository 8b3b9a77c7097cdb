/*
 * Stores personal schedules and their rules in the space's database and commits previewed plans to
 * it. Reads build one snapshot of both tables and refuse it when a row belongs to another owner;
 * they run on the caller's connection or through lazily made workers. A commit trusts no preview
 * as it stands: inside one transaction it compares the fingerprint of the current data with the
 * one the plan expects, replays the planning with the plan's own time and ids, and compares the
 * outcomes. Only then does it write, using the replay's rows rather than the plan's.
 */
#include "data/personal/personal_schedule_repository.h"

#include "domain/personal/personal_schedule_engine.h"
#include "domain/personal/personal_schedule_validation.h"
#include "data/write_versioned.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/sqlite.h"
#include "platform/text.h"

#include <QHash>
#include <QSet>

namespace velorin {

namespace {

const QString kSchedules = QStringLiteral("schedules");
const QString kScheduleRules = QStringLiteral("schedule_rules");

// Being noreturn, it lets callers use a looked-up rule right after the check that it exists.
[[noreturn]] void ownerMismatch()
{
    throw StateError(QStringLiteral("个人安排与周期规则的归属不匹配。"));
}

// An id generator that hands out the ids a plan drew, in order, and refuses one more.
class ReplayIds {
public:
    // The second argument is the error text next() throws, so that each commit can word its own
    // refusal.
    ReplayIds(QStringList ids, QString exhausted)
        : ids_(std::move(ids)), exhausted_(std::move(exhausted))
    {
    }
    QString next()
    {
        // With two ids, the first two calls return them in order and the third throws, which
        // aborts the transaction the replay runs in.
        if (used_ >= ids_.size())
            throw StateError(exhausted_);
        return ids_.at(used_++);
    }
    bool allUsed() const { return used_ == ids_.size(); }

private:
    QStringList ids_;
    QString exhausted_;
    // Index of the next id to hand out, and so also the number already handed out.
    qsizetype used_ = 0;
};

// An occurrence that started between the preview and now would be rewritten as if it were
// still ahead; the preview must be made again so that its history is kept.
bool startedMeanwhile(const PersonalScheduleChange& change, bool counts, qint64 preparedAt,
                      qint64 now)
{
    // A change without an earlier row is a new occurrence. It is tested only when the caller says
    // its rule was already stored; under a brand-new rule there is no history to protect.
    if (!change.before && !counts)
        return false;
    // The earlier row's start decides when there is one, even if the change moves it. With
    // preparedAt 1000 and now 1500, starts of 1001 and 1500 count as begun meanwhile, while 1000
    // and 1501 do not.
    const qint64 start = change.before ? change.before->start() : change.after.start();
    return start > preparedAt && start <= now;
}

} // namespace

SqlitePersonalScheduleRepository::SqlitePersonalScheduleRepository(
    Database& database, std::optional<QString> ownerId, const Clock& clock,
    PersonalScheduleImportServiceFactory importServices)
    : database_(database), ownerId_(std::move(ownerId)), clock_(clock),
      importServices_(std::move(importServices))
{
}

// Static, with the owner passed in, so that a worker can run it without touching the repository
// object. The commits call it with their own transaction and so compare against the very state
// they will write to.
PersonalScheduleSnapshot SqlitePersonalScheduleRepository::readSnapshot(const SqlExecutor& transaction,
                                                                        const std::optional<QString>& ownerId)
{
    QList<PersonalScheduleRule> rules;
    for (const RowMap& row : transaction.query(QStringLiteral("SELECT * FROM schedule_rules ORDER BY id")))
        rules.append(PersonalScheduleRule::fromMap(row));
    QList<PersonalSchedule> schedules;
    for (const RowMap& row : transaction.query(QStringLiteral("SELECT * FROM schedules ORDER BY id")))
        schedules.append(PersonalSchedule::fromMap(row));
    // One foreign row refuses the whole snapshot instead of being filtered out. In a space without
    // an owner, a row that has one is foreign.
    bool foreign = false;
    for (const PersonalScheduleRule& rule : rules)
        foreign = foreign || rule.meta().userId() != ownerId;
    for (const PersonalSchedule& schedule : schedules)
        foreign = foreign || schedule.meta().userId() != ownerId;
    if (foreign)
        throw StateError(QStringLiteral("个人安排不属于当前数据空间，请重新打开。"));
    return PersonalScheduleSnapshot(std::move(rules), std::move(schedules));
}

PersonalScheduleSnapshot SqlitePersonalScheduleRepository::loadSnapshot()
{
    // One transaction spans both queries, so the rules and schedules come from the same state of
    // the file.
    return database_.transaction(
        [&](Transaction& transaction) { return readSnapshot(transaction, ownerId_); },
        TransactionMode::Deferred);
}

QCoro::Task<PersonalScheduleSnapshot> SqlitePersonalScheduleRepository::loadSnapshotOffThread()
{
    if (!workers_)
        workers_ = std::make_unique<SpaceWorkers>(database_);
    // The owner is copied into the lambda, which therefore uses no member of this object while it
    // runs on a worker.
    return workers_->read<PersonalScheduleSnapshot>(
        [ownerId = ownerId_](const SqlExecutor& tx, const std::atomic<bool>&) { return readSnapshot(tx, ownerId); });
}

QCoro::Task<> SqlitePersonalScheduleRepository::settle()
{
    // Without an earlier off-thread read there are no workers, and the task completes at once.
    if (workers_) {
        auto closing = workers_->close();
        co_await closing;
    }
}

void SqlitePersonalScheduleRepository::save(const PersonalSchedule& schedule)
{
    database_.transaction([&](Transaction& transaction) {
        // Read inside the writing transaction, so the row the edit is validated against is the one
        // being replaced. An unknown id leaves the stored value empty, which is how the validation
        // sees a new schedule.
        const std::optional<RowMap> row =
            transaction.queryOne(QStringLiteral("SELECT * FROM schedules WHERE id=?"), {schedule.id()});
        const std::optional<PersonalSchedule> stored =
            row ? std::optional<PersonalSchedule>(PersonalSchedule::fromMap(*row)) : std::nullopt;
        validatePersonalScheduleEdit(stored, schedule, ownerId_);
        if (schedule.ruleId()) {
            const std::optional<RowMap> ruleRow = transaction.queryOne(
                QStringLiteral("SELECT * FROM schedule_rules WHERE id=?"), {*schedule.ruleId()});
            if (!ruleRow)
                ownerMismatch();
            const PersonalScheduleRule rule = PersonalScheduleRule::fromMap(*ruleRow);
            // A schedule may lag behind its rule but not be ahead of it: one based on revision 5
            // passes with the rule at 5 or 7 and is refused at 3. A missing base revision counts
            // as 0.
            if (rule.meta().userId() != schedule.meta().userId()
                || rule.meta().revision() < schedule.baseRuleRevision().value_or(0))
                ownerMismatch();
        }
        writeVersioned(transaction, kSchedules, schedule.toMap());
    });
}

void SqlitePersonalScheduleRepository::applyRulePlan(const PersonalSchedulePlan& plan)
{
    if (!plan.valid())
        throw StateError(QStringLiteral("请先解决预览中的问题并选择每次安排的处理方式。"));
    database_.transaction([&](Transaction& transaction) {
        const PersonalScheduleSnapshot current = readSnapshot(transaction, ownerId_);
        if (current.fingerprint() != plan.expectedFingerprint())
            throw StateError(QStringLiteral("预览已过期，请重新读取个人安排并预览。"));

        const PersonalScheduleRule& rule = plan.rule();
        // Stays null for a new rule, which later also decides whether occurrences without an
        // earlier row are tested for having started.
        const PersonalScheduleRule* stored = nullptr;
        for (const PersonalScheduleRule& candidate : current.rules()) {
            if (candidate.id() == rule.id()) {
                stored = &candidate;
                break;
            }
        }
        // A new rule compares as having no batch, so this path can neither create a rule with an
        // import source nor change the source of a stored one.
        const std::optional<QString> storedBatch =
            stored ? stored->importBatchId() : std::optional<QString>();
        if (storedBatch != rule.importBatchId())
            throw StateError(QStringLiteral("规则编辑不能修改导入来源，请重新预览。"));

        // The engine sees the preview's clock value and ids instead of fresh ones. Otherwise new
        // occurrences would get other ids and the replay could not match the plan.
        ReplayIds ids(plan.generatedIds(), QStringLiteral("预览内容不完整，请重新生成。"));
        const qint64 preparedAt = plan.preparedAt();
        const PersonalScheduleEngine engine([preparedAt] { return preparedAt; },
                                            [&ids] { return ids.next(); }, ownerId_);
        const PersonalSchedulePlan replay = engine.prepare(current, rule, plan.removalChoices());

        // The rules as they will be, beside either plan's schedules.
        QList<PersonalScheduleRule> rules;
        // The edited rule replaces its stored version: rules A and B with an edit of B give A and
        // the new B. Both fingerprints below use this same list, so they can differ only through
        // the schedules.
        for (const PersonalScheduleRule& other : current.rules()) {
            if (other.id() != rule.id())
                rules.append(other);
        }
        rules.append(rule);
        const bool agree =
            replay.valid() && replay.ruleChanged() == plan.ruleChanged()
            && replay.changes().size() == plan.changes().size()
            && PersonalScheduleSnapshot(rules, replay.schedules()).fingerprint()
                   == PersonalScheduleSnapshot(rules, plan.schedules()).fingerprint()
            && replay.changesDigest() == plan.changesDigest();
        if (!agree)
            throw StateError(QStringLiteral("预览内容无效，请重新生成。"));

        // The real time, unlike preparedAt, which the replay was run with.
        const qint64 now = clock_.now();
        for (const PersonalScheduleChange& change : replay.changes()) {
            if (startedMeanwhile(change, stored != nullptr, preparedAt, now))
                throw StateError(
                    QStringLiteral("预览期间有安排已经开始，请重新预览以保留历史。"));
        }

        // The schema wants an occurrence's rule to exist first.
        if (replay.ruleChanged())
            writeVersioned(transaction, kScheduleRules, replay.rule().toMap());
        // A refusal here, even at the last change, also rolls back the rule and the occurrences
        // already written.
        for (const PersonalScheduleChange& change : replay.changes()) {
            validatePersonalSchedule(change.after);
            if (change.after.ruleId() != replay.rule().id()
                || change.after.meta().userId() != replay.rule().meta().userId())
                ownerMismatch();
            writeVersioned(transaction, kSchedules, change.after.toMap());
        }
    });
}

void SqlitePersonalScheduleRepository::applyImportPlan(const PersonalScheduleImportPlan& plan)
{
    if (!plan.valid())
        throw StateError(
            QStringLiteral("请先解决导入预览中的问题并选择每次安排的处理方式。"));
    // The factory is optional in the constructor, so a repository made without one can still do
    // everything except this.
    if (!importServices_)
        throw ArgumentError("SqlitePersonalScheduleRepository: no personal import service");
    database_.transaction([&](Transaction& transaction) {
        const PersonalScheduleSnapshot current = readSnapshot(transaction, ownerId_);
        if (current.fingerprint() != plan.expectedFingerprint())
            throw StateError(QStringLiteral("导入预览已过期，请重新读取个人安排并预览。"));

        ReplayIds ids(plan.generatedIds, QStringLiteral("导入预览内容不完整，请重新预览。"));
        const qint64 preparedAt = plan.preparedAt;
        const std::unique_ptr<PersonalScheduleImportService> service = importServices_(
            [preparedAt] { return preparedAt; }, [&ids] { return ids.next(); }, ownerId_);
        const PersonalScheduleImportPlan replay =
            service->prepare(current, plan.importDraft, plan.fileName, plan.removalChoices);
        // Ids must match in number too: if the plan lists five and the replay draws four, it is
        // refused here, while a sixth draw already throws in next().
        if (!replay.valid() || !ids.allUsed() || replay.decisionDigest() != plan.decisionDigest()
            || replay.resultSnapshot.fingerprint() != plan.resultSnapshot.fingerprint())
            throw StateError(QStringLiteral("导入预览内容无效，请重新预览。"));
        // Returns before the batch row is inserted, so an import that changes nothing leaves no
        // trace of itself.
        if (!replay.hasChanges())
            return;

        // The rules as they were before the import. Occurrences of a rule the import brings in are
        // thus not counted as started when they have no earlier row.
        QSet<QString> storedRules;
        for (const PersonalScheduleRule& rule : current.rules())
            storedRules.insert(rule.id());
        const qint64 now = clock_.now();
        for (const PersonalScheduleChange& change : replay.scheduleChanges) {
            const bool ruleStored = change.after.ruleId() && storedRules.contains(*change.after.ruleId());
            if (startedMeanwhile(change, ruleStored, preparedAt, now))
                throw StateError(
                    QStringLiteral("预览期间有安排已经开始，请重新预览以保留历史。"));
        }
        if (trimText(replay.batchId).isEmpty() || trimText(replay.fileName).isEmpty())
            throw StateError(QStringLiteral("导入来源信息不完整，请重新选择文件。"));

        // Batch, rules, schedules: the order in which the schema's references point.
        transaction.execute(
            QStringLiteral("INSERT INTO personal_import_batches (id, created_at, file_name, "
                           "file_hash, normalized_digest, template_version, summary) "
                           "VALUES (?, ?, ?, ?, ?, 1, ?)"),
            {replay.batchId, preparedAt, replay.fileName, replay.fileHash,
             replay.normalizedDigest, replay.summary()});
        // Each changed rule must name the batch just inserted, so its source can always be traced
        // to that row.
        for (const ImportChange<PersonalScheduleRule>& change : replay.ruleChanges) {
            validatePersonalScheduleRule(change.after);
            if (change.after.importBatchId() != replay.batchId)
                throw StateError(QStringLiteral("个人安排规则的导入来源不匹配。"));
            writeVersioned(transaction, kScheduleRules, change.after.toMap());
        }
        // Looked up in the resulting snapshot rather than among the changed rules, so an
        // occurrence may belong to a rule that has no change of its own.
        QHash<QString, const PersonalScheduleRule*> resultRules;
        for (const PersonalScheduleRule& rule : replay.resultSnapshot.rules())
            resultRules.insert(rule.id(), &rule);
        for (const PersonalScheduleChange& change : replay.scheduleChanges) {
            validatePersonalSchedule(change.after);
            const PersonalScheduleRule* rule =
                change.after.ruleId() ? resultRules.value(*change.after.ruleId()) : nullptr;
            // Unlike save(), this also refuses a schedule without a rule, since the lookup then
            // gives null.
            if (!rule || rule->meta().userId() != change.after.meta().userId()
                || rule->meta().revision() < change.after.baseRuleRevision().value_or(0))
                ownerMismatch();
            writeVersioned(transaction, kSchedules, change.after.toMap());
        }
    });
}

} // namespace velorin
