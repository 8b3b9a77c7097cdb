#pragma once

#include "models/common/record_meta.h"
#include "models/academic/session_type.h"

#include <QList>

namespace velorin {

// One weekly meeting pattern of a course; its teaching weeks are stored apart
// (course_rule_weeks) and kept in the order they were given, without repeats.
class CourseRule {
public:
    CourseRule(RecordMeta meta, QString courseId, QString ruleKey, QString location,
               qint64 weekday, qint64 startPeriod, qint64 endPeriod, QList<qint64> weeks,
               SessionType type, bool enabled);

    // weeks come from the rule's week rows, read apart.
    static CourseRule fromMap(const RowMap& row, const QList<qint64>& weeks);
    RowMap toMap() const;

    const RecordMeta& meta() const { return meta_; }
    const QString& id() const { return meta_.id(); }
    const QString& courseId() const { return courseId_; }
    const QString& ruleKey() const { return ruleKey_; }
    const QString& location() const { return location_; }
    qint64 weekday() const { return weekday_; }
    qint64 startPeriod() const { return startPeriod_; }
    qint64 endPeriod() const { return endPeriod_; }
    const QList<qint64>& weeks() const { return weeks_; }
    SessionType type() const { return type_; }
    bool enabled() const { return enabled_; }

private:
    RecordMeta meta_;
    QString courseId_;
    QString ruleKey_;
    QString location_;
    qint64 weekday_;
    qint64 startPeriod_;
    qint64 endPeriod_;
    QList<qint64> weeks_;
    SessionType type_;
    bool enabled_;
};

} // namespace velorin
