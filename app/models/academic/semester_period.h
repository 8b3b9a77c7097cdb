#pragma once

#include "models/common/record_meta.h"

namespace velorin {

// One numbered class period of a semester's school day; times are "HH:mm" in the school zone.
class SemesterPeriod {
public:
    SemesterPeriod(RecordMeta meta, QString semesterId, QString startTime, QString endTime,
                   qint64 number);

    static SemesterPeriod fromMap(const RowMap& row);
    RowMap toMap() const;

    const RecordMeta& meta() const { return meta_; }
    const QString& id() const { return meta_.id(); }
    const QString& semesterId() const { return semesterId_; }
    const QString& startTime() const { return startTime_; }
    const QString& endTime() const { return endTime_; }
    qint64 number() const { return number_; }

private:
    RecordMeta meta_;
    QString semesterId_;
    QString startTime_;
    QString endTime_;
    qint64 number_;
};

} // namespace velorin
