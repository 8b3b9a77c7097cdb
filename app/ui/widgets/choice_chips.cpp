/*
 * Rebuilds a row of chips from a list of options: the flow is emptied, each option's chip is
 * fetched or made through placeButton(), passed to keep() and added again, and finish() ends the
 * pass.
 */
#include "ui/widgets/choice_chips.h"

#include "ui/widgets/chip.h"
#include "ui/widgets/flow_layout.h"

namespace velorin {

ChoiceChips::ChoiceChips(QWidget* parent) : ChoiceButtons(parent), flow_(new FlowLayout(8, 8, this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ChoiceChips::setOptions(const QList<ChoiceOption>& options)
{
    // Take every chip out of the flow; those of kept keys go back in the new order.
    while (QLayoutItem* item = flow_->takeAt(0))
        delete item;
    for (const ChoiceOption& option : options) {
        Chip* chip = placeButton<Chip>(option.key, [&] { return new Chip(option.label, Chip::Style::Filter, this); });
        // A chip kept from an earlier call may carry an old label; a new one already has the right
        // text.
        if (chip->text() != option.label) {
            chip->setText(option.label);
            chip->setAccessibleName(option.label);
            chip->updateGeometry();
        }
        keep(option, chip);
        flow_->addWidget(chip);
        chip->show();
    }
    finish(options);
    flow_->invalidate();
    updateGeometry();
}

Chip* ChoiceChips::chip(const QString& key) const
{
    return static_cast<Chip*>(button(key));
}

} // namespace velorin
