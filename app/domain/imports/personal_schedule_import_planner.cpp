/*
 * Turns a parsed schedule template and a stored snapshot into an import plan with changes,
 * warnings, issues, a resulting snapshot and a digest. The planner's prepare drives an ImportPass,
 * whose steps all fill one shared plan. Cells are trimmed first, then the meta sheet, ownership
 * and rows are checked, and expansion runs once these checks have left no issue, passing each
 * rule's result to the next through a working snapshot. Problems are added to the plan as issues,
 * and a plan with issues falls back to the original snapshot. The order of steps matters, because
 * later ones read what earlier ones stored in the pass.
 */
#include "domain/imports/personal_schedule_import_planner.h"

#include "domain/academic/academic_validation.h"
#include "domain/personal/personal_schedule_engine.h"
#include "models/imports/personal_schedule_import.h"
#include "platform/digest.h"
#include "platform/json_value.h"
#include "platform/text.h"

#include <QDate>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace velorin {

namespace {

const QString kMetaSheet = QStringLiteral("模板信息");
const QString kRuleSheet = QStringLiteral("个人安排");
// Issues past this number are dropped, so an empty list still means no problem was found, but its
// size is not a reliable count of problems.
constexpr qsizetype kMaxIssues = 100;
constexpr qsizetype kMaxRows = 2000;
constexpr qint64 kMaxPerRule = 1000;
// Applies to the sum over the file's rows, while kMaxPerRule limits a single rule.
constexpr qint64 kMaxCandidates = 10000;
constexpr qint64 kDayMs = 86'400'000;

// checkRow reports a column outside this list as an issue. The names must agree with the literals
// that checkRow reads and with the columns of the workbook profile.
const QStringList& ruleColumns()
{
    static const QStringList columns{
        QStringLiteral("rule_key"),   QStringLiteral("title"),      QStringLiteral("weekday"),
        QStringLiteral("valid_from"), QStringLiteral("valid_until"), QStringLiteral("start_time"),
        QStringLiteral("end_time"),   QStringLiteral("end_day_offset"), QStringLiteral("notes")};
    return columns;
}

// Only values are trimmed; column names stay as they are. With withNotes, a row that lacks the
// optional notes column gets an empty one, so a file without that column is handled like one whose
// notes cells are blank.
ImportRow trimmed(const ImportRow& row, bool withNotes)
{
    QStringList columns = row.columns();
    QStringList values;
    for (const QString& column : columns)
        values.append(trimText(row.value(column)));
    if (withNotes && !columns.contains(QStringLiteral("notes"))) {
        columns.append(QStringLiteral("notes"));
        values.append(QString());
    }
    return ImportRow(row.row(), columns, values);
}

// Empty text, a fraction such as "1.0" and a number too large for qint64 all make toLongLong fail
// and give no value, which the callers report as an invalid cell.
std::optional<qint64> integer(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Monday 1 … Sunday 7 of a day number (days since 1970-01-01, a Thursday).
qint64 weekdayOf(qint64 day) { return ((day % 7 + 7 + 3) % 7) + 1; }

// The list is fetched once and searched by bisection, which is correct only while
// AcademicValidation::timezones() returns it in ascending order. The match is case-sensitive.
bool isZone(const QString& name)
{
    static const QStringList zones = AcademicValidation::timezones();
    return std::binary_search(zones.begin(), zones.end(), name);
}

// These words enter the decision digest, so changing them changes the digest of plans that hold
// removal choices.
QString choiceName(PersonalRemovalChoice choice)
{
    return choice == PersonalRemovalChoice::keep ? QStringLiteral("keep") : QStringLiteral("cancel");
}

JsonValue rowJson(const RowMap& row) { return JsonValue(jsonFromRowMap(row)); }

// Hashes the inputs, the user's choices and the outcome together, so that the digest stands for
// one exact preview. It takes in the preparation time and the generated ids, so preparing the same
// file again with another clock value changes the hashed content. A change without a previous
// state has an empty JsonValue in the first place of its array, which keeps the positions of the
// later elements fixed.
QString decisionDigest(const PersonalScheduleImportPlan& plan, const PersonalScheduleImportDraft& draft)
{
    JsonArray ids;
    for (const QString& id : plan.generatedIds)
        ids.emplace_back(id);
    JsonArray rules;
    for (const ImportChange<PersonalScheduleRule>& change : plan.ruleChanges)
        rules.emplace_back(JsonArray{change.before ? rowJson(change.before->toMap()) : JsonValue(),
                                     rowJson(change.after.toMap())});
    JsonArray schedules;
    for (const PersonalScheduleChange& change : plan.scheduleChanges)
        schedules.emplace_back(JsonArray{change.before ? rowJson(change.before->toMap()) : JsonValue(),
                                         rowJson(change.after.toMap()), JsonValue(change.label)});
    JsonArray affected;
    // Lists are hashed in plan order, so a different order of the same entries gives different
    // content.
    for (const PersonalSchedule& schedule : plan.pendingRemovals)
        affected.push_back(rowJson(schedule.toMap()));
    JsonObject removals;
    for (auto it = plan.removalChoices.constBegin(); it != plan.removalChoices.constEnd(); ++it)
        removals.insert(it.key(), choiceName(it.value()));
    JsonArray issues;
    for (const QString& issue : plan.issues)
        issues.emplace_back(issue);
    JsonArray warnings;
    for (const QString& warning : plan.warnings)
        warnings.emplace_back(warning);
    // Keys in ascending order: the canonical form of this map.
    JsonObject map;
    map.insert(QStringLiteral("affected"), JsonValue(std::move(affected)));
    map.insert(QStringLiteral("batch_id"), plan.batchId);
    map.insert(QStringLiteral("candidate_count"), plan.candidateCount);
    map.insert(QStringLiteral("file_hash"), draft.fileHash());
    map.insert(QStringLiteral("file_name"), plan.fileName);
    map.insert(QStringLiteral("generated_ids"), JsonValue(std::move(ids)));
    map.insert(QStringLiteral("input"), draft.digest());
    map.insert(QStringLiteral("issues"), JsonValue(std::move(issues)));
    map.insert(QStringLiteral("original"), plan.baseSnapshot.fingerprint());
    map.insert(QStringLiteral("prepared_at"), plan.preparedAt);
    map.insert(QStringLiteral("removals"), JsonValue(std::move(removals)));
    map.insert(QStringLiteral("result"), plan.resultSnapshot.fingerprint());
    map.insert(QStringLiteral("rule_changes"), JsonValue(std::move(rules)));
    map.insert(QStringLiteral("schedule_changes"), JsonValue(std::move(schedules)));
    map.insert(QStringLiteral("skipped_deleted_rules"), plan.skippedDeletedRules);
    map.insert(QStringLiteral("skipped_deleted_schedules"), plan.skippedDeletedSchedules);
    map.insert(QStringLiteral("unchanged_rules"), plan.unchangedRules);
    map.insert(QStringLiteral("warnings"), JsonValue(std::move(warnings)));
    return stableDigest(JsonValue(std::move(map)));
}

// One checked rule row: the values the rule is built from.
struct RowValues {
    // The row number from the sheet, kept so that issues and warnings found during expansion can
    // still point to the row.
    int row = 0;
    QString ruleKey;
    QString title;
    QString notes;
    // Stays 0, which is not a valid weekday, until checkRow has accepted the whole row; then it is
    // 1 to 7.
    qint64 weekday = 0;
    QString validFrom;
    QString validUntil;
    QString startTime;
    QString endTime;
    qint64 endDayOffset = 0;
};

// One preparation: the plan it fills, the ids already taken and the stored rules by key. Every
// step adds its issues to the plan; the issues' order is the order of the steps.
class ImportPass {
public:
    // Rule and schedule ids go into one set, deleted rows included, so a new id can't repeat the
    // id of a stored row of either kind.
    ImportPass(PersonalScheduleImportPlan& plan, const PersonalScheduleSnapshot& snapshot, std::function<QString()> ids,
               std::optional<QString> userId)
        : plan_(plan), snapshot_(snapshot), ids_(std::move(ids)), userId_(std::move(userId))
    {
        for (const PersonalScheduleRule& rule : snapshot.rules())
            used_.insert(rule.id());
        for (const PersonalSchedule& schedule : snapshot.schedules())
            used_.insert(schedule.id());
    }

    void issue(const QString& sheet, int row, const QString& column, const QString& message)
    {
        // The text is built at once from sheet, row and column, so the plan holds finished
        // messages and not ImportIssue objects.
        if (plan_.issues.size() < kMaxIssues)
            plan_.issues.append(ImportIssue(sheet, row, column, message).text());
    }

    // A new id, recorded in the plan; one that is blank or taken is an issue.
    QString freshId()
    {
        const QString id = ids_();
        // Recorded before the check, so a rejected id is still part of the digest. The rejected id
        // is also returned, because the issue alone is enough to stop the import and callers then
        // need no failure path of their own.
        plan_.generatedIds.append(id);
        if (!trimText(id).isEmpty() && !used_.contains(id)) {
            used_.insert(id);
            return id;
        }
        issue(QStringLiteral("文件"), 1, QStringLiteral("身份"), QStringLiteral("生成的身份重复或无效，请重新预览。"));
        return id;
    }

    void cleanDraft(const std::shared_ptr<const PersonalScheduleImportDraft>& draft);
    void readMeta();
    // The row count and the owner of the stored rows; false when nothing more can be checked.
    bool checkScope();
    void indexStoredRules();
    QList<RowValues> checkRows();
    void expandRules(QList<RowValues> valid, const PersonalRemovalChoices& removalChoices);
    PersonalScheduleImportPlan finish();

    const std::optional<QString>& zone() const { return zone_; }

private:
    std::optional<RowValues> checkRow(const ImportRow& row, QSet<QString>& rowKeys);
    void countCandidates(const RowValues& values, qint64 from, qint64 until);
    // False when the engine found issues and the expansion stops.
    bool expandRule(const PersonalScheduleEngine& engine, PersonalScheduleSnapshot& working, const RowValues& values,
                    const PersonalRemovalChoices& removalChoices);
    PersonalScheduleRule ruleFor(const RowValues& values, const std::optional<PersonalScheduleRule>& stored);
    void warnAboutKeptSchedules(const PersonalScheduleRule& rule);
    void checkRemovalChoices(const PersonalRemovalChoices& removalChoices);

    // The plan and the snapshot are held by reference, so both must outlive the pass.
    PersonalScheduleImportPlan& plan_;
    const PersonalScheduleSnapshot& snapshot_;
    std::function<QString()> ids_;
    std::optional<QString> userId_;
    QSet<QString> used_;
    // Set by cleanDraft and dereferenced without a null check by later steps and by finish, so
    // cleanDraft has to run first.
    std::shared_ptr<const PersonalScheduleImportDraft> cleaned_;
    // Empty until readMeta accepts a timezone; ruleFor dereferences it, so expansion may not start
    // without it.
    std::optional<QString> zone_;
    QHash<QString, PersonalScheduleRule> storedByKey_;
};

// Every cell trimmed; rule rows carry a notes column. The reader's own issues come first.
void ImportPass::cleanDraft(const std::shared_ptr<const PersonalScheduleImportDraft>& draft)
{
    // A null draft is treated as a default-constructed one, so the later steps report what it
    // lacks as ordinary issues.
    const PersonalScheduleImportDraft source = draft ? *draft : PersonalScheduleImportDraft();
    QList<ImportRow> metaRows;
    for (const ImportRow& row : source.metaRows())
        metaRows.append(trimmed(row, false));
    QList<ImportRow> ruleRows;
    for (const ImportRow& row : source.ruleRows())
        ruleRows.append(trimmed(row, true));
    cleaned_ =
        std::make_shared<const PersonalScheduleImportDraft>(source.fileHash(), metaRows, ruleRows, source.issues());
    plan_.importDraft = cleaned_;
    plan_.fileHash = cleaned_->fileHash();
    // The digest is taken from the trimmed draft, so it describes the values that are actually
    // imported.
    plan_.normalizedDigest = cleaned_->digest();
    for (const ImportIssue& found : source.issues())
        issue(found.sheet(), found.row(), found.column(), found.message());
}

void ImportPass::readMeta()
{
    QSet<QString> metaKeys;
    for (const ImportRow& row : cleaned_->metaRows()) {
        const QString key = row.value(QStringLiteral("key"));
        const QString value = row.value(QStringLiteral("value"));
        // A repeated key is reported, but its value is still checked, and a second valid timezone
        // replaces the first. This has no effect on the result, because the issue prevents
        // expansion.
        if (metaKeys.contains(key))
            issue(kMetaSheet, row.row(), QStringLiteral("key"),
                  QStringLiteral("元信息重复：") + key + QStringLiteral("。"));
        metaKeys.insert(key);
        if (key == QLatin1String("template_type")) {
            if (value != QLatin1String("schedule"))
                issue(kMetaSheet, row.row(), QStringLiteral("value"),
                      QStringLiteral("template_type 必须为 schedule，请使用个人安排模板。"));
        } else if (key == QLatin1String("template_version")) {
            if (value != QLatin1String("1"))
                issue(kMetaSheet, row.row(), QStringLiteral("value"), QStringLiteral("只支持 template_version=1。"));
        } else if (key == QLatin1String("timezone")) {
            if (isZone(value))
                zone_ = value;
            else
                issue(kMetaSheet, row.row(), QStringLiteral("value"),
                      QStringLiteral("请填写有效的 IANA 时区，例如 Asia/Shanghai。"));
        } else {
            issue(kMetaSheet, row.row(), QStringLiteral("key"),
                  QStringLiteral("未知元信息：") + key + QStringLiteral("。"));
        }
        for (const QString& column : row.columns()) {
            if (column != QLatin1String("key") && column != QLatin1String("value"))
                issue(kMetaSheet, row.row(), column, QStringLiteral("未知字段。"));
        }
    }
    // Tests whether the key was present, not whether its value was accepted, so a row with a wrong
    // value gets the message about the value and not a second one about a missing key.
    for (const QString& key :
         {QStringLiteral("template_type"), QStringLiteral("template_version"), QStringLiteral("timezone")}) {
        if (!metaKeys.contains(key))
            issue(kMetaSheet, 1, QStringLiteral("key"), QStringLiteral("缺少 ") + key + QStringLiteral("。"));
    }
}

bool ImportPass::checkScope()
{
    const QList<ImportRow>& ruleRows = cleaned_->ruleRows();
    // An empty sheet adds an issue but does not end the check, so ownership is still verified.
    if (ruleRows.isEmpty())
        issue(kRuleSheet, 2, QStringLiteral("rule_key"), QStringLiteral("没有可导入的周期规则。"));
    if (ruleRows.size() > kMaxRows) {
        issue(kRuleSheet, 1, QStringLiteral("行数"), QStringLiteral("超过 2,000 条数据行，请拆分文件。"));
        return false;
    }
    // A single stored row with another owner, even a deleted one, stops the preparation. An absent
    // user id matches only rows that also have none.
    bool foreign = false;
    for (const PersonalScheduleRule& rule : snapshot_.rules())
        foreign = foreign || rule.meta().userId() != userId_;
    for (const PersonalSchedule& schedule : snapshot_.schedules())
        foreign = foreign || schedule.meta().userId() != userId_;
    if (foreign) {
        issue(kRuleSheet, 1, QStringLiteral("归属"), QStringLiteral("个人安排不属于当前数据空间，请重新打开。"));
        return false;
    }
    return true;
}

// Deleted rules are indexed as well, so that a row with their key is recognised and skipped
// instead of creating the rule anew. This has to run before checkRows, which looks up stored rules
// while counting. On a duplicate key the later rule wins, but the issue keeps that entry from
// being used for expansion.
void ImportPass::indexStoredRules()
{
    for (const PersonalScheduleRule& rule : snapshot_.rules()) {
        if (storedByKey_.contains(rule.ruleKey()))
            issue(kRuleSheet, 1, QStringLiteral("rule_key"), QStringLiteral("现有个人规则编号重复，请检查本机数据。"));
        storedByKey_.insert(rule.ruleKey(), rule);
    }
}

// The rows without issues, with the candidates each live, enabled rule would generate counted.
QList<RowValues> ImportPass::checkRows()
{
    QList<RowValues> valid;
    QSet<QString> rowKeys;
    for (const ImportRow& row : cleaned_->ruleRows()) {
        if (std::optional<RowValues> values = checkRow(row, rowKeys))
            valid.append(*values);
    }
    // Checked after the loop because candidateCount is a running total over the rows. Rows that
    // failed their checks add nothing to it.
    if (plan_.candidateCount > kMaxCandidates)
        issue(kRuleSheet, 1, QStringLiteral("生成"),
              QStringLiteral("本次导入超过 10,000 个候选安排，请缩小日期范围或拆分文件。"));
    return valid;
}

// Collects all problems of a row instead of stopping at the first, so the user can correct them
// together. Values are returned only if none was found, and rowKeys carries the keys of the
// earlier rows from call to call.
std::optional<RowValues> ImportPass::checkRow(const ImportRow& row, QSet<QString>& rowKeys)
{
    const int line = row.row();
    // Kept apart from the plan's issue list, which may already hold issues of other rows or be
    // full. A bad row is thus rejected even when its message was dropped.
    bool bad = false;
    const auto rowIssue = [&](const QString& column, const QString& message) {
        bad = true;
        issue(kRuleSheet, line, column, message);
    };
    for (const QString& column : row.columns()) {
        if (!ruleColumns().contains(column))
            rowIssue(column, QStringLiteral("未知字段，请使用模板列名。"));
    }
    RowValues values;
    values.row = line;
    values.ruleKey = row.value(QStringLiteral("rule_key"));
    values.title = row.value(QStringLiteral("title"));
    values.notes = row.value(QStringLiteral("notes"));
    values.validFrom = row.value(QStringLiteral("valid_from"));
    values.validUntil = row.value(QStringLiteral("valid_until"));
    values.startTime = row.value(QStringLiteral("start_time"));
    values.endTime = row.value(QStringLiteral("end_time"));
    // QString sizes count UTF-16 units, so a character outside the basic plane, such as many
    // emoji, uses two of the 120.
    if (values.ruleKey.isEmpty() || values.ruleKey.size() > 120)
        rowIssue(QStringLiteral("rule_key"), QStringLiteral("规则编号需为 1–120 字。"));
    if (rowKeys.contains(values.ruleKey))
        rowIssue(QStringLiteral("rule_key"), QStringLiteral("当前个人数据空间内的规则编号重复。"));
    // Inserted even if the row is bad, so a later row with the same key is still reported as a
    // duplicate.
    rowKeys.insert(values.ruleKey);
    if (values.title.isEmpty() || values.title.size() > 120)
        rowIssue(QStringLiteral("title"), QStringLiteral("安排名称需为 1–120 字。"));
    if (values.notes.size() > 2000)
        rowIssue(QStringLiteral("notes"), QStringLiteral("备注最多 2,000 字。"));
    const std::optional<qint64> weekday = integer(row.value(QStringLiteral("weekday")));
    if (!weekday || *weekday < 1 || *weekday > 7)
        rowIssue(QStringLiteral("weekday"), QStringLiteral("星期必须为 1–7 的整数。"));
    const std::optional<qint64> offset = integer(row.value(QStringLiteral("end_day_offset")));
    if (!offset || (*offset != 0 && *offset != 1))
        rowIssue(QStringLiteral("end_day_offset"), QStringLiteral("请填整数 0（当天）或 1（次日）。"));
    const std::optional<qint64> from = AcademicValidation::parseDate(values.validFrom);
    const std::optional<qint64> until = AcademicValidation::parseDate(values.validUntil);
    if (!from)
        rowIssue(QStringLiteral("valid_from"), QStringLiteral("开始日期须为有效的 YYYY-MM-DD 文本。"));
    if (!until)
        rowIssue(QStringLiteral("valid_until"), QStringLiteral("结束日期须为有效的 YYYY-MM-DD 文本。"));
    if (from && until) {
        const QDate fromDate = QDate::fromString(values.validFrom, QStringLiteral("yyyy-MM-dd"));
        const QDate untilDate = QDate::fromString(values.validUntil, QStringLiteral("yyyy-MM-dd"));
        // The end may fall on the tenth anniversary but not after it: a rule from 2026-09-14 may
        // run until 2036-09-14, and 2036-09-15 is refused. QDate moves 29 February to the 28th
        // when the target year is not a leap year.
        if (*until < *from)
            rowIssue(QStringLiteral("valid_until"), QStringLiteral("结束日期不能早于开始日期。"));
        else if (untilDate > fromDate.addYears(10))
            rowIssue(QStringLiteral("valid_until"), QStringLiteral("每条周期规则的日期范围最多 10 年。"));
    }
    const std::optional<int> start = AcademicValidation::minutes(values.startTime);
    const std::optional<int> end = AcademicValidation::minutes(values.endTime);
    if (!start)
        rowIssue(QStringLiteral("start_time"), QStringLiteral("开始时间须为 HH:mm 文本，使用 24 小时制。"));
    if (!end)
        rowIssue(QStringLiteral("end_time"), QStringLiteral("结束时间须为 HH:mm 文本，使用 24 小时制。"));
    // With offset 0 the end must be later than the start, so 22:00 to 06:00 is refused. With
    // offset 1 the same times pass, since the end lies on the next day and the two are not
    // compared.
    if (start && end && offset && *offset == 0 && *end <= *start)
        rowIssue(QStringLiteral("end_time"), QStringLiteral("同日结束须晚于开始；跨夜请将 end_day_offset 设为 1。"));
    if (bad)
        return std::nullopt;
    // Both optionals are known to hold values here, because a missing one would have set bad and
    // returned above.
    values.weekday = *weekday;
    values.endDayOffset = *offset;
    countCandidates(values, *from, *until);
    return values;
}

// A deleted or disabled stored rule generates nothing.
void ImportPass::countCandidates(const RowValues& values, qint64 from, qint64 until)
{
    const auto stored = storedByKey_.constFind(values.ruleKey);
    if (stored != storedByKey_.constEnd() && (!stored->meta().isLive() || !stored->enabled()))
        return;
    const qint64 firstDay = from / kDayMs;
    const qint64 lastDay = until / kDayMs;
    // Moves forward to the first matching weekday on or after the start, by 0 to 6 days; adding 7
    // keeps the remainder from being negative. For day 0, a Thursday (4), and weekday 1, the step
    // is (1 - 4 + 7) % 7 = 4, which gives day 4, a Monday.
    const qint64 first = firstDay + (values.weekday - weekdayOf(firstDay) + 7) % 7;
    // Both ends of the range count. With first = 4 and lastDay = 20 the result is 16 / 7 + 1 = 3,
    // for days 4, 11 and 18. A range too short to contain the weekday gives 0.
    const qint64 count = first > lastDay ? 0 : (lastDay - first) / 7 + 1;
    if (count > kMaxPerRule)
        issue(kRuleSheet, values.row, QStringLiteral("valid_until"),
              QStringLiteral("每条周期规则最多生成 1,000 次安排。"));
    plan_.candidateCount += count;
}

// Rules in key order, each expanded over what the ones before it left.
void ImportPass::expandRules(QList<RowValues> valid, const PersonalRemovalChoices& removalChoices)
{
    // Keys are unique here, since duplicates would have prevented expansion, so the order is fully
    // determined. Ids are therefore drawn in the same sequence however the rows are arranged in
    // the sheet. The comparison is textual: "r10" comes before "r2".
    std::sort(valid.begin(), valid.end(), [](const RowValues& a, const RowValues& b) { return a.ruleKey < b.ruleKey; });
    const qint64 preparedAt = plan_.preparedAt;
    // The engine gets the plan's fixed time and the pass's own id source, so its records share one
    // timestamp and its ids are checked against the same set as the batch and rule ids.
    const PersonalScheduleEngine engine([preparedAt] { return preparedAt; }, [this] { return freshId(); }, userId_);
    // A separate copy takes the changes, while snapshot_ stays as stored for the warnings and for
    // the fallback in finish.
    PersonalScheduleSnapshot working = snapshot_;
    for (const RowValues& values : valid) {
        if (!expandRule(engine, working, values, removalChoices))
            break;
    }
    if (!plan_.issues.isEmpty())
        return;
    // Possible only after the loop, because a choice may belong to any of the rules and
    // pendingRemovals is complete only now.
    checkRemovalChoices(removalChoices);
    // Counts schedules that are new in this import and whose start is not later than the
    // preparation time; changes to existing schedules are left out.
    const qint64 startedNew = std::count_if(
        plan_.scheduleChanges.begin(), plan_.scheduleChanges.end(),
        [&](const PersonalScheduleChange& change) { return !change.before && change.after.start() <= preparedAt; });
    if (startedNew > 0)
        plan_.warnings.append(QStringLiteral("新规则包含 ") + QString::number(startedNew) +
                              QStringLiteral(" 条已开始日期的安排，请核对后再确认导入。"));
    // Also assigned when checkRemovalChoices has just added an issue; finish then puts the
    // original snapshot back.
    plan_.resultSnapshot = working;
}

bool ImportPass::expandRule(const PersonalScheduleEngine& engine, PersonalScheduleSnapshot& working,
                            const RowValues& values, const PersonalRemovalChoices& removalChoices)
{
    const auto found = storedByKey_.constFind(values.ruleKey);
    const std::optional<PersonalScheduleRule> stored =
        found != storedByKey_.constEnd() ? std::optional(*found) : std::nullopt;
    if (stored && !stored->meta().isLive()) {
        ++plan_.skippedDeletedRules;
        plan_.warnings.append(QStringLiteral("第 ") + QString::number(values.row) + QStringLiteral(" 行「") +
                              values.ruleKey + QStringLiteral("」已删除，本次跳过，不恢复规则或安排。"));
        // Skipping is not a failure, so true lets the loop go on with the next rule.
        return true;
    }
    const PersonalScheduleRule rule = ruleFor(values, stored);
    if (!rule.enabled())
        plan_.warnings.append(QStringLiteral("「") + rule.title() +
                              QStringLiteral("」维持停用；导入不会自动启用规则。"));
    warnAboutKeptSchedules(rule);

    // Works on the working snapshot and not the stored one, so the engine sees the schedules that
    // earlier rules of this import added or changed.
    const PersonalSchedulePlan rulePlan = engine.prepare(working, rule, removalChoices);
    for (const QString& text : rulePlan.issues())
        issue(kRuleSheet, values.row, QStringLiteral("时间/生成"), text);
    // Looks at the plan's issues and not just the engine's, because a rejected id from freshId,
    // drawn here or in ruleFor, is reported only in the plan.
    if (!plan_.issues.isEmpty())
        return false;
    plan_.pendingRemovals.append(rulePlan.pendingRemovals());
    plan_.scheduleChanges.append(rulePlan.changes());
    QList<PersonalScheduleRule> rules = working.rules();
    // A stored rule is replaced at its position and a new one is appended, so the existing order
    // of rules is kept.
    const auto same =
        std::find_if(rules.begin(), rules.end(), [&](const PersonalScheduleRule& r) { return r.id() == rule.id(); });
    if (same != rules.end())
        *same = rule;
    else
        rules.append(rule);
    // The engine's schedules become the complete list for the next rule, not an addition to the
    // old one.
    working = PersonalScheduleSnapshot(rules, rulePlan.schedules());
    return true;
}

// The stored rule when the row changes nothing, else the new or revised rule (recorded as a
// change); a stored rule keeps its enabled state.
PersonalScheduleRule ImportPass::ruleFor(const RowValues& values, const std::optional<PersonalScheduleRule>& stored)
{
    const QString& zone = *zone_;
    const qint64 preparedAt = plan_.preparedAt;
    const bool enabled = !stored || stored->enabled();
    // Compares each value a row can set, and the zone of the file, since a new timezone alone also
    // makes a revision. The batch id is not compared: an unchanged rule is returned as stored,
    // with the batch it already had.
    const bool unchanged = stored && stored->ruleKey() == values.ruleKey && stored->title() == values.title &&
                           stored->notes() == values.notes && stored->weekday() == values.weekday &&
                           stored->validFrom() == values.validFrom && stored->validUntil() == values.validUntil &&
                           stored->startTime() == values.startTime && stored->endTime() == values.endTime &&
                           stored->endDayOffset() == values.endDayOffset && stored->timezone() == zone;
    if (unchanged) {
        ++plan_.unchangedRules;
        return *stored;
    }
    // An id is drawn only for a new rule, as the other branch is not evaluated; revisions leave
    // the generator untouched.
    const RecordMeta meta =
        stored ? stored->meta().revised(preparedAt) : RecordMeta(freshId(), preparedAt, preparedAt, 1, userId_);
    PersonalScheduleRule rule(meta, values.ruleKey, values.title, values.notes, values.validFrom, values.validUntil,
                              values.startTime, values.endTime, zone, values.weekday, values.endDayOffset, enabled,
                              plan_.batchId);
    plan_.ruleChanges.append({stored, rule});
    return rule;
}

// What the import leaves as it is among the rule's stored occurrences.
void ImportPass::warnAboutKeptSchedules(const PersonalScheduleRule& rule)
{
    qint64 deleted = 0;
    qint64 started = 0;
    qint64 edited = 0;
    for (const PersonalSchedule& schedule : snapshot_.schedules()) {
        if (schedule.ruleId() != rule.id())
            continue;
        if (!schedule.meta().isLive()) {
            ++deleted;
            continue;
        }
        // The two counts are independent: an occurrence that has started and was also edited
        // appears in both warnings. Deleted ones have already been passed over.
        if (schedule.start() <= plan_.preparedAt)
            ++started;
        if (!schedule.overridePatch().isEmpty())
            ++edited;
    }
    plan_.skippedDeletedSchedules += deleted;
    const QString title = QStringLiteral("「") + rule.title() + QStringLiteral("」保留 ");
    if (deleted > 0)
        plan_.warnings.append(title + QString::number(deleted) + QStringLiteral(" 条已删除安排，导入不会重新创建。"));
    if (started > 0)
        plan_.warnings.append(title + QString::number(started) + QStringLiteral(" 条已开始的历史安排。"));
    if (edited > 0)
        plan_.warnings.append(title + QString::number(edited) + QStringLiteral(" 条安排的单次修改或取消状态。"));
}

// Every choice must still name an occurrence that leaves its rule's range.
void ImportPass::checkRemovalChoices(const PersonalRemovalChoices& removalChoices)
{
    QSet<QString> pending;
    for (const PersonalSchedule& schedule : plan_.pendingRemovals)
        pending.insert(schedule.id());
    for (auto it = removalChoices.constBegin(); it != removalChoices.constEnd(); ++it) {
        if (!pending.contains(it.key())) {
            issue(QStringLiteral("预览"), 1, QStringLiteral("移出范围处理"),
                  QStringLiteral("移出范围的安排已经变化，请重新预览并选择。"));
            // One stale choice makes the whole preview outdated, so a single message is enough.
            break;
        }
    }
}

// A plan with issues changes nothing; either way it gets its summary and decision digest.
PersonalScheduleImportPlan ImportPass::finish()
{
    // Clearing comes before the summary and the digest, so both describe a plan without changes.
    // Warnings, counters and generated ids are kept.
    if (!plan_.issues.isEmpty()) {
        plan_.resultSnapshot = snapshot_;
        plan_.ruleChanges.clear();
        plan_.scheduleChanges.clear();
        plan_.pendingRemovals.clear();
    }
    plan_.summaryText = plan_.computeSummary();
    plan_.decisionDigestText = decisionDigest(plan_, *cleaned_);
    return plan_;
}

} // namespace

PersonalScheduleImportPlan
PersonalScheduleImportPlanner::prepare(const PersonalScheduleSnapshot& snapshot,
                                       const std::shared_ptr<const PersonalScheduleImportDraft>& draft,
                                       const QString& fileName, const PersonalRemovalChoices& removalChoices)
{
    PersonalScheduleImportPlan plan;
    plan.baseSnapshot = snapshot;
    plan.resultSnapshot = snapshot;
    plan.fileName = fileName;
    plan.removalChoices = removalChoices;
    // The clock is read once, so all parts of the plan share the same time.
    plan.preparedAt = clock_();

    ImportPass pass(plan, snapshot, idGenerator_, userId_);
    pass.cleanDraft(draft);
    // The batch id is drawn before any rule or schedule id, which makes it the first generated id,
    // and after cleanDraft, so the reader's issues stay at the front.
    plan.batchId = pass.freshId();
    pass.readMeta();
    if (!pass.checkScope())
        return pass.finish();
    pass.indexStoredRules();
    QList<RowValues> valid = pass.checkRows();
    // Expansion needs rows, meta data and stored rules that are all free of issues; the zone test
    // protects the dereference in ruleFor.
    if (plan.issues.isEmpty() && pass.zone())
        pass.expandRules(std::move(valid), removalChoices);
    return pass.finish();
}

PersonalScheduleImportServiceFactory PersonalScheduleImportPlanner::factory()
{
    // The lambda captures nothing, so the factory can be copied and kept freely; each call builds
    // a new planner that owns its callbacks.
    return [](std::function<qint64()> clock, std::function<QString()> ids,
              std::optional<QString> userId) -> std::unique_ptr<PersonalScheduleImportService> {
        return std::make_unique<PersonalScheduleImportPlanner>(std::move(clock), std::move(ids), std::move(userId));
    };
}

} // namespace velorin
