/*
 * Converts a course between its object form and a row of named columns. fromMap() lets RecordMeta
 * read the shared columns and takes the rest by name; toMap() starts from the metadata's own map
 * and adds to it. The two must agree on each column name, or a written row no longer reads back.
 */
#include "models/academic/course.h"

#include "models/common/row_fields.h"

namespace velorin {

Course::Course(RecordMeta meta, QString semesterId, QString code, QString name, QString teacher,
               QString color, std::optional<qint64> archivedAt)
    : meta_(std::move(meta)), semesterId_(std::move(semesterId)), code_(std::move(code)),
      name_(std::move(name)), teacher_(std::move(teacher)), color_(std::move(color)),
      archivedAt_(archivedAt)
{
}

Course Course::fromMap(const RowMap& row)
{
    return Course(RecordMeta::fromMap(row), fields::text(row, "semester_id"),
                  fields::text(row, "code"), fields::text(row, "name"),
                  fields::text(row, "teacher"), fields::text(row, "color"),
                  fields::optionalInstant(row, "archived_at"));
}

RowMap Course::toMap() const
{
    RowMap row = meta_.toMap();
    row.insert(QStringLiteral("semester_id"), semesterId_);
    row.insert(QStringLiteral("code"), code_);
    row.insert(QStringLiteral("name"), name_);
    row.insert(QStringLiteral("teacher"), teacher_);
    row.insert(QStringLiteral("color"), color_);
    // The column is inserted even without an archive time, so the row has the same keys either
    // way.
    row.insert(QStringLiteral("archived_at"), fields::nullable(archivedAt_));
    return row;
}

} // namespace velorin
