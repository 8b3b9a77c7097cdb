#include "ui/widgets/date_picker_dialog.h"

#include "ui/look/theme.h"
#include "ui/widgets/calendar_accessible.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/picker_frame.h"
#include "ui/widgets/popup_placement.h"

#include <QCalendarWidget>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace velorin {

DatePickerDialog::DatePickerDialog(const QString& title, const QDate& proposal, const QDate& minimum,
                                   const QDate& maximum, QWidget* parent)
    : QDialog(parent), minimum_(minimum), maximum_(maximum)
{
    QVBoxLayout* layout = pickerColumn(this, QStringLiteral("date-picker"), title);

    text_ = new QLineEdit(this);
    text_->setObjectName(QStringLiteral("date-picker-text"));
    text_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    text_->setAccessibleName(title + QStringLiteral("（YYYY-MM-DD）"));
    text_->setInputMethodHints(Qt::ImhDate | Qt::ImhPreferNumbers);
    layout->addWidget(text_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("date-picker-error"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    theme::setTextRole(error_, theme::TextRole::Error);
    error_->hide();
    layout->addWidget(error_);

    calendar_ = new QCalendarWidget(this);
    calendar_->setObjectName(QStringLiteral("date-picker-calendar"));
    calendar_->setAccessibleName(title);
    // The grid inside takes the focus (the calendar forwards it there); the named calendar
    // around it is no focus stop of its own that a screen reader could not press. A date is
    // chosen from the grid with the arrows and Enter, or with a day's Toggle action; only the
    // day under the cursor claims the focus (makeCalendarAccessible below).
    calendar_->setFocusPolicy(Qt::NoFocus);
    calendar_->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    calendar_->setFirstDayOfWeek(Qt::Monday);
    calendar_->setGridVisible(false);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendar_->setDateRange(minimum, maximum);
    theme::themeCalendar(calendar_);
    // Weekends in the normal text colour: the theme has no weekend colour.
    QTextCharFormat plain;
    plain.setForeground(theme::kOnSurface);
    calendar_->setWeekdayTextFormat(Qt::Saturday, plain);
    calendar_->setWeekdayTextFormat(Qt::Sunday, plain);
    const QDate shown = std::clamp(proposal.isValid() ? proposal : QDate::currentDate(), minimum, maximum);
    calendar_->setSelectedDate(shown);
    text_->setText(DateField::format(shown));
    // The month arrows in the theme's symbols instead of the style's own.
    if (auto* previous = calendar_->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth"))) {
        previous->setIcon(icons::icon(QStringLiteral("chevron_left"), theme::kOnSurfaceVariant));
        previous->setToolTip(QStringLiteral("上个月"));
        previous->setAccessibleName(QStringLiteral("上个月"));
    }
    if (auto* next = calendar_->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth"))) {
        next->setIcon(icons::icon(QStringLiteral("chevron_right"), theme::kOnSurfaceVariant));
        next->setToolTip(QStringLiteral("下个月"));
        next->setAccessibleName(QStringLiteral("下个月"));
    }
    makeCalendarAccessible(calendar_);
    layout->addWidget(calendar_);

    const PickerButtons buttons = addPickerButtons(this, layout, QStringLiteral("date-picker"));

    connect(buttons.ok, &QPushButton::clicked, this, &DatePickerDialog::confirm);
    connect(text_, &QLineEdit::returnPressed, this, &DatePickerDialog::confirm);
    connect(calendar_, &QCalendarWidget::activated, this, &QDialog::accept);
    // The line and the calendar show the same date; text that does not count leaves the
    // calendar where it was.
    connect(calendar_, &QCalendarWidget::selectionChanged, this, [this] {
        if (syncing_)
            return;
        text_->setText(DateField::format(calendar_->selectedDate()));
        showError(QString());
    });
    connect(text_, &QLineEdit::textEdited, this, [this](const QString& text) {
        showError(QString());
        const std::optional<QDate> date = DateField::parse(text);
        if (!date || *date < minimum_ || *date > maximum_)
            return;
        syncing_ = true;
        calendar_->setSelectedDate(*date);
        syncing_ = false;
    });
}

QDate DatePickerDialog::selectedDate() const { return calendar_->selectedDate(); }

QString DatePickerDialog::error() const { return error_->text(); }

void DatePickerDialog::confirm()
{
    const std::optional<QDate> date = DateField::parse(text_->text());
    if (!date) {
        showError(kMalformed);
        return;
    }
    if (*date < minimum_ || *date > maximum_) {
        showError(QStringLiteral("日期需在 ") + DateField::format(minimum_) + QStringLiteral(" 至 ")
                  + DateField::format(maximum_) + QStringLiteral(" 之间。"));
        return;
    }
    syncing_ = true;
    calendar_->setSelectedDate(*date);
    syncing_ = false;
    accept();
}

void DatePickerDialog::showError(const QString& text)
{
    error_->setText(text);
    error_->setAccessibleName(text);
    error_->setVisible(!text.isEmpty());
}

void DatePickerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A large desktop font in a narrow window leaves the month bar no room: the calendar's text
    // becomes as much smaller as it takes to fit, rather than the picker leave the window.
    const QMargins margins = layout()->contentsMargins();
    const int room = fittedWidth(this, QWIDGETSIZE_MAX) - margins.left() - margins.right();
    for (int step = 0; step < 4 && calendar_->minimumSizeHint().width() > room; ++step) {
        const double factor = room / double(calendar_->minimumSizeHint().width());
        // The month bar's buttons have a font of their own (the style sheet's weight).
        QList<QWidget*> parts = calendar_->findChildren<QWidget*>();
        parts.prepend(calendar_);
        for (QWidget* part : parts) {
            QFont smaller = part->font();
            smaller.setPixelSize(std::max(9, int(QFontInfo(smaller).pixelSize() * factor)));
            part->setFont(smaller);
        }
        layout()->invalidate();
        layout()->activate();
    }
    placePicker(this, QSize(320, 0), anchor_);
    focusorder::giveFocus(calendar_);
}

QCoro::Task<std::optional<QDate>> DatePickerDialog::pick(QWidget* parent, QString title, QDate proposal,
                                                         QDate minimum, QDate maximum, QWidget* anchor)
{
    auto* dialog = new DatePickerDialog(title, proposal, minimum, maximum, parent);
    dialog->setAnchor(anchor);
    return pickerAnswer(dialog, &DatePickerDialog::selectedDate);
}

} // namespace velorin
