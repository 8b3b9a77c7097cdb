#pragma once

#include "ui/widgets/choice_buttons.h"

namespace velorin {

class Chip;
class FlowLayout;

// A wrapping row of filter chips of which exactly one is chosen (category, status and due
// filters). setOptions() can be called on every rebuild: chips of keys that stay are kept (with
// their focus) and the chosen key stays chosen while it is offered; when it is not, the first
// option is chosen, silently. Clicking the chosen chip keeps it.
class ChoiceChips : public ChoiceButtons {
    Q_OBJECT
public:
    explicit ChoiceChips(QWidget* parent = nullptr);

    void setOptions(const QList<ChoiceOption>& options);
    Chip* chip(const QString& key) const;

private:
    FlowLayout* flow_;
};

} // namespace velorin
