#include "data/backup/backup_schema.h"

#include "data/backup/local_backup_archive.h"
#include "models/workspace/space_schema.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/sqlite.h"

#include <QRegularExpression>

namespace velorin {

namespace {

// The two reminder tables as the schema-15 migration created them; older backups carry these.
const QString kReminderSettingsV15 = QStringLiteral(
    "CREATE TABLE reminder_settings (\n"
    "    id INTEGER PRIMARY KEY NOT NULL CHECK(id=1),\n"
    "    revision INTEGER NOT NULL DEFAULT 1 CHECK(revision>0),\n"
    "    course_enabled INTEGER NOT NULL DEFAULT 0 CHECK(course_enabled IN (0,1)),\n"
    "    course_lead_minutes INTEGER NOT NULL DEFAULT 15 CHECK(course_lead_minutes BETWEEN 0 AND 1440),\n"
    "    personal_enabled INTEGER NOT NULL DEFAULT 0 CHECK(personal_enabled IN (0,1)),\n"
    "    personal_lead_minutes INTEGER NOT NULL DEFAULT 5 CHECK(personal_lead_minutes BETWEEN 0 AND 1440)\n"
    "  )");
const QString kReminderRegistrationsV15 = QStringLiteral(
    "CREATE TABLE reminder_registrations (\n"
    "    platform_id INTEGER PRIMARY KEY AUTOINCREMENT CHECK(platform_id BETWEEN 1 AND 2147483645),\n"
    "    source_key TEXT NOT NULL UNIQUE CHECK(\n"
    "      length(source_key)<=256 AND\n"
    "      ((substr(source_key,1,7)='course:' AND length(source_key)>7) OR\n"
    "       (substr(source_key,1,9)='personal:' AND length(source_key)>9))\n"
    "    )\n"
    "  )");

// The same two tables as this program's own schema-15 migration wrote them. A file of version 15
// to 17 made by this program carries these; they describe the same tables and read as the texts
// above, so that its backups verify like those written with them.
const QString kOwnReminderSettingsV15 = QStringLiteral(
    "CREATE TABLE reminder_settings (\n"
    "  id INTEGER PRIMARY KEY NOT NULL CHECK(id = 1),\n"
    "  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),\n"
    "  course_enabled INTEGER NOT NULL DEFAULT 0 CHECK(course_enabled IN (0, 1)),\n"
    "  course_lead_minutes INTEGER NOT NULL DEFAULT 15 CHECK(course_lead_minutes BETWEEN 0 AND 1440),\n"
    "  personal_enabled INTEGER NOT NULL DEFAULT 0 CHECK(personal_enabled IN (0, 1)),\n"
    "  personal_lead_minutes INTEGER NOT NULL DEFAULT 5 CHECK(personal_lead_minutes BETWEEN 0 AND 1440)\n"
    ")");
const QString kOwnReminderRegistrationsV15 = QStringLiteral(
    "CREATE TABLE reminder_registrations (\n"
    "  platform_id INTEGER PRIMARY KEY AUTOINCREMENT CHECK(platform_id BETWEEN 1 AND 2147483645),\n"
    "  source_key TEXT NOT NULL UNIQUE CHECK(length(source_key) <= 256 AND ((substr(source_key, 1, 7) = "
    "'course:' AND length(source_key) > 7) OR (substr(source_key, 1, 9) = 'personal:' AND length(source_key) > "
    "9)))\n"
    ")");

QString text(const RowMap& row, const char* key)
{
    const QVariant value = row.value(QString::fromLatin1(key));
    return value.isNull() ? QString() : value.toString();
}

} // namespace

bool isAndroidLocaleMetadata(const RowMap& row)
{
    static const QRegularExpression pattern(
        QStringLiteral("^CREATE\\s+TABLE\\s+(?:\"android_metadata\"|android_metadata)\\s*\\(\\s*"
                       "(?:\"locale\"|locale)\\s+TEXT\\s*\\)\\s*;?$"),
        QRegularExpression::CaseInsensitiveOption);
    return text(row, "type") == QLatin1String("table")
        && text(row, "name") == QLatin1String("android_metadata")
        && text(row, "tbl_name") == QLatin1String("android_metadata")
        && pattern.match(text(row, "sql").trimmed()).hasMatch();
}

QString backupSchemaSignature(const SqlExecutor& database, std::optional<int> version)
{
    const int userVersion = database.userVersion();
    const int used = version.value_or(userVersion);
    if (used < 15 || used > kSpaceSchemaVersion)
        throw FormatError(QStringLiteral("备份数据库版本不受支持。"));
    const QList<RowMap> rows = database.query(QStringLiteral(
        "SELECT type,name,tbl_name,sql FROM sqlite_master WHERE name NOT GLOB 'sqlite_*' "
        "ORDER BY type,name"));
    JsonArray kept;
    QSet<QString> tables;
    for (const RowMap& row : rows) {
        const QString name = text(row, "name");
        const QString type = text(row, "type");
        const QString table = text(row, "tbl_name");
        if (name == QLatin1String("android_metadata")) {
            if (!isAndroidLocaleMetadata(row))
                throw FormatError(QStringLiteral("备份中的 Android 系统表结构异常。"));
            continue;
        }
        QString sql = text(row, "sql");
        if (used < userVersion) {
            if (used < 17 && table == QLatin1String("cloud_sync_resolutions"))
                continue;
            if (used < 16
                && (name == QLatin1String("cloud_sync_state")
                    || (type == QLatin1String("trigger") && name.startsWith(QLatin1String("cloud_sync_")))))
                continue;
            if (used < 18 && type == QLatin1String("table")) {
                if (name == QLatin1String("reminder_settings"))
                    sql = kReminderSettingsV15;
                else if (name == QLatin1String("reminder_registrations"))
                    sql = kReminderRegistrationsV15;
            }
        } else if (used < 18 && type == QLatin1String("table")) {
            if (name == QLatin1String("reminder_settings") && sql == kOwnReminderSettingsV15)
                sql = kReminderSettingsV15;
            else if (name == QLatin1String("reminder_registrations") && sql == kOwnReminderRegistrationsV15)
                sql = kReminderRegistrationsV15;
        }
        if (type == QLatin1String("view"))
            throw FormatError(QStringLiteral("数据库包含不支持的表结构，无法处理备份。"));
        if (type == QLatin1String("table"))
            tables.insert(name);
        const QVariant rawSql = row.value(QStringLiteral("sql"));
        kept.push_back(JsonValue(JsonObject{{QStringLiteral("type"), JsonValue(type)},
                                            {QStringLiteral("name"), JsonValue(name)},
                                            {QStringLiteral("tbl_name"), JsonValue(table)},
                                            {QStringLiteral("sql"),
                                             rawSql.isNull() && sql.isEmpty() ? JsonValue() : JsonValue(sql)}}));
    }
    QStringList expected = LocalBackupArchive::tableNames(used);
    expected << QStringLiteral("migration_history");
    if (tables != QSet<QString>(expected.begin(), expected.end()))
        throw FormatError(QStringLiteral("数据库包含不支持的表结构，无法处理备份。"));
    return JsonValue(std::move(kept)).toText();
}

} // namespace velorin
