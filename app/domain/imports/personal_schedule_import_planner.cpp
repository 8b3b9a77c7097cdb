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
constexpr qsizetype kMaxIssues = 100;
constexpr qsizetype kMaxRows = 2000;
constexpr qint64 kMaxPerRule = 1000;
constexpr qint64 kMaxCandidates = 10000;
constexpr qint64 kDayMs = 86'400'000;

const QStringList& ruleColumns()
{
    static const QStringList columns{
        QStringLiteral("rule_key"),   QStringLiteral("title"),      QStringLiteral("weekday"),
        QStringLiteral("valid_from"), QStringLiteral("valid_until"), QStringLiteral("start_time"),
        QStringLiteral("end_time"),   QStringLiteral("end_day_offset"), QStringLiteral("notes")};
    return columns;
}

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

std::optional<qint64> integer(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Monday 1 … Sunday 7 of a day number (days since 1970-01-01, a Thursday).
qint64 weekdayOf(qint64 day) { return ((day % 7 + 7 + 3) % 7) + 1; }

bool isZone(const QString& name)
{
    static const QStringList zones = AcademicValidation::timezones();
    return std::binary_search(zones.begin(), zones.end(), name);
}

QString choiceName(PersonalRemovalChoice choice)
{
    return choice == PersonalRemovalChoice::keep ? QStringLiteral("keep") : QStringLiteral("cancel");
}

JsonValue rowJson(const RowMap& row) { return JsonValue(jsonFromRowMap(row)); }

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
    int row = 0;
    QString ruleKey;
    QString title;
    QString notes;
    qint64 weekday = 0;
    QString validFrom;
    QString validUntil;
    QString startTime;
    QString endTime;
    qint64 endDayOffset = 0;
};

} // namespace

