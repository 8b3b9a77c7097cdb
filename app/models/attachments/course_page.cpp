/*
 * Converts a course page to and from its row, leaving the header columns to RecordMeta.
 */
#include "models/attachments/course_page.h"

#include "models/common/row_fields.h"

namespace velorin {

CoursePage::CoursePage(RecordMeta meta, QString courseId, QString body)
    : meta_(std::move(meta)), courseId_(std::move(courseId)), body_(std::move(body))
{
}

CoursePage CoursePage::fromMap(const RowMap& row)
{
    // A missing or mistyped column throws here, so no half-read page comes into being.
    return CoursePage(RecordMeta::fromMap(row), fields::text(row, "course_id"),
                      fields::text(row, "body_markdown"));
}

RowMap CoursePage::toMap() const
{
    // The page's own columns join the header's in one flat row.
    RowMap row = meta_.toMap();
    row.insert(QStringLiteral("course_id"), courseId_);
    row.insert(QStringLiteral("body_markdown"), body_);
    return row;
}

} // namespace velorin
