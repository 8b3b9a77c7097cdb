/*
 * Builds the rows that schedule forms and save confirmations have in common. Each add function
 * creates its widgets with host as parent and appends them to the caller's column, so the order of
 * the calls is the order on the page. The inputs handed back are the bare editors, while the
 * column holds the wrappers around them. Start and end date are tied together by the picker
 * field's aboutToSet signal, which comes before the field's own text changes.
 */
#include "ui/personal/editor_parts.h"

#include "domain/agenda/schedule_query.h"
#include "ui/widgets/form_field.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace velorin::personal {

QPlainTextEdit* addNotesField(QVBoxLayout* column, const QString& key, int limit, QWidget* host)
{
    auto* notes = new QPlainTextEdit(host);
    notes->setObjectName(key);
    notes->setTabChangesFocus(true);
    // Both bounds follow the font's line spacing plus a fixed 16 px: a spacing of 20 px gives a
    // height between 56 and 96 px.
    const int line = notes->fontMetrics().lineSpacing();
    notes->setMinimumHeight(line * 2 + 16);
    notes->setMaximumHeight(line * 4 + 16);
    auto* field = new FormField(QStringLiteral("备注（可选）"), notes, host);
    field->setLimit(limit);
    column->addWidget(field);
    return notes;
}

SpanFields addSpanFields(QVBoxLayout* column, const QString& keyPrefix, std::function<QDate()> today, QWidget* host)
{
    using Kind = PersonalPickerField::Kind;
    SpanFields fields;
    fields.startDate = new PersonalPickerField(Kind::Date, QStringLiteral("开始日期"),
                                               keyPrefix + QStringLiteral("-start-date"), today, host);
    fields.startTime = new PersonalPickerField(Kind::Time, QStringLiteral("开始时间"),
                                               keyPrefix + QStringLiteral("-start-time"), today, host);
    fields.endDate = new PersonalPickerField(Kind::Date, QStringLiteral("结束日期"),
                                             keyPrefix + QStringLiteral("-end-date"), today, host);
    fields.endTime = new PersonalPickerField(Kind::Time, QStringLiteral("结束时间"),
                                             keyPrefix + QStringLiteral("-end-time"), today, host);
    auto* pairs = new FieldPairs(host);
    // The order matters: FieldPairs fills row by row, so each date must come directly before its
    // time to share a row with it.
    for (PersonalPickerField* field : {fields.startDate, fields.startTime, fields.endDate, fields.endTime})
        pairs->addField(new FormField(field->labelWithFormat(), field, host));
    column->addWidget(pairs);
    PersonalPickerField* endDate = fields.endDate;
    // The texts are compared as they stand. With both at 2026-09-14, picking 2026-09-16 moves
    // both; an end of 2026-09-15 stays. Two empty fields also agree, so the first pick fills the
    // end too. With endDate as the context object, the connection ends when that field is
    // destroyed.
    QObject::connect(fields.startDate, &PersonalPickerField::aboutToSet, endDate,
                     [endDate](const QString& before, const QString& picked) {
                         if (endDate->text() == before)
                             endDate->setText(picked);
                     });
    return fields;
}

void addOverlaps(QVBoxLayout* column, const QList<ScheduleEntry>& overlaps, const QString& zone,
                 const QString& headingKey, const QString& lineKeyPrefix, QWidget* host)
{
    // This line carries headingKey as well, so the key finds a label whether or not there are
    // overlaps.
    if (overlaps.isEmpty()) {
        column->addWidget(
            textLabel(QStringLiteral("当前日程未发现时间重叠。"), host, theme::TextRole::Body, headingKey));
        return;
    }
    QLabel* heading =
        textLabel(QStringLiteral("时间重叠（可确认后仍然保存）："), host, theme::TextRole::Warning, headingKey);
    column->addWidget(heading);
    for (const ScheduleEntry& entry : overlaps) {
        // Every overlapping entry has an end: points never overlap.
        const QString span = formatInstant(entry.start(), zone) + QStringLiteral(" → ") +
                             formatInstant(entry.end().value_or(entry.start()), zone);
        column->addWidget(textLabel(entry.title() + QLatin1Char('\n') + span, host, theme::TextRole::Body,
                                    lineKeyPrefix + entry.key()));
    }
}

QWidget* confirmationOwner(QWidget* context)
{
    QWidget* owner = context ? context->window() : nullptr;
    // Goes up one step only: a dialog with a parent gives way to the parent's window, while a
    // dialog without one stays the owner. A null context fails the cast and comes back as null.
    if (qobject_cast<QDialog*>(owner) && owner->parentWidget())
        owner = owner->parentWidget()->window();
    return owner;
}

} // namespace velorin::personal
