#pragma once

// Pieces the schedule editors share (exams, personal schedules, weekly rules): the notes field,
// the start and end fields, and the overlap part of their save confirmations.

#include "ui/personal/personal_display.h"

#include <QList>

#include <functional>

class QPlainTextEdit;
class QVBoxLayout;

namespace velorin {

class ScheduleEntry;

namespace personal {

// "备注（可选）": two to four lines high, Tab moves on, at most limit characters.
QPlainTextEdit* addNotesField(QVBoxLayout* column, const QString& key, int limit, QWidget* host);

// "开始日期", "开始时间", "结束日期" and "结束时间" (keys: the prefix + "-start-date", …), a date
// beside its time. A start date picked while both dates agree moves the end date along; typing
// does not.
struct SpanFields {
    PersonalPickerField* startDate = nullptr;
    PersonalPickerField* startTime = nullptr;
    PersonalPickerField* endDate = nullptr;
    PersonalPickerField* endTime = nullptr;
};
SpanFields addSpanFields(QVBoxLayout* column, const QString& keyPrefix, std::function<QDate()> today, QWidget* host);

// The overlaps of a save confirmation: the line saying there are none, or the heading in the
// warning colour and each entry's title over its span in the zone.
void addOverlaps(QVBoxLayout* column, const QList<ScheduleEntry>& overlaps, const QString& zone,
                 const QString& headingKey, const QString& lineKeyPrefix, QWidget* host);

// The window a confirmation opens over: over an editor it is sized and centred by the main
// window, like the editor itself.
QWidget* confirmationOwner(QWidget* context);

} // namespace personal

} // namespace velorin
