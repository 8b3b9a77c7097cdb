#include "ui/widgets/time_picker_dialog.h"

#include "ui/look/theme.h"
#include "ui/widgets/accessible_claim.h"
#include "ui/widgets/picker_frame.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

// An hour or minute column to a screen reader: a spin button whose value is the chosen row, which
// Increase and Decrease step like the arrow keys. As a plain list it offered nothing to press, and
// reading out sixty rows tells a listener less than the value does.
class TimeColumnAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TimeColumnAccessible(QListWidget* list) : QAccessibleWidget(list, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            const QListWidgetItem* item = list()->currentItem();
            return item ? item->text() : QString();
        }
        return QAccessibleWidget::text(t);
    }

    // The rows are the value, not parts of their own.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QVariant currentValue() const override { return std::max(0, list()->currentRow()); }
    void setCurrentValue(const QVariant& value) override { list()->setCurrentRow(clamped(value.toInt())); }
    QVariant maximumValue() const override { return list()->count() - 1; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

    QStringList actionNames() const override
    {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name == increaseAction() || name == decreaseAction()) {
            const int step = name == increaseAction() ? 1 : -1;
            list()->setCurrentRow(clamped(std::max(0, list()->currentRow()) + step));
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == increaseAction())
            return {QStringLiteral("Down")};
        if (name == decreaseAction())
            return {QStringLiteral("Up")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    QListWidget* list() const { return static_cast<QListWidget*>(widget()); }
    int clamped(int row) const { return std::clamp(row, 0, std::max(0, list()->count() - 1)); }
};

QAccessibleInterface* timeColumnAccessible(const QString& className, QObject* object)
{
    if (className != QLatin1String("QListWidget") || !object->property("pickerColumn").toBool())
        return nullptr;
    return new TimeColumnAccessible(static_cast<QListWidget*>(object));
}

// Tells a screen reader the column's new value as the student moves through it.
void announceValue(QListWidget* list)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(list, std::max(0, list->currentRow()));
    QAccessible::updateAccessibility(&event);
}

QListWidget* column(int count, const QString& name, const QString& accessibleName, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    // The theme rings the column that has the keyboard focus, and screen readers get it as a spin
    // button. Set first: naming the list already makes Qt resolve and keep its accessible object.
    list->setProperty("pickerColumn", true);
    // Qt resolves the list's accessible object while the list is still being constructed.
    claimAccessible<TimeColumnAccessible>(list);
    list->setObjectName(name);
    list->setAccessibleName(accessibleName);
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
    // Installed with the first picker, so every program and test that shows one has it.
    static const bool installed = [] {
        QAccessible::installFactory(timeColumnAccessible);
        return true;
    }();
    Q_UNUSED(installed);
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
    for (QListWidget* list : {hours_, minutes_})
        connect(list, &QListWidget::currentRowChanged, list, [list] { announceValue(list); });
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
