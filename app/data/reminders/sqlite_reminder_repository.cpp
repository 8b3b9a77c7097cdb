/*
 * Keeps the reminder settings row and the source-key registrations in one Database. Settings are
 * saved by comparing revisions: a caller loads, raises the revision by one and saves, passing the
 * revision it loaded. reserveId gives a known key its stored id and a new key the next number from
 * the injected allocator; no method here changes or deletes a registration.
 */
#include "data/reminders/sqlite_reminder_repository.h"

#include "platform/errors.h"
#include "platform/sqlite.h"

namespace velorin {

namespace {

// Inclusive: 2147483645 can still be registered, 2147483646 is refused.
constexpr qint64 kLastId = 2147483645;

} // namespace

SqliteReminderRepository::SqliteReminderRepository(Database& database, std::function<qint64()> allocateId)
    : database_(database), allocateId_(std::move(allocateId))
{
}

ReminderSettings SqliteReminderRepository::loadSettings()
{
    const QList<RowMap> rows = database_.query(QStringLiteral(
        "SELECT id, revision, course_enabled, course_lead_minutes, personal_enabled, personal_lead_minutes, "
        "task_enabled, task_lead_minutes FROM reminder_settings WHERE id=1"));
    if (rows.size() != 1)
        throw StateError(QStringLiteral("提醒设置缺失，请重新打开应用。"));
    return ReminderSettings::fromMap(rows.first());
}

void SqliteReminderRepository::saveSettings(const ReminderSettings& settings, qint64 expectedRevision)
{
    // A caller that loaded revision 4 passes 4 with settings at revision 5; a skipped or unchanged
    // revision fails before any SQL runs.
    if (expectedRevision < 1 || settings.revision() != expectedRevision + 1)
        throw StateError(QStringLiteral("提醒设置版本无效，请重新读取后保存。"));
    if (!settings.leadsValid())
        throw FormatError(QStringLiteral("提前时间须为 0–1440 分钟的整数。"));
    const RowMap row = settings.toMap();
    QVariantList params;
    // Binding is by position: toMap has to yield the seven columns in the order of the SET list,
    // revision first. The expected revision follows as the eighth value, for the WHERE clause.
    for (const auto& [column, value] : row)
        params.append(value);
    params.append(expectedRevision);
    const int changed = database_.execute(
        QStringLiteral("UPDATE reminder_settings SET revision=?, course_enabled=?, course_lead_minutes=?, "
                       "personal_enabled=?, personal_lead_minutes=?, task_enabled=?, task_lead_minutes=? "
                       "WHERE id=1 AND revision=?"),
        params);
    // No row matches when the stored revision has moved on since the load or row 1 is gone;
    // nothing was written then.
    if (changed != 1)
        throw StateError(QStringLiteral("提醒设置已变化，请重新读取后保存。"));
}

QList<ReminderRegistration> SqliteReminderRepository::loadRegistrations()
{
    QList<ReminderRegistration> registrations;
    for (const RowMap& row : database_.query(
             QStringLiteral("SELECT source_key, platform_id FROM reminder_registrations ORDER BY platform_id ASC")))
        registrations.append(ReminderRegistration::fromMap(row));
    return registrations;
}

qint64 SqliteReminderRepository::reserveId(const QString& sourceKey)
{
    if (!isReminderSourceKey(sourceKey))
        throw FormatError(QStringLiteral("提醒来源编号无效。"));
    return database_.transaction([&](Transaction& tx) {
        const QVariant existing =
            tx.scalar(QStringLiteral("SELECT platform_id FROM reminder_registrations WHERE source_key=?"), {sourceKey});
        if (existing.isValid())
            return existing.toLongLong();
        // The registry commits on its own: a number whose insert fails here is simply lost.
        const qint64 id = allocateId_();
        if (id < 1 || id > kLastId)
            throw StateError(QStringLiteral("系统提醒编号已用尽或无效，未登记新的提醒。"));
        tx.execute(QStringLiteral("INSERT INTO reminder_registrations (platform_id, source_key) VALUES (?, ?)"),
                   {id, sourceKey});
        return id;
    });
}

} // namespace velorin
