#pragma once

#include <QList>
#include <QString>

namespace velorin {

// One option of a choice (chips, segmented switch, elided combo box): a key the screen keeps in
// its view state, the visible label, and optionally the option's documented key (objectName)
// and a tooltip.
struct ChoiceOption {
    QString key;
    QString label;
    QString objectName;
    QString toolTip;

    bool operator==(const ChoiceOption&) const = default;
};

} // namespace velorin
