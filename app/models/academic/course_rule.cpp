/*
 * Builds course rules from a row plus a separate list of weeks, and writes the row part back. The
 * constructor removes repeated weeks, so that holds for rules read from storage and for rules
 * built directly. A round trip needs more than toMap(): the caller must carry weeks() across as
 * well.
 */
#include "models/academic/course_rule.h"

#include "models/common/row_fields.h"

namespace velorin {

namespace {

// Keeps the first occurrence of each week and does not sort: 3, 1, 3, 2 becomes 3, 1, 2.
QList<qint64> distinctInOrder(const QList<qint64>& weeks)
{
    QList<qint64> result;
    result.reserve(weeks.size());
    for (qint64 week : weeks) {
        if (!result.contains(week))
            result.append(week);
    }
    return result;
}

} // namespace

CourseRule::CourseRule(RecordMeta meta, QString courseId, QString ruleKey, QString location,
                       qint64 weekday, qint64 startPeriod, qint64 endPeriod, QList<qint64> weeks,
                       SessionType type, bool enabled)
    : meta_(std::move(meta)), courseId_(std::move(courseId)), ruleKey_(std::move(ruleKey)),
      location_(std::move(location)), weekday_(weekday), startPeriod_(startPeriod),
      endPeriod_(endPeriod), weeks_(distinctInOrder(weeks)), type_(type), enabled_(enabled)
{
}

CourseRule CourseRule::fromMap(const RowMap& row, const QList<qint64>& weeks)
{
    RecordMeta meta = RecordMeta::fromMap(row);
    const std::optional<SessionType> type = sessionTypeFromText(fields::text(row, "session_type"));
    // The dereference of type below relies on invalidField() not returning.
    if (!type)
        fields::invalidField("session_type");
    return CourseRule(std::move(meta), fields::text(row, "course_id"), fields::text(row, "rule_key"),
                      fields::text(row, "location"), fields::integer(row, "weekday"),
                      fields::integer(row, "start_period"), fields::integer(row, "end_period"),
                      weeks, *type, fields::integer(row, "enabled") == 1);
}

// Leaves the weeks out, so saving this map alone loses them.
RowMap CourseRule::toMap() const
{
    RowMap row = meta_.toMap();
    row.insert(QStringLiteral("course_id"), courseId_);
    row.insert(QStringLiteral("rule_key"), ruleKey_);
    row.insert(QStringLiteral("weekday"), weekday_);
    row.insert(QStringLiteral("start_period"), startPeriod_);
    row.insert(QStringLiteral("end_period"), endPeriod_);
    row.insert(QStringLiteral("session_type"), storedText(type_));
    row.insert(QStringLiteral("location"), location_);
    // Written as 1 or 0; fromMap() takes exactly 1 as enabled, so a stored 2 would read as
    // disabled.
    row.insert(QStringLiteral("enabled"), qint64(enabled_ ? 1 : 0));
    return row;
}

} // namespace velorin
