/*
 * Holds a knowledge point as a value without setters, tied to its class session by sessionId.
 */
#pragma once

#include "models/common/record_meta.h"

namespace velorin {

// A knowledge point of one class session.
class CourseContent {
public:
    // sessionId, title and notes are all QStrings, so a swapped pair compiles and shows up later
    // as data in the wrong column.
    CourseContent(RecordMeta meta, QString sessionId, QString title, QString notes, qint64 position);

    static CourseContent fromMap(const RowMap& row);
    RowMap toMap() const;

    const RecordMeta& meta() const { return meta_; }
    const QString& id() const { return meta_.id(); }
    const QString& sessionId() const { return sessionId_; }
    const QString& title() const { return title_; }
    const QString& notes() const { return notes_; }
    qint64 position() const { return position_; }

private:
    RecordMeta meta_;
    QString sessionId_;
    QString title_;
    QString notes_;
    qint64 position_;
};

} // namespace velorin
