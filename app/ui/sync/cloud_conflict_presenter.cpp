/*
 * Turns rows of the cloud sync tables into titled lists of label and text pairs that a person can
 * read. The constructor indexes the rows by table and id. records() then passes rows to present(),
 * which formats cells with value() and follows references with name() and zoneOf(). Those walks
 * share the one index, in which an optional reference set supplies records that the presented set
 * lacks. A reference that cannot be resolved becomes a fixed phrase and not a raw id.
 */
#include "ui/sync/cloud_conflict_presenter.h"

#include "models/academic/calendar_exception.h"
#include "models/academic/exam.h"
#include "models/academic/review_item.h"
#include "models/academic/session_type.h"
#include "models/sync/cloud_sync_tables.h"
#include "models/sync/sync_table_definitions.h"
#include "models/tasks/assignment_template.h"
#include "models/tasks/velo_task.h"
#include "platform/device_zone.h"
#include "platform/json_value.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace velorin {

namespace {

// One map serves all tables, so a column name has the same label wherever it occurs. It also
// decides what is shown: present() skips a column without an entry, and a changed field without
// one is listed as 其他内容.
const QHash<QString, QString>& labels()
{
    static const QHash<QString, QString> map = {
        {"name", "名称"}, {"title", "标题"}, {"base_title", "标题"}, {"notes", "备注"}, {"base_notes", "备注"},
        {"body_markdown", "主页正文"}, {"semester_id", "所属学期"}, {"course_id", "所属课程"},
        {"session_id", "所属课次"}, {"content_id", "知识点"}, {"task_id", "关联任务"},
        {"review_item_id", "关联复习项"}, {"rule_id", "来源规则"}, {"template_id", "来源模板"},
        {"start_date", "开始日期"}, {"end_date", "结束日期"}, {"week1_monday", "第一周周一"},
        {"week_count", "教学周数"}, {"timezone", "时区"}, {"period_number", "节次"}, {"start_time", "开始时间"},
        {"end_time", "结束时间"}, {"code", "课程代码"}, {"teacher", "教师"}, {"color", "课程颜色"},
        {"rule_key", "规则编号"}, {"weekday", "星期"}, {"start_period", "开始节次"}, {"end_period", "结束节次"},
        {"session_type", "上课类型"}, {"type", "上课类型"}, {"base_type", "上课类型"}, {"location", "地点"},
        {"base_location", "地点"}, {"enabled", "规则状态"}, {"actual_date", "生效日期"}, {"effect", "调整方式"},
        {"source_date", "原上课日期"}, {"teaching_week_override", "指定教学周"}, {"label", "说明"},
        {"origin_date", "来源日期"}, {"source_week", "来源周次"}, {"lesson_index", "课次序号"},
        {"start_at", "开始时间"}, {"end_at", "结束时间"}, {"base_start_at", "开始时间"},
        {"base_end_at", "结束时间"}, {"status", "状态"}, {"base_status", "状态"}, {"position", "排序位置"},
        {"last_reviewed_at", "上次复习时间"}, {"next_review_date", "下次复习日期"},
        {"title_pattern", "标题模板"}, {"notes_pattern", "备注模板"}, {"due_week_offset", "截止周偏移"},
        {"due_weekday", "截止星期"}, {"due_time", "截止时间"}, {"due_period", "截止节次"},
        {"period_edge", "节次边界"}, {"calendar_policy", "截止日期规则"}, {"category", "任务分类"},
        {"due_at", "截止时间"}, {"completed_at", "完成时间"}, {"visible_from", "可见窗口开始"},
        {"visible_until", "可见窗口结束"}, {"exam_type", "考试类型"}, {"valid_from", "生效开始日期"},
        {"valid_until", "生效结束日期"}, {"end_day_offset", "跨日方式"},
    };
    return map;
}

// The label of the member of one enum that is stored as `text`; none when no member is.
template <typename Enum, std::size_t N, typename Stored>
std::optional<QString> memberLabel(const std::array<Enum, N>& members, Stored stored, const QString& text)
{
    // Each member is converted to its stored text and compared, so an unknown text is simply not
    // found and needs no parser that could fail.
    for (Enum member : members)
        if (stored(member) == text)
            return label(member);
    return std::nullopt;
}

// The word of a stored value in the enum of its column (none when that enum lacks the value), so
// that a value two enums share shows the word of the right one.
std::optional<QString> enumWord(const QString& table, const QString& key, const QString& text)
{
    // Generic lambdas let memberLabel() take either conversion for any of the enums, with the
    // right overload picked by the member's type.
    const auto byName = [](auto member) { return name(member); };
    const auto byStoredText = [](auto member) { return storedText(member); };
    if (key == QLatin1String("category"))
        return memberLabel(kTaskCategories, byName, text);
    if (key == QLatin1String("status") || key == QLatin1String("base_status")) {
        if (table == QLatin1String("tasks"))
            return memberLabel(kTaskStatuses, byName, text);
        if (table == QLatin1String("review_items"))
            return memberLabel(kReviewStatuses, byStoredText, text);
        // Sessions and personal events keep their state as text, without an enum.
        if (table == QLatin1String("course_sessions") || table == QLatin1String("schedules")) {
            if (text == QLatin1String("active"))
                return QStringLiteral("有效");
            if (text == QLatin1String("cancelled"))
                return QStringLiteral("已取消");
        }
        // A status in any other table has no word, and value() then shows it as 其他.
        return std::nullopt;
    }
    if (key == QLatin1String("session_type") || key == QLatin1String("type") || key == QLatin1String("base_type"))
        return memberLabel(kSessionTypes, byStoredText, text);
    if (key == QLatin1String("exam_type")) {
        // This view names an exam of the type "other" 其他, like every other "other"; the exam
        // screens say 其他考试.
        if (text == storedText(ExamType::other))
            return QStringLiteral("其他");
        return memberLabel(kExamTypes, byStoredText, text);
    }
    if (key == QLatin1String("effect"))
        return memberLabel(kCalendarEffects, byStoredText, text);
    if (key == QLatin1String("calendar_policy"))
        return memberLabel(kAssignmentCalendarPolicies, byStoredText, text);
    if (key == QLatin1String("period_edge")) {
        // A template's due edge is kept as text, without an enum.
        if (text == QLatin1String("start"))
            return QStringLiteral("上课时刻");
        if (text == QLatin1String("end"))
            return QStringLiteral("下课时刻");
    }
    return std::nullopt;
}

// value() sends exactly these columns to enumWord(). A key added here needs a branch there, or all
// its values read 其他; a branch there without a key here is not reached from value().
const QStringList kEnumKeys = {"status", "base_status", "category", "effect", "session_type",
                               "type", "base_type", "exam_type", "calendar_policy", "period_edge"};
// These columns stay out of the plain column list. Some still shape the record, because present()
// reads deleted_at, archived_at, override_patch, base_values and overridden_fields by name.
const QStringList kHidden = {"id", "user_id", "created_at", "updated_at", "deleted_at", "revision", "archived_at",
                             "base_rule_revision", "base_template_revision", "calendar_fingerprint",
                             "override_patch", "base_values", "overridden_fields"};

} // namespace

