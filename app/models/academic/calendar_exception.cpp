/*
 * Converts calendar days that differ from the normal week between stored rows and typed values.
 * fromMap reads a row and turns its effect text into the enum through readCalendarEffect, and
 * toMap writes the same columns back using storedText. The stored texts are the data format, while
 * the labels are for display only.
 */
#include "models/academic/calendar_exception.h"

#include "models/common/row_fields.h"
#include "platform/errors.h"

namespace velorin {

QString storedText(CalendarEffect effect)
{
    // There is no default case, so compilers that check enum switches can warn when a new effect
    // is left out. A value outside the enum falls through to a null string.
    switch (effect) {
    case CalendarEffect::notice: return QStringLiteral("notice");
    case CalendarEffect::noClass: return QStringLiteral("no_class");
    case CalendarEffect::useDay: return QStringLiteral("use_day");
    }
    return {};
}

QString label(CalendarEffect effect)
{
    switch (effect) {
    case CalendarEffect::notice: return QStringLiteral("正常上课 / 说明");
    case CalendarEffect::noClass: return QStringLiteral("停课");
    case CalendarEffect::useDay: return QStringLiteral("调休补课");
    }
    return {};
}

CalendarEffect readCalendarEffect(const QString& text)
{
    // Searching through storedText keeps reading and writing in step, but a new effect must also
    // join kCalendarEffects or its rows cannot be read. The match is exact: "no_class" is found,
    // "No_Class" throws.
    for (CalendarEffect effect : kCalendarEffects) {
        if (storedText(effect) == text)
            return effect;
    }
    throw StateError(QStringLiteral("校历类型无效。"));
}

CalendarException::CalendarException(RecordMeta meta, QString semesterId, QString actualDate,
                                     QString label, QString notes,
                                     std::optional<QString> sourceDate,
                                     std::optional<qint64> teachingWeekOverride,
                                     CalendarEffect effect)
    : meta_(std::move(meta)), semesterId_(std::move(semesterId)),
      actualDate_(std::move(actualDate)), label_(std::move(label)), notes_(std::move(notes)),
      sourceDate_(std::move(sourceDate)), teachingWeekOverride_(teachingWeekOverride),
      effect_(effect)
{
}

CalendarException CalendarException::fromMap(const RowMap& row)
{
    RecordMeta meta = RecordMeta::fromMap(row);
    QString semesterId = fields::text(row, "semester_id");
    QString actualDate = fields::text(row, "actual_date");
    // An unknown effect throws here, before an object exists. Separate statements also fix the
    // reading order, which C++ leaves open among the call arguments below.
    const CalendarEffect effect = readCalendarEffect(fields::text(row, "effect"));
    return CalendarException(std::move(meta), std::move(semesterId), std::move(actualDate),
                             fields::text(row, "label"), fields::text(row, "notes"),
                             fields::optionalText(row, "source_date"),
                             fields::optionalInteger(row, "teaching_week_override"), effect);
}

RowMap CalendarException::toMap() const
{
    // The column names must match those in fromMap, otherwise a saved row would not read back as
    // the same value.
    RowMap row = meta_.toMap();
    row.insert(QStringLiteral("semester_id"), semesterId_);
    row.insert(QStringLiteral("actual_date"), actualDate_);
    row.insert(QStringLiteral("effect"), storedText(effect_));
    row.insert(QStringLiteral("source_date"), fields::nullable(sourceDate_));
    row.insert(QStringLiteral("teaching_week_override"), fields::nullable(teachingWeekOverride_));
    row.insert(QStringLiteral("label"), label_);
    row.insert(QStringLiteral("notes"), notes_);
    return row;
}

} // namespace velorin
