/*
 * Converts a semester to and from a row of named columns, leaving the metadata columns to
 * RecordMeta. Dates and time zone pass through as plain text in both directions.
 */
#include "models/academic/semester.h"

#include "models/common/row_fields.h"

namespace velorin {

Semester::Semester(RecordMeta meta, QString name, QString startDate, QString endDate,
                   QString week1Monday, QString timezone, qint64 weekCount,
                   std::optional<qint64> archivedAt)
    : meta_(std::move(meta)), name_(std::move(name)), startDate_(std::move(startDate)),
      endDate_(std::move(endDate)), week1Monday_(std::move(week1Monday)),
      timezone_(std::move(timezone)), weekCount_(weekCount), archivedAt_(archivedAt)
{
}

// Doesn't compare the fields with each other: an end date before the start, or a week count that
// doesn't fit the dates, is accepted here.
Semester Semester::fromMap(const RowMap& row)
{
    return Semester(RecordMeta::fromMap(row), fields::text(row, "name"),
                    fields::text(row, "start_date"), fields::text(row, "end_date"),
                    fields::text(row, "week1_monday"), fields::text(row, "timezone"),
                    fields::integer(row, "week_count"), fields::optionalInstant(row, "archived_at"));
}

RowMap Semester::toMap() const
{
    RowMap row = meta_.toMap();
    row.insert(QStringLiteral("name"), name_);
    row.insert(QStringLiteral("start_date"), startDate_);
    row.insert(QStringLiteral("end_date"), endDate_);
    row.insert(QStringLiteral("week1_monday"), week1Monday_);
    row.insert(QStringLiteral("week_count"), weekCount_);
    row.insert(QStringLiteral("timezone"), timezone_);
    // A semester that isn't archived still gets this column, so the row's keys don't depend on its
    // state.
    row.insert(QStringLiteral("archived_at"), fields::nullable(archivedAt_));
    return row;
}

} // namespace velorin
