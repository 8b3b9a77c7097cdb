/*
 * Supplies the personal schedule screens with default services, time texts, small label and button
 * helpers, a pair layout that reflows, and a date or time field with a picker. A click on the
 * field's button runs openPicker, which derives a proposal from the typed text and starts a
 * detached coroutine. The coroutine waits for the dialog, announces the pick with aboutToSet and
 * then writes the text. The dynamic property "picking" is shared by both sides: openPicker sets it
 * and the coroutine clears it, which keeps a field to one picker at a time.
 */
#include "ui/personal/personal_display.h"

#include "domain/academic/academic_validation.h"
#include "domain/academic/school_time.h"
#include "models/personal/personal_schedule.h"
#include "models/tasks/velo_task.h"
#include "platform/civil_date.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/id_source.h"
#include "platform/timer_source.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/time_picker_dialog.h"
#include "ui/widgets/text_label.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace velorin {

// The struct only borrows its pointers and never deletes them, so a clock passed in must outlive
// the references given out here. The same holds for the ids and timers below.
const Clock& PersonalEnvironment::clockOrSystem() const
{
    return clock ? *clock : SystemClock::instance();
}

IdSource& PersonalEnvironment::idsOrRandom() const
{
    return ids ? *ids : RandomIdSource::instance();
}

TimerSource& PersonalEnvironment::timersOrSystem() const
{
    return timers ? *timers : TimerSource::system();
}

namespace personal {

QString formatInstant(qint64 instant, const QString& zone)
{
    const std::optional<ZonedReading> reading = SchoolTime::tryLocal(instant, zone);
    if (!reading)
        return formatDate(QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC));
    // The wall time is already converted, so it is labelled UTC merely to carry its digits: UTC
    // has no clock changes, and no reading falls into a skipped hour. Seconds are dropped.
    return formatDate(QDateTime(QDate(reading->year, reading->month, reading->day),
                                QTime(reading->hour, reading->minute), Qt::UTC));
}

QString timeLine(const PersonalSchedule& schedule)
{
    const QString zone = schedule.timezone();
    return formatInstant(schedule.start(), zone) + QStringLiteral(" → ") + formatInstant(schedule.end(), zone)
           + QStringLiteral(" · ") + zone;
}

QString weekdayName(qint64 weekday)
{
    static const QStringList names{QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"),
                                   QStringLiteral("周四"), QStringLiteral("周五"), QStringLiteral("周六"),
                                   QStringLiteral("周日")};
    // The range is checked on the 64-bit value before the cast to int. 1 reads index 0 and 7 reads
    // index 6; a value outside, such as 8, is shown as its number.
    return weekday >= 1 && weekday <= 7 ? names.at(int(weekday - 1)) : QString::number(weekday);
}

// The instant is in milliseconds since the epoch. 17:00 UTC on 14 September is already 15
// September in a zone eight hours ahead, so the zone decides the day.
QDate today(qint64 now, const QString& zone)
{
    if (const std::optional<ZonedReading> reading = SchoolTime::tryLocal(now, zone))
        return QDate(reading->year, reading->month, reading->day);
    return QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).date();
}

QLabel* textLabel(const QString& text, QWidget* parent, theme::TextRole role, const QString& objectName)
{
    return plainLabel(text, role, parent, objectName);
}

QPushButton* textButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a field could
    // then click this one.
    button->setAutoDefault(false);
    theme::setButtonKind(button, theme::ButtonKind::Text);
    return button;
}

void setEnabledIfChanged(QWidget* widget, bool enabled)
{
    if (widget->isEnabled() != enabled)
        widget->setEnabled(enabled);
}

void showText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
    // Runs even when the text stayed the same, so visibility follows the text although the label
    // was hidden or shown elsewhere.
    label->setVisible(!text.isEmpty());
}

} // namespace personal

namespace {

// Below this width a pair of fields is too tight for "开始日期（YYYY-MM-DD）".
constexpr int kPairWidth = 440;

} // namespace

FieldPairs::FieldPairs(QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // columns_ starts at 0, and addField divides by it. This call must come before the first field
    // is added.
    arrange(2);
}

void FieldPairs::addField(QWidget* field)
{
    // The field becomes a child of this widget, whatever parent it was created with. Its place
    // follows from its index: with two columns the third field (index 2) lands in row 1, column 0.
    field->setParent(this);
    fields_.append(field);
    const int at = int(fields_.size()) - 1;
    static_cast<QGridLayout*>(layout())->addWidget(field, at / columns_, at % columns_);
}

void FieldPairs::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Called on every resize, but arrange() returns at once unless the count changes: 440 px gives
    // two columns, 439 px gives one.
    arrange(width() >= kPairWidth ? 2 : 1);
}

void FieldPairs::arrange(int columns)
{
    if (columns == columns_)
        return;
    columns_ = columns;
    auto* grid = static_cast<QGridLayout*>(layout());
    // All fields leave the grid before they are placed again, so none keeps its old cell. Removal
    // touches only the layout: the widgets remain children and keep what was typed.
    for (QWidget* field : fields_)
        grid->removeWidget(field);
    for (int at = 0; at < fields_.size(); ++at)
        grid->addWidget(fields_.at(at), at / columns, at % columns);
    // Stretch only the columns in use, so one column takes the whole width.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, columns == 2 ? 1 : 0);
}

