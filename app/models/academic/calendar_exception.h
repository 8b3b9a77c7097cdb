#pragma once

#include "models/common/record_meta.h"

#include <array>

namespace velorin {

// What a calendar day does to the normal week.
enum class CalendarEffect { notice, noClass, useDay };

inline constexpr std::array<CalendarEffect, 3> kCalendarEffects{
    CalendarEffect::notice, CalendarEffect::noClass, CalendarEffect::useDay};

QString storedText(CalendarEffect effect);
QString label(CalendarEffect effect);
// The member whose stored text equals text; StateError when none does.
CalendarEffect readCalendarEffect(const QString& text);

// One calendar day of a semester that differs from the normal week.
class CalendarException {
public:
    CalendarException(RecordMeta meta, QString semesterId, QString actualDate, QString label,
                      QString notes, std::optional<QString> sourceDate,
                      std::optional<qint64> teachingWeekOverride, CalendarEffect effect);

    static CalendarException fromMap(const RowMap& row);
    RowMap toMap() const;

    const RecordMeta& meta() const { return meta_; }
    const QString& id() const { return meta_.id(); }
    const QString& semesterId() const { return semesterId_; }
    const QString& actualDate() const { return actualDate_; }
    const QString& label() const { return label_; }
    const QString& notes() const { return notes_; }
    const std::optional<QString>& sourceDate() const { return sourceDate_; }
    const std::optional<qint64>& teachingWeekOverride() const { return teachingWeekOverride_; }
    CalendarEffect effect() const { return effect_; }

private:
    RecordMeta meta_;
    QString semesterId_;
    QString actualDate_;
    QString label_;
    QString notes_;
    std::optional<QString> sourceDate_;
    std::optional<qint64> teachingWeekOverride_;
    CalendarEffect effect_;
};

} // namespace velorin
