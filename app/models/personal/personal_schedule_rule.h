#pragma once

#include "models/common/record_meta.h"

#include <QString>

#include <optional>

namespace velorin {

// A weekly rule: one weekday, a date range, wall-clock times in its own zone. Its occurrences
// are PersonalSchedule rows that point back to it.
class PersonalScheduleRule {
public:
    PersonalScheduleRule(RecordMeta meta, QString ruleKey, QString title, QString notes,
                         QString validFrom, QString validUntil, QString startTime, QString endTime,
                         QString timezone, qint64 weekday, qint64 endDayOffset, bool enabled,
                         std::optional<QString> importBatchId = std::nullopt);

    // enabled is true only for the integer 1; any other value reads as a disabled rule.
    static PersonalScheduleRule fromMap(const RowMap& row);
    RowMap toMap() const;

    const RecordMeta& meta() const { return meta_; }
    const QString& id() const { return meta_.id(); }
    const QString& ruleKey() const { return ruleKey_; }
    const QString& title() const { return title_; }
    const QString& notes() const { return notes_; }
    const QString& validFrom() const { return validFrom_; }
    const QString& validUntil() const { return validUntil_; }
    const QString& startTime() const { return startTime_; }
    const QString& endTime() const { return endTime_; }
    const QString& timezone() const { return timezone_; }
    qint64 weekday() const { return weekday_; }
    qint64 endDayOffset() const { return endDayOffset_; }
    bool enabled() const { return enabled_; }
    const std::optional<QString>& importBatchId() const { return importBatchId_; }

    PersonalScheduleRule withMeta(RecordMeta meta) const;
    PersonalScheduleRule withEnabled(bool enabled) const;

    bool operator==(const PersonalScheduleRule& other) const;
    bool operator!=(const PersonalScheduleRule& other) const { return !(*this == other); }

private:
    RecordMeta meta_;
    QString ruleKey_;
    QString title_;
    QString notes_;
    QString validFrom_;
    QString validUntil_;
    QString startTime_;
    QString endTime_;
    QString timezone_;
    qint64 weekday_;
    qint64 endDayOffset_;
    bool enabled_;
    std::optional<QString> importBatchId_;
};

} // namespace velorin
