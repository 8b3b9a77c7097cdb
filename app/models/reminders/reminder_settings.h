#pragma once

#include "models/reminders/reminder_group.h"
#include "platform/row_map.h"

#include <QString>

#include <optional>

namespace velorin {

// The reminder preferences of one data space: the single row of reminder_settings.
class ReminderSettings {
public:
    static constexpr qint64 kMaxLeadMinutes = 1440;

    // A lead time is a whole number of minutes from 0 to kMaxLeadMinutes.
    static constexpr bool validLead(qint64 minutes) { return minutes >= 0 && minutes <= kMaxLeadMinutes; }

    // The defaults: revision 1, leads 15 / 5 / 5 minutes, every group off.
    ReminderSettings() = default;
    ReminderSettings(qint64 revision, qint64 courseLeadMinutes, qint64 personalLeadMinutes, qint64 taskLeadMinutes,
                     bool courseEnabled, bool personalEnabled, bool taskEnabled);

    // The stored row: every integer as it is, a switch on only for the value 1. No range check.
    static ReminderSettings fromMap(const RowMap& row);
    // revision, course_enabled, course_lead_minutes, personal_enabled, personal_lead_minutes,
    // task_enabled, task_lead_minutes (switches as 1 or 0).
    RowMap toMap() const;

    // "提醒提前量需为 0–1440 分钟的整数。", the one sentence for any invalid value.
    static QString invalidText();

    qint64 revision() const { return revision_; }
    qint64 courseLeadMinutes() const { return courseLeadMinutes_; }
    qint64 personalLeadMinutes() const { return personalLeadMinutes_; }
    qint64 taskLeadMinutes() const { return taskLeadMinutes_; }
    bool courseEnabled() const { return courseEnabled_; }
    bool personalEnabled() const { return personalEnabled_; }
    bool taskEnabled() const { return taskEnabled_; }

    qint64 leadMinutes(ReminderGroup group) const;
    bool enabled(ReminderGroup group) const;
    bool anyEnabled() const { return courseEnabled_ || personalEnabled_ || taskEnabled_; }

    // Every lead time valid, whatever the revision.
    bool leadsValid() const;
    // Revision at least 1 and every lead time valid.
    bool isValid() const;
    // Throws FormatError(invalidText()) unless valid.
    void validate() const;

    // The lead times are always kept.
    ReminderSettings copyWith(std::optional<bool> courseEnabled = std::nullopt,
                              std::optional<bool> personalEnabled = std::nullopt,
                              std::optional<bool> taskEnabled = std::nullopt,
                              std::optional<qint64> revision = std::nullopt) const;
    ReminderSettings withEnabled(ReminderGroup group, bool on) const;
    // Same switches and lead times; the revision is ignored.
    bool sameValues(const ReminderSettings& other) const;

    bool operator==(const ReminderSettings& other) const = default;

private:
    qint64 revision_ = 1;
    qint64 courseLeadMinutes_ = 15;
    qint64 personalLeadMinutes_ = 5;
    qint64 taskLeadMinutes_ = 5;
    bool courseEnabled_ = false;
    bool personalEnabled_ = false;
    bool taskEnabled_ = false;
};

} // namespace velorin