std::optional<QString> cloudFieldLabel(const QString& column)
{
    const auto it = labels().constFind(column);
    if (it == labels().constEnd())
        return std::nullopt;
    return *it;
}

const QStringList& cloudUnlabelledColumns() { return kHidden; }

namespace {

std::optional<QString> referencedTable(const QString& table, const QString& key)
{
    static const QHash<QString, QString> map = {
        {"semester_id", "semesters"}, {"course_id", "courses"}, {"session_id", "course_sessions"},
        {"content_id", "course_contents"}, {"review_item_id", "review_items"}, {"task_id", "tasks"},
        {"template_id", "assignment_templates"}};
    // rule_id is the one key whose target depends on the table that holds it, so it cannot be in
    // the map: schedules point to schedule_rules, other tables to course_rules.
    if (key == QLatin1String("rule_id"))
        return table == QLatin1String("schedules") ? QStringLiteral("schedule_rules") : QStringLiteral("course_rules");
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

// The position found here is also the index used for rows(t) and index_, so the three must keep
// the same table order. An unknown table gives -1, which callers must test before indexing.
int tableIndexOf(const QString& table)
{
    const auto& specs = cloudSyncTables();
    for (int i = 0; i < kCloudSyncTableCount; ++i)
        if (specs[std::size_t(i)].table == table)
            return i;
    return -1;
}

// A table without a definition shows its raw name.
QString tableLabel(const QString& table)
{
    for (const SyncTableDefinition& definition : syncTableDefinitions())
        if (definition.name() == table)
            return definition.label;
    return table;
}

// Rows of week tables are no records of their own: they are left out of the count and the list,
// and present() folds the weeks of a rule or template into one field of their parent.
bool isWeekTable(const QString& table) { return table.endsWith(QLatin1String("_weeks")); }

// A cell that is not text, does not parse or holds something other than an object gives an empty
// map. Damaged JSON thus reads as "no changes" and does not stop the whole record from being
// shown.
JsonObject jsonMap(const SyncValue& value)
{
    if (!value.isText())
        return {};
    try {
        const JsonValue parsed = JsonValue::parse(value.toText());
        if (parsed.isObject())
            return parsed.toObject();
    } catch (...) {
    }
    return {};
}

// Follows the same rule as jsonMap(), for arrays.
JsonArray jsonList(const SyncValue& value)
{
    if (!value.isText())
        return {};
    try {
        const JsonValue parsed = JsonValue::parse(value.toText());
        if (parsed.isArray())
            return parsed.toArray();
    } catch (...) {
    }
    return {};
}

// Wraps a JSON value as a cell so that value() can format patched values and stored columns alike.
// Types other than null, integer and string are passed on as text.
SyncValue cellOf(const JsonValue& value)
{
    switch (value.type()) {
    case JsonValue::Type::Null:
        return {};
    case JsonValue::Type::Integer:
        return SyncValue(value.toInteger());
    case JsonValue::Type::String:
        return SyncValue(value.toString());
    default:
        return SyncValue(value.toText());
    }
}

// A missing column reads as null, which lets callers ask any table for any column. The shared null
// object is static because a reference to it is returned.
const SyncValue& cell(const SyncRow& row, const QString& column)
{
    static const SyncValue none;
    return row.hasColumn(column) ? row.value(column) : none;
}

QString labelOrOther(const QString& key)
{
    return labels().value(key, QStringLiteral("其他内容"));
}

} // namespace

// Without a zone the device's own is used and named as 本机时区. With one, the zone's id is printed
// after the time: instant 0 in Asia/Shanghai gives 1970-01-01 08:00（Asia/Shanghai）.
QString cloudDisplayTime(qint64 instant, const std::optional<QString>& zone, const DeviceZone& device)
{
    QDateTime local;
    QString zoneText;
    if (!zone) {
        local = device.local(instant);
        zoneText = QStringLiteral("本机时区");
    } else {
        const QTimeZone timeZone(zone->toUtf8());
        if (timeZone.isValid()) {
            local = QDateTime::fromMSecsSinceEpoch(instant, timeZone);
            zoneText = *zone;
        }
        // This catches both a zone id that the system does not know and a conversion that failed.
        // The time is then given in UTC and says so, so that it is not mistaken for local time.
        if (!local.isValid()) {
            local = QDateTime::fromMSecsSinceEpoch(instant, QTimeZone(QByteArrayLiteral("UTC")));
            zoneText = QStringLiteral("UTC（原时区暂不可用）");
        }
    }
    const QDate date = local.date();
    const QTime time = local.time();
    // The zone text goes in last because each arg() call scans the whole string again, and a %
    // sequence inside an earlier insertion could be taken for a placeholder.
    return QStringLiteral("%1-%2-%3 %4:%5（%6）")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(zoneText);
}

CloudConflictPresenter::CloudConflictPresenter(const SyncTables& tables, const SyncTables* reference,
                                               const DeviceZone& device)
    : tables_(tables), device_(device)
{
    auto fill = [this](const SyncTables& source) {
        for (int t = 0; t < kCloudSyncTableCount; ++t)
            for (const SyncRow& row : source.rows(t)) {
                // Rows without a text id cannot be the target of a reference and are left out of
                // the index. They are still listed, because records() reads the tables directly.
                const SyncValue& id = cell(row, QStringLiteral("id"));
                if (id.isText())
                    index_[std::size_t(t)].insert(id.toText(), row);
            }
    };
    // The order matters: insert() replaces an entry with the same id, so filling from the
    // presented tables last makes their version win. The reference only adds records that they
    // lack.
    if (reference)
        fill(*reference);
    fill(tables_);
}

qsizetype CloudConflictPresenter::recordCount() const
{
    qsizetype count = 0;
    for (int t = 0; t < kCloudSyncTableCount; ++t)
        if (!isWeekTable(cloudSyncTables()[std::size_t(t)].table))
            count += qsizetype(tables_.rows(t).size());
    return count;
}

// The limit counts records over all tables together, in table order. With a limit of 5 and three
// rows in the first listed table, at most two come from the tables after it. A limit of zero gives
// an empty list.
QList<CloudDisplayRecord> CloudConflictPresenter::records(qsizetype limit) const
{
    QList<CloudDisplayRecord> out;
    for (int t = 0; t < kCloudSyncTableCount && out.size() < limit; ++t) {
        if (isWeekTable(cloudSyncTables()[std::size_t(t)].table))
            continue;
        for (const SyncRow& row : tables_.rows(t)) {
            if (out.size() >= limit)
                break;
            out.append(present(row));
        }
    }
    return out;
}

// Null means an unknown table or an id in neither set. The pointer leads into index_, so it must
// not be kept beyond the presenter.
const SyncRow* CloudConflictPresenter::row(const QString& table, const QString& id) const
{
    const int t = tableIndexOf(table);
    if (t < 0)
        return nullptr;
    const auto& map = index_[std::size_t(t)];
    const auto it = map.constFind(id);
    return it == map.constEnd() ? nullptr : &*it;
}

// Finds the zone for a row's times by climbing to its parents. A session without a timezone, for
// example, goes to its course at depth 1 and on to the semester at depth 2. No result makes
// cloudDisplayTime() use the device's zone.
std::optional<QString> CloudConflictPresenter::zoneOf(const SyncRow& row, int depth) const
{
    // The depth limit ends the walk if records refer to each other in a circle. Tasks stop at
    // once, so their times are shown in the device's zone even when they belong to a course.
    if (depth > 5 || row.table() == QLatin1String("tasks"))
        return std::nullopt;
    const SyncValue& zone = cell(row, QStringLiteral("timezone"));
    if (zone.isText())
        return zone.toText();
    static const std::array<std::pair<const char*, const char*>, 4> parents = {
        {{"semester_id", "semesters"}, {"course_id", "courses"}, {"session_id", "course_sessions"},
         {"content_id", "course_contents"}}};
    for (const auto& [column, table] : parents) {
        const SyncValue& id = cell(row, QString::fromLatin1(column));
        if (!id.isText())
            continue;
        // The first parent that can be found decides, even if its own climb ends without a zone. A
        // parent missing from the index is passed over and the next column is tried.
        if (const SyncRow* parent = this->row(QString::fromLatin1(table), id.toText()))
            return zoneOf(*parent, depth + 1);
    }
    return std::nullopt;
}

// Gives a record a readable name: its own name or title if it has one, otherwise that of a record
// it belongs to, and last the label of its table. An id that is not in the index yields a phrase
// saying so.
QString CloudConflictPresenter::name(const QString& table, const SyncValue& id, int depth) const
{
    if (id.isNull() || (id.isText() && id.toText().isEmpty()))
        return QStringLiteral("无关联");
    // Limits the recursion below, which would not end on records that refer back to each other.
    if (depth > 4)
        return QStringLiteral("关联记录");
    const SyncRow* found = id.isText() ? row(table, id.toText()) : nullptr;
    if (!found)
        return QStringLiteral("关联资料未包含在此版本中");
    // The order is the preference: a record with both a title and a base_title goes by its title.
    // Empty texts are passed over like missing columns.
    for (const char* column : {"name", "title", "title_pattern", "base_title"}) {
        const SyncValue& text = cell(*found, QString::fromLatin1(column));
        if (text.isText() && !text.toText().isEmpty())
            return text.toText();
    }
    if (table == QLatin1String("course_sessions")) {
        const SyncValue& lesson = cell(*found, QStringLiteral("lesson_index"));
        const SyncValue& origin = cell(*found, QStringLiteral("origin_date"));
        // An untitled session is told apart by course, date and number, as in 高等数学 · 2024-09-02 ·
        // 第3次. A missing date or number leaves its place empty.
        return name(QStringLiteral("courses"), cell(*found, QStringLiteral("course_id")), depth + 1) +
               QStringLiteral(" · ") + (origin.isText() ? origin.toText() : QString()) + QStringLiteral(" · 第") +
               (lesson.isInteger() ? QString::number(lesson.toInteger()) : QString()) + QStringLiteral("次");
    }
    if (table == QLatin1String("review_items"))
        return name(QStringLiteral("course_contents"), cell(*found, QStringLiteral("content_id")), depth + 1);
    if (table == QLatin1String("assignment_instances"))
        return name(QStringLiteral("tasks"), cell(*found, QStringLiteral("task_id")), depth + 1);
    // Other untitled records borrow the name of their course when they have one.
    const SyncValue& course = cell(*found, QStringLiteral("course_id"));
    if (!course.isNull())
        return name(QStringLiteral("courses"), course, depth + 1);
    return tableLabel(table);
}

QString CloudConflictPresenter::value(const QString& table, const QString& key, const SyncValue& value,
                                      const std::optional<QString>& zone) const
{
    // This test comes before the reference lookup, so an empty reference column reads 未设置. The 无关联
    // of name() appears only for links met further along the way or for a record's own id.
    if (value.isNull() || (value.isText() && value.toText().isEmpty()))
        return QStringLiteral("未设置");
    if (const auto referenced = referencedTable(table, key))
        return name(*referenced, value, 0);
    // Only integers are taken as instants. A text in such a column falls through and is shown as
    // it stands.
    if ((key.endsWith(QLatin1String("_at")) || key == QLatin1String("visible_from") ||
         key == QLatin1String("visible_until")) &&
        value.isInteger())
        return cloudDisplayTime(value.toInteger(), zone, device_);
    if (key == QLatin1String("weekday") || key == QLatin1String("due_weekday")) {
        // Days run from 1 to 7, so 1 gives 周一 and 7 gives 周日. The range test also guards at(),
        // which must not be called with an index outside the seven characters.
        if (value.isInteger() && value.toInteger() >= 1 && value.toInteger() <= 7)
            return QStringLiteral("周") + QStringLiteral("一二三四五六日").at(value.toInteger() - 1);
        return QStringLiteral("日期无效");
    }
    if (key == QLatin1String("enabled"))
        return value.isInteger() && value.toInteger() == 1 ? QStringLiteral("已启用") : QStringLiteral("已停止");
    if (key == QLatin1String("end_day_offset"))
        return value.isInteger() && value.toInteger() == 0 ? QStringLiteral("当天结束") : QStringLiteral("次日结束");
    const QString text = value.isInteger() ? QString::number(value.toInteger()) : value.toText();
    if (key == QLatin1String("color"))
        return text;
    // A stored word that the enum lacks is shown as 其他 and not as raw text.
    if (kEnumKeys.contains(key))
        return enumWord(table, key, text).value_or(QStringLiteral("其他"));
    // Attachment references inside longer texts are swapped for a fixed phrase, and the words
    // around them stay: "见 attachment:a/1.png 第2页" becomes "见 本机附件引用 第2页".
    static const QRegularExpression attachment(QStringLiteral("attachment:[A-Za-z0-9_\\-./]+"));
    QString plain = text;
    plain.replace(attachment, QStringLiteral("本机附件引用"));
    return plain;
}

// Fields are added in a fixed order: deletion and archive state, the stored columns, then the
// extra blocks for certain tables. The title is built last.
CloudDisplayRecord CloudConflictPresenter::present(const SyncRow& row) const
{
    const QString table = row.table();
    CloudDisplayRecord record;
    const JsonObject patch = jsonMap(cell(row, QStringLiteral("override_patch")));
    std::optional<QString> zone = zoneOf(row, 0);
    // A timezone set by a single change outranks the row's own and inherited zones, and it applies
    // to all times of this record, the originally planned ones included.
    if (const JsonValue* patched = patch.find(QStringLiteral("timezone")); patched && patched->isString())
        zone = patched->toString();
    if (row.hasColumn(QStringLiteral("deleted_at")))
        record.fields.append({QStringLiteral("记录状态"), row.value(QStringLiteral("deleted_at")).isNull()
                                                              ? QStringLiteral("保留")
                                                              : QStringLiteral("已删除")});
    if (row.hasColumn(QStringLiteral("archived_at")))
        record.fields.append({QStringLiteral("归档状态"), row.value(QStringLiteral("archived_at")).isNull()
                                                              ? QStringLiteral("未归档")
                                                              : QStringLiteral("已归档")});
    const CloudTableSpec& spec = row.spec();
    // Column c of the spec and cell c of the row belong together, so the order of fields follows
    // the table's definition.
    for (int c = 0; c < spec.columns.size(); ++c) {
        const QString& column = spec.columns.at(c);
        if (kHidden.contains(column) || !labels().contains(column))
            continue;
        // The prefix keeps planned and current values apart, since both columns share a label:
        // base_start_at reads 规则原定开始时间 and start_at reads 开始时间.
        const QString label = (column.startsWith(QLatin1String("base_")) ? QStringLiteral("规则原定") : QString()) +
                              labels().value(column);
        record.fields.append({label, value(table, column, row.at(c), zone)});
    }
    if (table == QLatin1String("course_rules") || table == QLatin1String("assignment_templates")) {
        const bool rule = table == QLatin1String("course_rules");
        const QString weeks = rule ? QStringLiteral("course_rule_weeks") : QStringLiteral("assignment_template_weeks");
        const QString parent = rule ? QStringLiteral("rule_id") : QStringLiteral("template_id");
        const SyncValue& id = cell(row, QStringLiteral("id"));
        QList<qint64> numbers;
        // Weeks are taken from the presented tables only, never from the reference, so the field
        // shows what this version itself contains.
        for (const SyncRow& week : tables_.rows(weeks)) {
            const SyncValue& number = cell(week, QStringLiteral("week_number"));
            if (cell(week, parent) == id && number.isInteger())
                numbers.append(number.toInteger());
        }
        // The stored rows need not be in week order; 3, 1, 2 is shown as 1、2、3.
        std::sort(numbers.begin(), numbers.end());
        QStringList parts;
        for (qint64 number : numbers)
            parts.append(QString::number(number));
        record.fields.append({QStringLiteral("适用周次"), parts.isEmpty() ? QStringLiteral("无") : parts.join(u'、')});
    }
    if (table == QLatin1String("course_sessions") || table == QLatin1String("schedules")) {
        record.fields.append({QStringLiteral("实际安排"), QStringLiteral("以下为应用单次修改后的内容")});
        const QStringList keys = table == QLatin1String("schedules")
                                     ? QStringList{"title", "notes", "start_at", "end_at", "status", "timezone"}
                                     : QStringList{"start_at", "end_at", "location", "type", "status"};
        for (const QString& key : keys) {
            // The value in force is the patched one, else the planned base_ value, else the plain
            // column. With base_location A1 and a patch to B2 the line shows B2. A key that is in
            // the patch with a null value still wins and reads 未设置. Columns without a base_ twin,
            // such as timezone, end at the plain column.
            SyncValue effective;
            if (const JsonValue* patched = patch.find(key))
                effective = cellOf(*patched);
            else if (!cell(row, QStringLiteral("base_") + key).isNull())
                effective = cell(row, QStringLiteral("base_") + key);
            else
                effective = cell(row, key);
            record.fields.append({QStringLiteral("实际") + labels().value(key), value(table, key, effective, zone)});
        }
        QStringList changed;
        for (const QString& key : patch.keys())
            changed.append(labelOrOther(key));
        record.fields.append({QStringLiteral("单次修改"), changed.isEmpty() ? QStringLiteral("无") : changed.join(u'、')});
    }
    if (table == QLatin1String("assignment_instances")) {
        const JsonObject base = jsonMap(cell(row, QStringLiteral("base_values")));
        // The template's original values are listed only for keys that have a label; the others
        // are dropped without a trace.
        for (const auto& [key, member] : base)
            if (labels().contains(key))
                record.fields.append(
                    {QStringLiteral("模板原定") + labels().value(key), value(table, key, cellOf(member), zone)});
        QStringList changed;
        // An entry that is unknown or not a string still counts as a change and is listed as 其他内容,
        // so the field does not read 无 when something was changed.
        for (const JsonValue& entry : jsonList(cell(row, QStringLiteral("overridden_fields"))))
            changed.append(entry.isString() ? labelOrOther(entry.toString()) : QStringLiteral("其他内容"));
        record.fields.append({QStringLiteral("单次修改"), changed.isEmpty() ? QStringLiteral("无") : changed.join(u'、')});
        const SyncValue& taskId = cell(row, QStringLiteral("task_id"));
        // The current values of an instance are those of its task, which may come from the
        // reference set. If the task is in neither set, these lines are left out. The times get no
        // zone, which matches how zoneOf() treats tasks.
        if (const SyncRow* task = taskId.isText() ? this->row(QStringLiteral("tasks"), taskId.toText()) : nullptr)
            for (const char* key : {"title", "notes", "status", "due_at", "start_at", "end_at"}) {
                const QString k = QString::fromLatin1(key);
                record.fields.append({QStringLiteral("实际") + labels().value(k),
                                      value(QStringLiteral("tasks"), k, cell(*task, k), std::nullopt)});
            }
    }
    // Periods and calendar exceptions are identified by number or by date and label, for example
    // 第3节. Every other row looks itself up by its own id, which finds the presented version
    // because that one was indexed last.
    QString suffix;
    if (table == QLatin1String("semester_periods")) {
        const SyncValue& number = cell(row, QStringLiteral("period_number"));
        suffix = QStringLiteral("第") + (number.isInteger() ? QString::number(number.toInteger()) : QString()) +
                 QStringLiteral("节");
    } else if (table == QLatin1String("calendar_exceptions")) {
        const SyncValue& date = cell(row, QStringLiteral("actual_date"));
        const SyncValue& label = cell(row, QStringLiteral("label"));
        suffix = (date.isText() ? date.toText() : QString()) + QStringLiteral(" · ") +
                 (label.isText() ? label.toText() : QString());
    } else {
        suffix = name(table, cell(row, QStringLiteral("id")), 0);
    }
    record.title = tableLabel(table) + QStringLiteral(" · ") + suffix;
    return record;
}

} // namespace velorin