namespace {

// The parameters are taken by value because the coroutine goes on after openPicker has returned.
// The QPointer turns null if the field is destroyed while the dialog is open.
QCoro::Task<> pickDate(QPointer<PersonalPickerField> field, QString title, QDate proposal)
{
    auto picking = DatePickerDialog::pick(field, title, proposal, PersonalPickerField::kFirstDate,
                                          PersonalPickerField::kLastDate, field);
    const std::optional<QDate> chosen = co_await picking;
    if (!field)
        co_return;
    // Cleared before the checks below, so that a cancelled or dropped pick also lets the button
    // open a picker again.
    field->setProperty("picking", false);
    // A pick that comes back after the dialog around the field went away is dropped.
    if (!chosen || !field->isVisible())
        co_return;
    const QString before = field->text();
    const QString picked = dateText(chosen->year(), chosen->month(), chosen->day());
    // Emitted while the field still shows the old text, which receivers compare with. A receiver
    // may destroy the field, hence the second check before writing.
    Q_EMIT field->aboutToSet(before, picked);
    if (field)
        field->setText(picked);
}

// Follows the same steps as pickDate, in the same order. The time is written with leading zeros on
// the 24-hour clock, as in 09:05.
QCoro::Task<> pickTime(QPointer<PersonalPickerField> field, QString title, QTime proposal)
{
    auto picking = TimePickerDialog::pick(field, title, proposal, field);
    const std::optional<QTime> chosen = co_await picking;
    if (!field)
        co_return;
    field->setProperty("picking", false);
    if (!chosen || !field->isVisible())
        co_return;
    const QString before = field->text();
    const QString picked = chosen->toString(QStringLiteral("HH:mm"));
    Q_EMIT field->aboutToSet(before, picked);
    if (field)
        field->setText(picked);
}

} // namespace

PersonalPickerField::PersonalPickerField(Kind kind, const QString& label, const QString& objectName,
                                         std::function<QDate()> today, QWidget* parent)
    : QWidget(parent), kind_(kind), label_(label), today_(std::move(today))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(objectName);
    edit_->setPlaceholderText(kind == Kind::Date ? QStringLiteral("YYYY-MM-DD") : QStringLiteral("HH:mm"));
    // These are hints to on-screen keyboards and restrict nothing, so the text may be unreadable
    // as a date or time when a picker opens.
    edit_->setInputMethodHints(kind == Kind::Date ? Qt::ImhDate | Qt::ImhPreferNumbers
                                                  : Qt::ImhTime | Qt::ImhPreferNumbers);
    layout->addWidget(edit_, 1);
    pick_ = new IconButton(kind == Kind::Date ? QStringLiteral("calendar_today") : QStringLiteral("schedule"),
                           QStringLiteral("选择") + label, this);
    pick_->setObjectName(objectName + QStringLiteral("-pick"));
    layout->addWidget(pick_);
    focusorder::forwardFocus(this, edit_);
    connect(pick_, &QToolButton::clicked, this, &PersonalPickerField::openPicker);
}

QString PersonalPickerField::text() const { return edit_->text(); }

// Skipping an equal text spares the cursor, selection and undo history, which QLineEdit resets
// when its text is set. aboutToSet is not emitted here, so only picks announce themselves.
void PersonalPickerField::setText(const QString& text)
{
    if (edit_->text() != text)
        edit_->setText(text);
}

QString PersonalPickerField::labelWithFormat() const
{
    return label_ + (kind_ == Kind::Date ? QStringLiteral("（YYYY-MM-DD）") : QStringLiteral("（HH:mm）"));
}

QDate PersonalPickerField::proposedDate() const
{
    QDate proposal;
    if (const std::optional<qint64> parsed = AcademicValidation::parseDate(edit_->text())) {
        // The year is tested first, so the cast to int happens only for years from 1900 to 2200.
        const CivilDate civil = civilFromDays(floorDays(*parsed));
        // Years far outside the picker's range only need to land on its nearer end.
        proposal = civil.year < kFirstDate.year() ? kFirstDate
                   : civil.year > kLastDate.year() ? kLastDate
                                                   : QDate(int(civil.year), civil.month, civil.day);
    } else {
        proposal = today_ ? today_() : QDate::currentDate();
    }
    // Still needed after the year test: 2200-06-15 passes that test but lies beyond the last date,
    // and becomes 2200-01-01. It also bounds the date from today_.
    return std::clamp(proposal, kFirstDate, kLastDate);
}

// Counts minutes from midnight: "08:05" gives 485, which openPicker splits into 8 and 5. Text that
// does not read gives 540, which is 9 × 60.
int PersonalPickerField::proposedMinutes() const
{
    return AcademicValidation::minutes(edit_->text()).value_or(540);
}

void PersonalPickerField::openPicker()
{
    if (property("picking").toBool())
        return;
    // Set before the coroutine starts, because the coroutine clears it. Set afterwards, it would
    // stay on after a pick that finished at once and block the button.
    setProperty("picking", true);
    const QString title = QStringLiteral("选择") + label_;
    if (kind_ == Kind::Date) {
        startDetached(pickDate(QPointer<PersonalPickerField>(this), title, proposedDate()), "Personal date picker");
    } else {
        const int minutes = proposedMinutes();
        startDetached(pickTime(QPointer<PersonalPickerField>(this), title, QTime(minutes / 60, minutes % 60)),
                      "Personal time picker");
    }
}

} // namespace velorin
