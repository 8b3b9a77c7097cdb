#include "ui/widgets/choice_chips.h"

#include "ui/widgets/chip.h"
#include "ui/widgets/flow_layout.h"

#include <QButtonGroup>

namespace velorin {

ChoiceChips::ChoiceChips(QWidget* parent) : QWidget(parent), flow_(new FlowLayout(8, 8, this)), group_(new QButtonGroup(this))
{
    group_->setExclusive(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ChoiceChips::setOptions(const QList<ChoiceOption>& options)
{
    QHash<QString, Chip*> kept;
    // Take every chip out of the flow; those of kept keys go back in the new order.
    while (QLayoutItem* item = flow_->takeAt(0))
        delete item;
    for (const ChoiceOption& option : options) {
        Chip* chip = chips_.take(option.key);
        if (!chip) {
            chip = new Chip(option.label, Chip::Style::Filter, this);
            group_->addButton(chip);
            const QString key = option.key;
            connect(chip, &Chip::clicked, this, [this, key] {
                if (key == current_) {
                    showCurrent();
                    return;
                }
                current_ = key;
                showCurrent();
                Q_EMIT chosen(key);
            });
        }
        if (chip->text() != option.label) {
            chip->setText(option.label);
            chip->setAccessibleName(option.label);
            chip->updateGeometry();
        }
        chip->setObjectName(option.objectName);
        if (!option.toolTip.isEmpty())
            chip->setToolTip(option.toolTip);
        flow_->addWidget(chip);
        chip->show();
        kept.insert(option.key, chip);
    }
    for (Chip* gone : std::as_const(chips_)) {
        group_->removeButton(gone);
        gone->hide();
        gone->deleteLater();
    }
    chips_ = kept;
    options_ = options;
    if (!chips_.contains(current_))
        current_ = options_.isEmpty() ? QString() : options_.first().key;
    showCurrent();
    flow_->invalidate();
    updateGeometry();
}

void ChoiceChips::setCurrentKey(const QString& key)
{
    if (!chips_.contains(key))
        return;
    current_ = key;
    showCurrent();
}

void ChoiceChips::showCurrent()
{
    if (Chip* chip = chips_.value(current_))
        chip->setChecked(true);
}

} // namespace velorin
