/*
 * Builds a WrapLabel, names it only when a key is given, and then applies the text role.
 */
#include "ui/widgets/text_label.h"

#include "ui/widgets/wrap_label.h"

namespace velorin {

QLabel* plainLabel(const QString& text, theme::TextRole role, QWidget* parent, const QString& key)
{
    auto* label = new WrapLabel(text, parent);
    if (!key.isEmpty())
        label->setObjectName(key);
    theme::setTextRole(label, role);
    return label;
}

} // namespace velorin
