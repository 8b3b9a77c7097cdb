/*
 * Holds a semester as a value without setters; fromMap() and toMap() carry it to and from storage.
 */
#pragma once

#include "models/common/record_meta.h"

namespace velorin {

// One teaching term: its dates ("YYYY-MM-DD", never parsed here), week count and school zone.
class Semester {
public:
    // Five QStrings follow one another, three of them dates in the same format, so a mix-up
    // compiles and looks plausible in the data.
    Semester(RecordMeta meta, QString name, QString startDate, QString endDate, QString week1Monday,
             QString timezone, qint64 weekCount, std::optional<qint64> archivedAt = std::nullopt);

    static Semester fromMap(const RowMap& row);
    RowMap toMap() const;

    const RecordMeta& meta() const { return meta_; }
    const QString& id() const { return meta_.id(); }
    const QString& name() const { return name_; }
    const QString& startDate() const { return startDate_; }
    const QString& endDate() const { return endDate_; }
    // Kept as its own field and not derived from startDate, so code that changes one must set the
    // other as needed.
    const QString& week1Monday() const { return week1Monday_; }
    const QString& timezone() const { return timezone_; }
    qint64 weekCount() const { return weekCount_; }
    const std::optional<qint64>& archivedAt() const { return archivedAt_; }

private:
    RecordMeta meta_;
    QString name_;
    QString startDate_;
    QString endDate_;
    QString week1Monday_;
    QString timezone_;
    qint64 weekCount_;
    std::optional<qint64> archivedAt_;
};

} // namespace velorin
