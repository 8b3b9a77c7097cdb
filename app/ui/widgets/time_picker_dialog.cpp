#include "ui/widgets/time_picker_dialog.h"

#include "ui/shell/theme.h"
#include "ui/widgets/picker_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

QListWidget* column(int count, const QString& name, const QString& accessibleName, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setAccessibleName(accessibleName);
    // The theme rings the column that has the keyboard focus.
    list->setProperty("pickerColumn", true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    for (int i = 0; i < count; ++i) {
        auto* item = new QListWidgetItem(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')), list);
        item->setTextAlignment(Qt::AlignCenter);
    }
    list->setFrameShape(QFrame::NoFrame);
    list->setFixedWidth(88);
    list->setMinimumHeight(180);
    return list;
}

} // namespace

TimePickerDialog::TimePickerDialog(const QString& title, const QTime& proposal, QWidget* parent) : QDialog(parent)
{
    QVBoxLayout* layout = pickerColumn(this, QStringLiteral("time-picker"), title);

    value_ = new QLabel(this);
    value_->setObjectName(QStringLiteral("time-picker-value"));
    value_->setAlignment(Qt::AlignCenter);
    theme::setTextRole(value_, theme::TextRole::Headline);
    layout->addWidget(value_);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    columns->addStretch(1);
    hours_ = column(24, QStringLiteral("time-picker-hours"), QStringLiteral("小时"), this);
    minutes_ = column(60, QStringLiteral("time-picker-minutes"), QStringLiteral("分钟"), this);
    columns->addWidget(hours_);
    auto* colon = new QLabel(QStringLiteral(":"), this);
    theme::setTextRole(colon, theme::TextRole::Title);
    columns->addWidget(colon);
    columns->addWidget(minutes_);
    columns->addStretch(1);
    layout->addLayout(columns, 1);

    const PickerButtons buttons = addPickerButtons(this, layout, QStringLiteral("time-picker"));

    setSelectedTime(proposal.isValid() ? proposal : QTime(0, 0));
    connect(hours_, &QListWidget::currentRowChanged, this, &TimePickerDialog::showValue);
    connect(minutes_, &QListWidget::currentRowChanged, this, &TimePickerDialog::showValue);
    connect(hours_, &QListWidget::itemActivated, minutes_, qOverload<>(&QWidget::setFocus));
    connect(minutes_, &QListWidget::itemActivated, this, &QDialog::accept);
    connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
}

QTime TimePickerDialog::selectedTime() const
{
    return QTime(std::max(0, hours_->currentRow()), std::max(0, minutes_->currentRow()));
}

void TimePickerDialog::setSelectedTime(const QTime& time)
{
    hours_->setCurrentRow(time.hour());
    minutes_->setCurrentRow(time.minute());
    showValue();
}

void TimePickerDialog::showValue()
{
    const QString text = selectedTime().toString(QStringLiteral("HH:mm"));
    value_->setText(text);
    value_->setAccessibleName(text);
}

void TimePickerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    placePicker(this, QSize(280, 340), anchor_);
    // The lists know their heights only after this layout pass.
    QPointer<TimePickerDialog> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            self->hours_->scrollToItem(self->hours_->currentItem(), QAbstractItemView::PositionAtCenter);
            self->minutes_->scrollToItem(self->minutes_->currentItem(), QAbstractItemView::PositionAtCenter);
        },
        Qt::QueuedConnection);
    hours_->setFocus();
}

QCoro::Task<std::optional<QTime>> TimePickerDialog::pick(QWidget* parent, QString title, QTime proposal,
                                                         QWidget* anchor)
{
    auto* dialog = new TimePickerDialog(title, proposal, parent);
    dialog->setAnchor(anchor);
    return pickerAnswer(dialog, &TimePickerDialog::selectedTime);
}

} // namespace velorin
