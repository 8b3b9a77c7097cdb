/*
 * Reads and writes dated class meetings and works out what a meeting looks like once the user's
 * changes are applied. fromMap() and fromRow() share one template, so both apply the same checks.
 * The base fields and the patch are stored side by side and are merged only when start(), end(),
 * location() or status() is called. toMap() and writeRow() are two renderings of the same columns
 * and must be changed together.
 */
#include "models/academic/course_session.h"

#include "models/common/row_fields.h"
#include "platform/errors.h"
#include "platform/json_utf8.h"

namespace velorin {

CourseSession::CourseSession(RecordMeta meta, QString courseId, std::optional<QString> ruleId,
                             QString originDate, std::optional<qint64> sourceWeek,
                             qint64 lessonIndex, qint64 baseStart, qint64 baseEnd,
                             QString baseLocation, SessionType baseType, QString baseStatus,
                             qint64 baseRuleRevision, QString calendarFingerprint,
                             JsonObject patch)
    : meta_(std::move(meta)), courseId_(std::move(courseId)), ruleId_(std::move(ruleId)),
      originDate_(std::move(originDate)), sourceWeek_(sourceWeek), lessonIndex_(lessonIndex),
      baseStart_(baseStart), baseEnd_(baseEnd), baseLocation_(std::move(baseLocation)),
      baseType_(baseType), baseStatus_(std::move(baseStatus)),
      baseRuleRevision_(baseRuleRevision), calendarFingerprint_(std::move(calendarFingerprint)),
      patch_(std::move(patch))
{
}

namespace {

// These two overloads hide the one call that differs by name between row sources, so readSession()
// can stay a single template.
RecordMeta readMeta(const RowMap& row) { return RecordMeta::fromMap(row); }
RecordMeta readMeta(const Statement& row) { return RecordMeta::fromRow(row); }

// The fields of a session from a row map or a query's row alike.
template <typename Row>
CourseSession readSession(const Row& row)
{
    RecordMeta meta = readMeta(row);
    const std::optional<SessionType> type = sessionTypeFromText(fields::text(row, "base_type"));
    // An unknown type text is reported here, before the dereference of type further down.
    if (!type)
        fields::invalidField("base_type");
    JsonObject patch;
    try {
        // Text that fails to parse and valid JSON that isn't an object end in the same field
        // error: both "[1]" and "{" are refused, while "{}" gives a session without changes.
        const JsonValue value = JsonValue::parse(fields::text(row, "override_patch"));
        if (!value.isObject())
            fields::invalidField("override_patch");
        patch = value.toObject();
    } catch (const FormatError&) {
        fields::invalidField("override_patch");
    }
    return CourseSession(std::move(meta), fields::text(row, "course_id"),
                         fields::optionalText(row, "rule_id"), fields::text(row, "origin_date"),
                         fields::optionalInteger(row, "source_week"),
                         fields::integer(row, "lesson_index"), fields::instant(row, "base_start_at"),
                         fields::instant(row, "base_end_at"), fields::text(row, "base_location"),
                         *type, fields::text(row, "base_status"),
                         fields::integer(row, "base_rule_revision"),
                         fields::text(row, "calendar_fingerprint"), std::move(patch));
}

} // namespace

CourseSession CourseSession::fromMap(const RowMap& row) { return readSession(row); }

CourseSession CourseSession::fromRow(const Statement& row) { return readSession(row); }

// Writes the base values and the patch, not the effective readings; storing start() as
// base_start_at would turn a user's change into a base value.
RowMap CourseSession::toMap() const
{
    RowMap row = meta_.toMap();
    row.insert(QStringLiteral("course_id"), courseId_);
    row.insert(QStringLiteral("rule_id"), fields::nullable(ruleId_));
    row.insert(QStringLiteral("origin_date"), originDate_);
    row.insert(QStringLiteral("source_week"), fields::nullable(sourceWeek_));
    row.insert(QStringLiteral("lesson_index"), lessonIndex_);
    row.insert(QStringLiteral("base_start_at"), baseStart_);
    row.insert(QStringLiteral("base_end_at"), baseEnd_);
    row.insert(QStringLiteral("base_location"), baseLocation_);
    row.insert(QStringLiteral("base_type"), storedText(baseType_));
    row.insert(QStringLiteral("base_status"), baseStatus_);
    row.insert(QStringLiteral("base_rule_revision"), baseRuleRevision_);
    row.insert(QStringLiteral("calendar_fingerprint"), calendarFingerprint_);
    row.insert(QStringLiteral("override_patch"), JsonValue(patch_).toText());
    return row;
}

// Streams the row straight to the writer. A column added, renamed or moved in toMap() needs the
// same edit here, or the two outputs differ.
void CourseSession::writeRow(JsonUtf8Writer& writer) const
{
    // Column for column what toMap() holds, in its order.
    const auto optionalText = [&writer](QLatin1StringView key, const std::optional<QString>& text) {
        // An absent value is written as an explicit null column rather than skipped, to match the
        // keys toMap() inserts.
        if (text)
            writer.textColumn(key, *text);
        else
            writer.nullColumn(key);
    };
    const auto optionalInteger = [&writer](QLatin1StringView key, const std::optional<qint64>& number) {
        if (number)
            writer.integerColumn(key, *number);
        else
            writer.nullColumn(key);
    };
    writer.beginRow();
    // These first six columns stand in for meta_.toMap(), so a change to the metadata columns has
    // to be repeated here.
    writer.textColumn(QLatin1StringView("id"), meta_.id());
    writer.integerColumn(QLatin1StringView("created_at"), meta_.createdAt());
    writer.integerColumn(QLatin1StringView("updated_at"), meta_.updatedAt());
    writer.integerColumn(QLatin1StringView("revision"), meta_.revision());
    optionalText(QLatin1StringView("user_id"), meta_.userId());
    optionalInteger(QLatin1StringView("deleted_at"), meta_.deletedAt());
    writer.textColumn(QLatin1StringView("course_id"), courseId_);
    optionalText(QLatin1StringView("rule_id"), ruleId_);
    writer.textColumn(QLatin1StringView("origin_date"), originDate_);
    optionalInteger(QLatin1StringView("source_week"), sourceWeek_);
    writer.integerColumn(QLatin1StringView("lesson_index"), lessonIndex_);
    writer.integerColumn(QLatin1StringView("base_start_at"), baseStart_);
    writer.integerColumn(QLatin1StringView("base_end_at"), baseEnd_);
    writer.textColumn(QLatin1StringView("base_location"), baseLocation_);
    writer.textColumn(QLatin1StringView("base_type"), storedText(baseType_));
    writer.textColumn(QLatin1StringView("base_status"), baseStatus_);
    writer.integerColumn(QLatin1StringView("base_rule_revision"), baseRuleRevision_);
    writer.textColumn(QLatin1StringView("calendar_fingerprint"), calendarFingerprint_);
    // The literal is a shortcut for sessions without changes and must stay equal to the text
    // toMap() stores for an empty object.
    writer.textColumn(QLatin1StringView("override_patch"),
                      patch_.isEmpty() ? QStringLiteral("{}") : JsonValue(patch_).toText());
    writer.endRow();
}

// The patch wins by type, not by truth, so an integer 0 counts as a change while a string or null
// falls back to the base. start() and end() fall back separately: with base 100 to 200 and a patch
// holding just start_at 150, the session runs from 150 to 200.
qint64 CourseSession::start() const
{
    const JsonValue* value = patch_.find(QStringLiteral("start_at"));
    return value && value->isInteger() ? value->toInteger() : baseStart_;
}

qint64 CourseSession::end() const
{
    const JsonValue* value = patch_.find(QStringLiteral("end_at"));
    return value && value->isInteger() ? value->toInteger() : baseEnd_;
}

// An empty string in the patch still replaces the base location, since the test is on type.
QString CourseSession::location() const
{
    const JsonValue* value = patch_.find(QStringLiteral("location"));
    return value && value->isString() ? value->toString() : baseLocation_;
}

// The text isn't checked against a list, either here or on reading; an unknown status passes
// through unchanged.
QString CourseSession::status() const
{
    const JsonValue* value = patch_.find(QStringLiteral("status"));
    return value && value->isString() ? value->toString() : baseStatus_;
}

bool CourseSession::active() const
{
    // Goes through status(), so a patch can deactivate a session whose base is active, or the
    // reverse. The comparison is exact and case-sensitive.
    return status() == QLatin1String("active") && meta_.isLive();
}

// The form depends on ruleId alone. Neither form names the course, so sessions of different
// courses can share a reference.
QString CourseSession::reference() const
{
    // Built by hand: overlap warnings ask for hundreds of these per plan.
    if (!ruleId_)
        return u'S' + QString::number(lessonIndex_);
    // A rule session without a source week gets week 0: lesson 2 reads "W0L2".
    return u'W' + QString::number(sourceWeek_.value_or(0)) + u'L' + QString::number(lessonIndex_);
}

// Replaces the whole patch instead of merging into it. If the old patch held location and the new
// one holds just status, the location returns to its base value; to keep earlier changes, start
// from patch(), edit that copy and pass it in.
CourseSession CourseSession::withPatch(const JsonObject& patch, qint64 now) const
{
    CourseSession copy = *this;
    // The copy gets the revised metadata; this session keeps its own.
    copy.meta_ = meta_.revised(now);
    copy.patch_ = patch;
    return copy;
}

} // namespace velorin