PersonalScheduleImportPlan PersonalScheduleImportPlanner::prepare(
    const PersonalScheduleSnapshot& snapshot, const std::shared_ptr<const PersonalScheduleImportDraft>& draft,
    const QString& fileName, const PersonalRemovalChoices& removalChoices)
{
    PersonalScheduleImportPlan plan;
    plan.baseSnapshot = snapshot;
    plan.resultSnapshot = snapshot;
    plan.fileName = fileName;
    plan.removalChoices = removalChoices;
    plan.preparedAt = clock_();
    const qint64 preparedAt = plan.preparedAt;

    const PersonalScheduleImportDraft source = draft ? *draft : PersonalScheduleImportDraft();
    QList<ImportRow> metaRows;
    for (const ImportRow& row : source.metaRows())
        metaRows.append(trimmed(row, false));
    QList<ImportRow> ruleRows;
    for (const ImportRow& row : source.ruleRows())
        ruleRows.append(trimmed(row, true));
    const auto cleaned = std::make_shared<const PersonalScheduleImportDraft>(source.fileHash(), metaRows, ruleRows,
                                                                             source.issues());
    plan.importDraft = cleaned;
    plan.fileHash = cleaned->fileHash();
    plan.normalizedDigest = cleaned->digest();

    const auto issue = [&](const QString& sheet, int row, const QString& column, const QString& message) {
        if (plan.issues.size() < kMaxIssues)
            plan.issues.append(ImportIssue(sheet, row, column, message).text());
    };
    for (const ImportIssue& found : source.issues())
        issue(found.sheet(), found.row(), found.column(), found.message());

    QSet<QString> used;
    for (const PersonalScheduleRule& rule : snapshot.rules())
        used.insert(rule.id());
    for (const PersonalSchedule& schedule : snapshot.schedules())
        used.insert(schedule.id());
    const auto freshId = [&]() -> QString {
        const QString id = idGenerator_();
        plan.generatedIds.append(id);
        if (!trimText(id).isEmpty() && !used.contains(id)) {
            used.insert(id);
            return id;
        }
        issue(QStringLiteral("文件"), 1, QStringLiteral("身份"), QStringLiteral("生成的身份重复或无效，请重新预览。"));
        return id;
    };
    plan.batchId = freshId();

    std::optional<QString> zone;
    QSet<QString> metaKeys;
    for (const ImportRow& row : metaRows) {
        const QString key = row.value(QStringLiteral("key"));
        const QString value = row.value(QStringLiteral("value"));
        if (metaKeys.contains(key))
            issue(kMetaSheet, row.row(), QStringLiteral("key"), QStringLiteral("元信息重复：") + key + QStringLiteral("。"));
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
                zone = value;
            else
                issue(kMetaSheet, row.row(), QStringLiteral("value"),
                      QStringLiteral("请填写有效的 IANA 时区，例如 Asia/Shanghai。"));
        } else {
            issue(kMetaSheet, row.row(), QStringLiteral("key"), QStringLiteral("未知元信息：") + key + QStringLiteral("。"));
        }
        for (const QString& column : row.columns()) {
            if (column != QLatin1String("key") && column != QLatin1String("value"))
                issue(kMetaSheet, row.row(), column, QStringLiteral("未知字段。"));
        }
    }
    for (const QString& key : {QStringLiteral("template_type"), QStringLiteral("template_version"),
                              QStringLiteral("timezone")}) {
        if (!metaKeys.contains(key))
            issue(kMetaSheet, 1, QStringLiteral("key"), QStringLiteral("缺少 ") + key + QStringLiteral("。"));
    }

    const auto finish = [&]() -> PersonalScheduleImportPlan {
        if (!plan.issues.isEmpty()) {
            plan.resultSnapshot = snapshot;
            plan.ruleChanges.clear();
            plan.scheduleChanges.clear();
            plan.pendingRemovals.clear();
        }
        plan.summaryText = plan.computeSummary();
        plan.decisionDigestText = decisionDigest(plan, *cleaned);
        return plan;
    };

    if (ruleRows.isEmpty())
        issue(kRuleSheet, 2, QStringLiteral("rule_key"), QStringLiteral("没有可导入的周期规则。"));
    if (ruleRows.size() > kMaxRows) {
        issue(kRuleSheet, 1, QStringLiteral("行数"), QStringLiteral("超过 2,000 条数据行，请拆分文件。"));
        return finish();
    }
    bool foreign = false;
    for (const PersonalScheduleRule& rule : snapshot.rules())
        foreign = foreign || rule.meta().userId() != userId_;
    for (const PersonalSchedule& schedule : snapshot.schedules())
        foreign = foreign || schedule.meta().userId() != userId_;
    if (foreign) {
        issue(kRuleSheet, 1, QStringLiteral("归属"), QStringLiteral("个人安排不属于当前数据空间，请重新打开。"));
        return finish();
    }

    QHash<QString, PersonalScheduleRule> storedByKey;
    for (const PersonalScheduleRule& rule : snapshot.rules()) {
        if (storedByKey.contains(rule.ruleKey()))
            issue(kRuleSheet, 1, QStringLiteral("rule_key"), QStringLiteral("现有个人规则编号重复，请检查本机数据。"));
        storedByKey.insert(rule.ruleKey(), rule);
    }

    QList<RowValues> valid;
    QSet<QString> rowKeys;
    for (const ImportRow& row : ruleRows) {
        const int line = row.row();
        const qsizetype before = plan.issues.size();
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
        if (values.ruleKey.isEmpty() || values.ruleKey.size() > 120)
            rowIssue(QStringLiteral("rule_key"), QStringLiteral("规则编号需为 1–120 字。"));
        if (rowKeys.contains(values.ruleKey))
            rowIssue(QStringLiteral("rule_key"), QStringLiteral("当前个人数据空间内的规则编号重复。"));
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
        if (start && end && offset && *offset == 0 && *end <= *start)
            rowIssue(QStringLiteral("end_time"), QStringLiteral("同日结束须晚于开始；跨夜请将 end_day_offset 设为 1。"));
        Q_UNUSED(before);
        if (bad)
            continue;
        values.weekday = *weekday;
        values.endDayOffset = *offset;
        valid.append(values);

        const auto stored = storedByKey.constFind(values.ruleKey);
        if (stored != storedByKey.constEnd() && (!stored->meta().isLive() || !stored->enabled()))
            continue;
        const qint64 firstDay = *from / kDayMs;
        const qint64 lastDay = *until / kDayMs;
        const qint64 first = firstDay + (values.weekday - weekdayOf(firstDay) + 7) % 7;
        const qint64 count = first > lastDay ? 0 : (lastDay - first) / 7 + 1;
        if (count > kMaxPerRule)
            issue(kRuleSheet, line, QStringLiteral("valid_until"), QStringLiteral("每条周期规则最多生成 1,000 次安排。"));
        plan.candidateCount += count;
    }
    if (plan.candidateCount > kMaxCandidates)
        issue(kRuleSheet, 1, QStringLiteral("生成"),
              QStringLiteral("本次导入超过 10,000 个候选安排，请缩小日期范围或拆分文件。"));

    if (plan.issues.isEmpty() && zone) {
        std::sort(valid.begin(), valid.end(),
                  [](const RowValues& a, const RowValues& b) { return a.ruleKey < b.ruleKey; });
        const PersonalScheduleEngine engine([preparedAt] { return preparedAt; }, freshId, userId_);
        PersonalScheduleSnapshot working = snapshot;
        for (const RowValues& values : valid) {
            const auto found = storedByKey.constFind(values.ruleKey);
            const std::optional<PersonalScheduleRule> stored =
                found != storedByKey.constEnd() ? std::optional(*found) : std::nullopt;
            if (stored && !stored->meta().isLive()) {
                ++plan.skippedDeletedRules;
                plan.warnings.append(QStringLiteral("第 ") + QString::number(values.row) + QStringLiteral(" 行「")
                                     + values.ruleKey + QStringLiteral("」已删除，本次跳过，不恢复规则或安排。"));
                continue;
            }
            const bool enabled = !stored || stored->enabled();
            PersonalScheduleRule rule = stored ? *stored
                                               : PersonalScheduleRule(RecordMeta(QString(), 0, 0, 1, userId_), {}, {},
                                                                      {}, {}, {}, {}, {}, {}, 1, 0, true);
            const bool unchanged = stored && stored->ruleKey() == values.ruleKey && stored->title() == values.title
                                   && stored->notes() == values.notes && stored->weekday() == values.weekday
                                   && stored->validFrom() == values.validFrom
                                   && stored->validUntil() == values.validUntil
                                   && stored->startTime() == values.startTime && stored->endTime() == values.endTime
                                   && stored->endDayOffset() == values.endDayOffset && stored->timezone() == *zone;
            if (unchanged) {
                ++plan.unchangedRules;
            } else {
                const RecordMeta meta = stored ? stored->meta().revised(preparedAt)
                                               : RecordMeta(freshId(), preparedAt, preparedAt, 1, userId_);
                rule = PersonalScheduleRule(meta, values.ruleKey, values.title, values.notes, values.validFrom,
                                            values.validUntil, values.startTime, values.endTime, *zone, values.weekday,
                                            values.endDayOffset, enabled, plan.batchId);
                plan.ruleChanges.append({stored, rule});
            }
            if (!rule.enabled())
                plan.warnings.append(QStringLiteral("「") + rule.title()
                                     + QStringLiteral("」维持停用；导入不会自动启用规则。"));
            qint64 deleted = 0;
            qint64 started = 0;
            qint64 edited = 0;
            for (const PersonalSchedule& schedule : snapshot.schedules()) {
                if (schedule.ruleId() != rule.id())
                    continue;
                if (!schedule.meta().isLive()) {
                    ++deleted;
                    continue;
                }
                if (schedule.start() <= preparedAt)
                    ++started;
                if (!schedule.overridePatch().isEmpty())
                    ++edited;
            }
            plan.skippedDeletedSchedules += deleted;
            const QString title = QStringLiteral("「") + rule.title() + QStringLiteral("」保留 ");
            if (deleted > 0)
                plan.warnings.append(title + QString::number(deleted) + QStringLiteral(" 条已删除安排，导入不会重新创建。"));
            if (started > 0)
                plan.warnings.append(title + QString::number(started) + QStringLiteral(" 条已开始的历史安排。"));
            if (edited > 0)
                plan.warnings.append(title + QString::number(edited) + QStringLiteral(" 条安排的单次修改或取消状态。"));

            const PersonalSchedulePlan rulePlan = engine.prepare(working, rule, removalChoices);
            for (const QString& text : rulePlan.issues())
                issue(kRuleSheet, values.row, QStringLiteral("时间/生成"), text);
            if (!plan.issues.isEmpty())
                break;
            plan.pendingRemovals.append(rulePlan.pendingRemovals());
            plan.scheduleChanges.append(rulePlan.changes());
            QList<PersonalScheduleRule> rules = working.rules();
            const auto same = std::find_if(rules.begin(), rules.end(),
                                           [&](const PersonalScheduleRule& r) { return r.id() == rule.id(); });
            if (same != rules.end())
                *same = rule;
            else
                rules.append(rule);
            working = PersonalScheduleSnapshot(rules, rulePlan.schedules());
        }
        if (plan.issues.isEmpty()) {
            QSet<QString> pending;
            for (const PersonalSchedule& schedule : plan.pendingRemovals)
                pending.insert(schedule.id());
            for (auto it = removalChoices.constBegin(); it != removalChoices.constEnd(); ++it) {
                if (!pending.contains(it.key())) {
                    issue(QStringLiteral("预览"), 1, QStringLiteral("移出范围处理"),
                          QStringLiteral("移出范围的安排已经变化，请重新预览并选择。"));
                    break;
                }
            }
            const qint64 startedNew = std::count_if(
                plan.scheduleChanges.begin(), plan.scheduleChanges.end(),
                [&](const PersonalScheduleChange& change) { return !change.before && change.after.start() <= preparedAt; });
            if (startedNew > 0)
                plan.warnings.append(QStringLiteral("新规则包含 ") + QString::number(startedNew)
                                     + QStringLiteral(" 条已开始日期的安排，请核对后再确认导入。"));
            plan.resultSnapshot = working;
        }
    }
    return finish();
}

PersonalScheduleImportServiceFactory PersonalScheduleImportPlanner::factory()
{
    return [](std::function<qint64()> clock, std::function<QString()> ids,
              std::optional<QString> userId) -> std::unique_ptr<PersonalScheduleImportService> {
        return std::make_unique<PersonalScheduleImportPlanner>(std::move(clock), std::move(ids), std::move(userId));
    };
}

} // namespace velorin
