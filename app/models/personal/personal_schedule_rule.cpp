/*
 * Converts a weekly rule between its database row and an immutable-style object whose changes are
 * made on copies. fromMap() and toMap() must name the same columns, since a rule is read by one
 * and written by the other. The constructor stores weekday, dates and times as given, without
 * checking ranges or that the start precedes the end. Equality is built on toMap(), so it depends
 * on that method covering every member.
 */
#include "models/personal/personal_schedule_rule.h"

#include "models/common/row_fields.h"

namespace velorin {

PersonalScheduleRule::PersonalScheduleRule(RecordMeta meta, QString ruleKey, QString title,
                                           QString notes, QString validFrom, QString validUntil,
                                           QString startTime, QString endTime, QString timezone,
                                           qint64 weekday, qint64 endDayOffset, bool enabled,
                                           std::optional<QString> importBatchId)
    : meta_(std::move(meta)), ruleKey_(std::move(ruleKey)), title_(std::move(title)),
      notes_(std::move(notes)), validFrom_(std::move(validFrom)),
      validUntil_(std::move(validUntil)), startTime_(std::move(startTime)),
      endTime_(std::move(endTime)), timezone_(std::move(timezone)), weekday_(weekday),
      endDayOffset_(endDayOffset), enabled_(enabled), importBatchId_(std::move(importBatchId))
{
}

PersonalScheduleRule PersonalScheduleRule::fromMap(const RowMap& row)
{
    const QVariant enabled = row.value(QStringLiteral("enabled"));
    // The type is checked before the value because QVariant also converts other types: the text
    // "1" would turn into 1 and enable the rule.
    const bool isEnabled = fields::isInteger(enabled) && enabled.toLongLong() == 1;
    return PersonalScheduleRule(
        RecordMeta::fromMap(row), fields::text(row, "rule_key"), fields::text(row, "title"),
        fields::text(row, "notes"), fields::text(row, "valid_from"),
        fields::text(row, "valid_until"), fields::text(row, "start_time"),
        fields::text(row, "end_time"), fields::text(row, "timezone"),
        fields::integer(row, "weekday"), fields::integer(row, "end_day_offset"), isEnabled,
        fields::optionalText(row, "import_batch_id"));
}

RowMap PersonalScheduleRule::toMap() const
{
    RowMap row = meta_.toMap();
    row.insert(QStringLiteral("rule_key"), ruleKey_);
    row.insert(QStringLiteral("title"), title_);
    row.insert(QStringLiteral("notes"), notes_);
    row.insert(QStringLiteral("weekday"), weekday_);
    row.insert(QStringLiteral("valid_from"), validFrom_);
    row.insert(QStringLiteral("valid_until"), validUntil_);
    row.insert(QStringLiteral("start_time"), startTime_);
    row.insert(QStringLiteral("end_time"), endTime_);
    row.insert(QStringLiteral("end_day_offset"), endDayOffset_);
    row.insert(QStringLiteral("timezone"), timezone_);
    // Written as an integer and not as a bool, the form fromMap() accepts as enabled. A row that
    // held 2 reads as disabled and is written back as 0.
    row.insert(QStringLiteral("enabled"), qint64(enabled_ ? 1 : 0));
    row.insert(QStringLiteral("import_batch_id"), fields::nullable(importBatchId_));
    return row;
}

PersonalScheduleRule PersonalScheduleRule::withMeta(RecordMeta meta) const
{
    PersonalScheduleRule copy = *this;
    // Only the metadata changes, so the copy's id() is whatever the new metadata carries, while
    // the rule key and import batch stay those of the source.
    copy.meta_ = std::move(meta);
    return copy;
}

PersonalScheduleRule PersonalScheduleRule::withEnabled(bool enabled) const
{
    PersonalScheduleRule copy = *this;
    // The metadata is copied unchanged; a caller that needs new metadata for this write has to
    // chain withMeta().
    copy.enabled_ = enabled;
    return copy;
}

bool PersonalScheduleRule::operator==(const PersonalScheduleRule& other) const
{
    // Metadata and the import batch id count too, so two rules with the same title, dates and
    // times still differ when either of those does.
    return toMap() == other.toMap();
}

} // namespace velorin
