/*
 * Sets up a label for selection by mouse and keyboard and keeps its accessible name equal to its
 * text.
 */
#include "ui/widgets/selectable_label.h"

namespace velorin {

SelectableLabel::SelectableLabel(const QString& text, QWidget* parent) : WrapLabel(QString(), parent)
{
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setCursor(Qt::IBeamCursor);
    // Goes through this class's setText(), so the first text is also the accessible name.
    setText(text);
}

void SelectableLabel::setText(const QString& text)
{
    QLabel::setText(text);
    setAccessibleName(text);
}

} // namespace velorin
