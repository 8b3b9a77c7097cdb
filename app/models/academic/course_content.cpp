/*
 * Converts a knowledge point to and from a row of named columns. Metadata columns go through
 * RecordMeta and the others are read and written here, so a new column needs a line in both
 * fromMap() and toMap().
 */
#include "models/academic/course_content.h"

#include "models/common/row_fields.h"

namespace velorin {

CourseContent::CourseContent(RecordMeta meta, QString sessionId, QString title, QString notes,
                             qint64 position)
    : meta_(std::move(meta)), sessionId_(std::move(sessionId)), title_(std::move(title)),
      notes_(std::move(notes)), position_(position)
{
}

CourseContent CourseContent::fromMap(const RowMap& row)
{
    return CourseContent(RecordMeta::fromMap(row), fields::text(row, "session_id"),
                         fields::text(row, "title"), fields::text(row, "notes"),
                         fields::integer(row, "position"));
}

// Stores position as it was given; this class neither checks its range nor compares it with other
// items.
RowMap CourseContent::toMap() const
{
    RowMap row = meta_.toMap();
    row.insert(QStringLiteral("session_id"), sessionId_);
    row.insert(QStringLiteral("title"), title_);
    row.insert(QStringLiteral("notes"), notes_);
    row.insert(QStringLiteral("position"), position_);
    return row;
}

} // namespace velorin
