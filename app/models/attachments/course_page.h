/*
 * Holds a course's Markdown page as a value without setters; a change means building a new page.
 */
#pragma once

#include "models/common/record_meta.h"

namespace velorin {

// The Markdown home page of one course.
class CoursePage {
public:
    CoursePage(RecordMeta meta, QString courseId, QString body);

    // Throws FormatError when a header column, course_id or body_markdown is missing or mistyped.
    static CoursePage fromMap(const RowMap& row);
    RowMap toMap() const;

    const RecordMeta& meta() const { return meta_; }
    const QString& id() const { return meta_.id(); }
    const QString& courseId() const { return courseId_; }
    const QString& body() const { return body_; }

private:
    RecordMeta meta_;
    QString courseId_;
    QString body_;
};

} // namespace velorin
