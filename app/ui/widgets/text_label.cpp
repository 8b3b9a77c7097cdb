#include "ui/widgets/text_label.h"

#include <QLabel>

namespace velorin {

QLabel* plainLabel(const QString& text, theme::TextRole role, QWidget* parent, const QString& key)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!key.isEmpty())
        label->setObjectName(key);
    theme::setTextRole(label, role);
    return label;
}

} // namespace velorin
