#pragma once

#include "ui/widgets/wrap_label.h"

namespace velorin {

// Text from outside (titles, notes, school rows, server sentences) shown as plain text that can
// be selected and copied, wrapping at word boundaries and, for a word longer than the line,
// inside it. Its accessible name follows the text.
class SelectableLabel : public WrapLabel {
    Q_OBJECT
public:
    explicit SelectableLabel(const QString& text = QString(), QWidget* parent = nullptr);

    void setText(const QString& text);
};

} // namespace velorin
