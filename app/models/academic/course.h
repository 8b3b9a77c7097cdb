/*
 * Holds a course as a value with getters and no setters, so a change means building a new object.
 */
#pragma once

#include "models/common/record_meta.h"

namespace velorin {

// One course of a semester.
class Course {
public:
    // Five QStrings stand side by side here, so arguments given in the wrong order still compile.
    // Leaving out archivedAt gives a course without an archive time.
    Course(RecordMeta meta, QString semesterId, QString code, QString name, QString teacher,
           QString color, std::optional<qint64> archivedAt = std::nullopt);

    static Course fromMap(const RowMap& row);
    RowMap toMap() const;

    // The getters return references into this object; don't keep one taken from a temporary.
    const RecordMeta& meta() const { return meta_; }
    const QString& id() const { return meta_.id(); }
    const QString& semesterId() const { return semesterId_; }
    const QString& code() const { return code_; }
    const QString& name() const { return name_; }
    const QString& teacher() const { return teacher_; }
    const QString& color() const { return color_; }
    const std::optional<qint64>& archivedAt() const { return archivedAt_; }

private:
    RecordMeta meta_;
    QString semesterId_;
    QString code_;
    QString name_;
    QString teacher_;
    QString color_;
    std::optional<qint64> archivedAt_;
};

} // namespace velorin
