// The sync contract: the 17 synchronised tables with their columns in order, as this client, the
// space database and the backend hold them alike. A change to it is made in every place at once:
// - here (and in the table positions of the header when a table comes or goes);
// - the space database: the migration that changes the table (app/data/migrations/). One that adds
//   a column also carries the stored sync state over: the baseline and the pending batch of
//   cloud_sync_state and the four datasets of every cloud_sync_resolutions row were stored without
//   the column, and a space that synchronised before the upgrade would refuse them at its next
//   sync. migration::addColumnToStoredSyncDatasets gives every stored row of the table the column
//   with its default, the one the ALTER TABLE gives the existing rows;
// - the backend: a new file in backend/migrations/ that redefines velorin.sync_columns() and
//   changes the table of the schema velorin with the same default (backend/README.md says how the
//   protocol version goes with it);
// - the conflict words (app/ui/sync/cloud_conflict_presenter.cpp): a label for a new column, or
//   its place among the columns no field shows.
// Tests tie them together and say what is missing where: this contract against the newest
// velorin.sync_columns() and against the space database, the stored datasets through every step
// of the migration chain, and the labels.

#include "models/sync/cloud_sync_tables.h"

#include "platform/errors.h"

namespace velorin {

namespace {

QStringList split(const char* columns)
{
    if (!*columns)
        return {};
    return QString::fromLatin1(columns).split(QLatin1Char(','));
}

// Every synchronised table but the two week lists: identity, times, owner, deletion, revision.
constexpr const char* kHeader = "id,created_at,updated_at,user_id,deleted_at,revision";
constexpr const char* kHeaderNullable = "user_id,deleted_at";
constexpr const char* kHeaderInteger = "created_at,updated_at,deleted_at,revision";

QString withHeader(const char* header, const char* rest)
{
    QString result = QString::fromLatin1(header);
    if (*rest)
        result += QLatin1Char(',') + QString::fromLatin1(rest);
    return result;
}

CloudTableSpec owned(const char* table, const char* columns, const char* nullable,
                     const char* integer, const char* parent = nullptr)
{
    CloudTableSpec spec;
    spec.table = QString::fromLatin1(table);
    spec.columns = withHeader(kHeader, columns).split(QLatin1Char(','));
    spec.keyColumns = {QStringLiteral("id")};
    spec.nullableColumns = withHeader(kHeaderNullable, nullable).split(QLatin1Char(','));
    spec.integerColumns = withHeader(kHeaderInteger, integer).split(QLatin1Char(','));
    if (parent)
        spec.parentColumn = QString::fromLatin1(parent);
    spec.ownerColumn = QStringLiteral("user_id");
    return spec;
}

CloudTableSpec weekList(const char* table, const char* parent)
{
    CloudTableSpec spec;
    spec.table = QString::fromLatin1(table);
    spec.columns = {QString::fromLatin1(parent), QStringLiteral("week_number")};
    spec.keyColumns = spec.columns;
    spec.integerColumns = {QStringLiteral("week_number")};
    spec.parentColumn = QString::fromLatin1(parent);
    return spec;
}

void derive(CloudTableSpec& spec, int index)
{
    spec.index = index;
    const int n = int(spec.columns.size());
    spec.nullable.assign(n, false);
    spec.integer.assign(n, false);
    spec.isKey.assign(n, false);
    for (int i = 0; i < n; ++i) {
        const QString& column = spec.columns.at(i);
        spec.nullable[i] = spec.nullableColumns.contains(column);
        spec.integer[i] = spec.integerColumns.contains(column);
        spec.memberPrefixes.push_back(QLatin1Char('"') + column + QLatin1String("\":"));
    }
    for (const QString& key : spec.keyColumns) {
        const int i = spec.columnIndex(key);
        spec.keyIndexes.push_back(i);
        spec.isKey[i] = true;
    }
    spec.idColumn = spec.columnIndex(u"id");
    spec.ownerIndex = spec.ownerColumn ? spec.columnIndex(*spec.ownerColumn) : -1;
    spec.parentIndex = spec.parentColumn ? spec.columnIndex(*spec.parentColumn) : -1;
    spec.createdAtColumn = spec.columnIndex(u"created_at");
    spec.updatedAtColumn = spec.columnIndex(u"updated_at");
    spec.revisionColumn = spec.columnIndex(u"revision");
    spec.deletedAtColumn = spec.columnIndex(u"deleted_at");
    spec.archivedAtColumn = spec.columnIndex(u"archived_at");
}

std::array<CloudTableSpec, kCloudSyncTableCount> buildTables()
{
    std::array<CloudTableSpec, kCloudSyncTableCount> tables{{
        owned("semesters", "name,start_date,end_date,week1_monday,week_count,timezone,archived_at",
              "archived_at", "week_count,archived_at"),
        owned("semester_periods", "semester_id,period_number,start_time,end_time", "",
              "period_number", "semester_id"),
        owned("courses", "semester_id,code,name,teacher,color,archived_at", "archived_at",
              "archived_at"),
        owned("course_pages", "course_id,body_markdown", "", ""),
        owned("course_rules",
              "course_id,rule_key,weekday,start_period,end_period,session_type,location,enabled", "",
              "weekday,start_period,end_period,enabled"),
        weekList("course_rule_weeks", "rule_id"),
        owned("calendar_exceptions",
              "semester_id,actual_date,effect,source_date,teaching_week_override,label,notes",
              "source_date,teaching_week_override", "teaching_week_override"),
        owned("course_sessions",
              "course_id,rule_id,origin_date,source_week,lesson_index,base_start_at,base_end_at,"
              "base_location,base_type,base_status,base_rule_revision,calendar_fingerprint,"
              "override_patch",
              "rule_id,source_week",
              "source_week,lesson_index,base_start_at,base_end_at,base_rule_revision"),
        owned("course_contents", "session_id,title,notes,position", "", "position"),
        owned("review_items", "content_id,status,last_reviewed_at,next_review_date",
              "last_reviewed_at,next_review_date", "last_reviewed_at"),
        owned("assignment_templates",
              "course_id,title_pattern,notes_pattern,due_week_offset,due_weekday,due_time,"
              "due_period,period_edge,calendar_policy,enabled",
              "due_time,due_period,period_edge", "due_week_offset,due_weekday,due_period,enabled"),
        weekList("assignment_template_weeks", "template_id"),
        CloudTableSpec{},
        owned("assignment_instances",
              "course_id,task_id,template_id,source_week,base_values,overridden_fields,"
              "base_template_revision",
              "template_id,source_week,base_template_revision",
              "source_week,base_template_revision"),
        owned("exams", "course_id,title,exam_type,start_at,end_at,location,notes", "",
              "start_at,end_at"),
        owned("schedule_rules",
              "rule_key,title,notes,weekday,valid_from,valid_until,start_time,end_time,"
              "end_day_offset,timezone,enabled",
              "", "weekday,end_day_offset,enabled"),
        owned("schedules",
              "base_title,base_notes,base_start_at,base_end_at,base_status,timezone,rule_id,"
              "origin_date,base_rule_revision,override_patch",
              "rule_id,origin_date,base_rule_revision",
              "base_start_at,base_end_at,base_rule_revision"),
    }};
    // Tasks keep their own column order.
    CloudTableSpec& tasks = tables[12];
    tasks.table = QStringLiteral("tasks");
    tasks.columns = split("id,title,notes,category,status,due_at,created_at,updated_at,completed_at,"
                          "user_id,course_id,deleted_at,revision,start_at,end_at,review_item_id,"
                          "visible_from,visible_until");
    tasks.keyColumns = {QStringLiteral("id")};
    tasks.nullableColumns = split("due_at,completed_at,user_id,course_id,deleted_at,start_at,end_at,"
                                  "review_item_id,visible_from,visible_until");
    tasks.integerColumns = split("due_at,created_at,updated_at,completed_at,deleted_at,revision,"
                                 "start_at,end_at,visible_from,visible_until");
    tasks.ownerColumn = QStringLiteral("user_id");
    for (int i = 0; i < kCloudSyncTableCount; ++i)
        derive(tables[i], i);
    return tables;
}

struct NaturalKeyDef {
    const char* table;
    std::vector<std::vector<const char*>> keys;
    const char* required; // column that must be non-null for the last key, or nullptr
};

} // namespace

int CloudTableSpec::columnIndex(QStringView column) const
{
    for (int i = 0; i < int(columns.size()); ++i) {
        if (columns.at(i) == column)
            return i;
    }
    return -1;
}

const std::array<CloudTableSpec, kCloudSyncTableCount>& cloudSyncTables()
{
    static const auto tables = buildTables();
    return tables;
}

int cloudSyncTableIndex(QStringView table)
{
    static const QHash<QString, int> positions = [] {
        QHash<QString, int> result;
        for (const auto& spec : cloudSyncTables())
            result.insert(spec.table, spec.index);
        return result;
    }();
    return positions.value(table.toString(), -1);
}

const CloudTableSpec& cloudSyncTable(int index)
{
    if (index < 0 || index >= kCloudSyncTableCount)
        throw ArgumentError("no synchronised table at this position");
    return cloudSyncTables()[index];
}

int cloudSyncColumn(int tableIndex, QStringView column)
{
    const int index = cloudSyncTable(tableIndex).columnIndex(column);
    if (index < 0)
        throw ArgumentError("column outside the table's contract: " + column.toString().toStdString());
    return index;
}

const std::vector<CloudSyncReference>& cloudSyncReferences()
{
    static const std::vector<CloudSyncReference> references = [] {
        const std::vector<std::pair<const char*, std::vector<std::pair<const char*, const char*>>>>
            entries{
                {"semester_periods", {{"semester_id", "semesters"}}},
                {"courses", {{"semester_id", "semesters"}}},
                {"course_pages", {{"course_id", "courses"}}},
                {"course_rules", {{"course_id", "courses"}}},
                {"course_rule_weeks", {{"rule_id", "course_rules"}}},
                {"calendar_exceptions", {{"semester_id", "semesters"}}},
                {"course_sessions", {{"course_id", "courses"}, {"rule_id", "course_rules"}}},
                {"course_contents", {{"session_id", "course_sessions"}}},
                {"review_items", {{"content_id", "course_contents"}}},
                {"assignment_templates", {{"course_id", "courses"}}},
                {"assignment_template_weeks", {{"template_id", "assignment_templates"}}},
                {"tasks", {{"course_id", "courses"}, {"review_item_id", "review_items"}}},
                {"assignment_instances",
                 {{"course_id", "courses"}, {"task_id", "tasks"}, {"template_id", "assignment_templates"}}},
                {"exams", {{"course_id", "courses"}}},
                {"schedules", {{"rule_id", "schedule_rules"}}},
            };
        std::vector<CloudSyncReference> result;
        for (const auto& [table, columns] : entries) {
            CloudSyncReference reference;
            reference.table = QString::fromLatin1(table);
            reference.tableIndex = cloudSyncTableIndex(reference.table);
            const CloudTableSpec& spec = cloudSyncTable(reference.tableIndex);
            for (const auto& [column, referenced] : columns) {
                CloudSyncReference::Column entry;
                entry.column = QString::fromLatin1(column);
                entry.referencedTable = QString::fromLatin1(referenced);
                entry.columnIndex = spec.columnIndex(entry.column);
                entry.referencedTableIndex = cloudSyncTableIndex(entry.referencedTable);
                reference.columns.push_back(entry);
            }
            result.push_back(reference);
        }
        return result;
    }();
    return references;
}

const std::vector<CloudNaturalKey>& cloudNaturalKeyColumns(int tableIndex)
{
    static const std::array<std::vector<CloudNaturalKey>, kCloudSyncTableCount> keys = [] {
        const std::vector<NaturalKeyDef> definitions{
            {"semester_periods", {{"semester_id", "period_number"}}, nullptr},
            {"courses", {{"semester_id", "code"}}, nullptr},
            {"course_pages", {{"course_id"}}, nullptr},
            {"course_rules", {{"course_id", "rule_key"}}, nullptr},
            {"calendar_exceptions", {{"semester_id", "actual_date"}}, nullptr},
            {"course_sessions", {{"rule_id", "origin_date"}}, "rule_id"},
            {"schedules", {{"rule_id", "origin_date"}}, "rule_id"},
            {"review_items", {{"content_id"}}, nullptr},
            {"assignment_instances", {{"task_id"}, {"template_id", "source_week"}}, "template_id"},
            {"schedule_rules", {{"rule_key"}}, nullptr},
        };
        std::array<std::vector<CloudNaturalKey>, kCloudSyncTableCount> result;
        for (const auto& definition : definitions) {
            const int table = cloudSyncTableIndex(QString::fromLatin1(definition.table));
            const CloudTableSpec& spec = cloudSyncTable(table);
            for (std::size_t k = 0; k < definition.keys.size(); ++k) {
                CloudNaturalKey key;
                for (const char* column : definition.keys[k])
                    key.columns.push_back(spec.columnIndex(QString::fromLatin1(column)));
                // Only the last key of a table is conditional.
                if (definition.required && k + 1 == definition.keys.size())
                    key.requiredColumn = spec.columnIndex(QString::fromLatin1(definition.required));
                result[table].push_back(key);
            }
        }
        return result;
    }();
    return keys.at(std::size_t(tableIndex));
}

} // namespace velorin
