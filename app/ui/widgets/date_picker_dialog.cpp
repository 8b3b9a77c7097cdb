#include "ui/widgets/date_picker_dialog.h"

#include "ui/shell/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/popup_placement.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace velorin {

DatePickerDialog::DatePickerDialog(const QString& title, const QDate& proposal, const QDate& minimum,
                                   const QDate& maximum, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("date-picker"));
    setWindowTitle(title);
    makePopup(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(8);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    theme::setTextRole(heading, theme::TextRole::Subtitle);
    layout->addWidget(heading);

    calendar_ = new QCalendarWidget(this);
    calendar_->setObjectName(QStringLiteral("date-picker-calendar"));
    calendar_->setAccessibleName(title);
    calendar_->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    calendar_->setFirstDayOfWeek(Qt::Monday);
    calendar_->setGridVisible(false);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendar_->setDateRange(minimum, maximum);
    // Weekends in the normal text colour: the theme has no weekend colour.
    QTextCharFormat plain;
    plain.setForeground(theme::kOnSurface);
    calendar_->setWeekdayTextFormat(Qt::Saturday, plain);
    calendar_->setWeekdayTextFormat(Qt::Sunday, plain);
    const QDate shown = std::clamp(proposal.isValid() ? proposal : QDate::currentDate(), minimum, maximum);
    calendar_->setSelectedDate(shown);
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
    layout->addWidget(calendar_);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("date-picker-cancel"));
    cancel->setAutoDefault(false);
    theme::setButtonKind(cancel, theme::ButtonKind::Text);
    row->addWidget(cancel);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("date-picker-ok"));
    ok->setAutoDefault(false);
    theme::setButtonKind(ok, theme::ButtonKind::Text);
    row->addWidget(ok);
    layout->addLayout(row);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(calendar_, &QCalendarWidget::activated, this, &QDialog::accept);
}

QDate DatePickerDialog::selectedDate() const { return calendar_->selectedDate(); }

void DatePickerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const QSize wanted = sizeHint().expandedTo(QSize(320, 0));
    resize(fittedWidth(this, wanted.width()), fittedHeight(this, wanted.height()));
    if (anchor_)
        placeBelow(this, anchor_);
    else
        centreOnWindow(this);
    calendar_->setFocus();
}

QCoro::Task<std::optional<QDate>> DatePickerDialog::pick(QWidget* parent, QString title, QDate proposal,
                                                         QDate minimum, QDate maximum, QWidget* anchor)
{
    auto* dialog = new DatePickerDialog(title, proposal, minimum, maximum, parent);
    dialog->setAnchor(anchor);
    auto chosen = std::make_shared<std::optional<QDate>>();
    connect(dialog, &QDialog::accepted, dialog, [dialog, chosen] { *chosen = dialog->selectedDate(); });
    co_await openDialog(dialog);
    co_return *chosen;
}

} // namespace velorin
