/*
 * Converts a class period to and from a row of named columns, with RecordMeta handling the shared
 * ones.
 */
#include "models/academic/semester_period.h"

#include "models/common/row_fields.h"

namespace velorin {

SemesterPeriod::SemesterPeriod(RecordMeta meta, QString semesterId, QString startTime,
                               QString endTime, qint64 number)
    : meta_(std::move(meta)), semesterId_(std::move(semesterId)), startTime_(std::move(startTime)),
      endTime_(std::move(endTime)), number_(number)
{
}

// Times stay text and aren't checked for format or order. The number is stored under
// "period_number", not "number", and has to keep that name in both directions.
SemesterPeriod SemesterPeriod::fromMap(const RowMap& row)
{
    return SemesterPeriod(RecordMeta::fromMap(row), fields::text(row, "semester_id"),
                          fields::text(row, "start_time"), fields::text(row, "end_time"),
                          fields::integer(row, "period_number"));
}

RowMap SemesterPeriod::toMap() const
{
    RowMap row = meta_.toMap();
    row.insert(QStringLiteral("semester_id"), semesterId_);
    row.insert(QStringLiteral("period_number"), number_);
    row.insert(QStringLiteral("start_time"), startTime_);
    row.insert(QStringLiteral("end_time"), endTime_);
    return row;
}

} // namespace velorin
