/*
 * Spares a widget needless layout passes around the moment it is shown.
 */
#include "ui/widgets/shown.h"

#include <QWidget>

namespace velorin {

void setShown(QWidget* widget, bool shown)
{
    // A widget without a parent is a window, so parentWidget() is not null by the last test.
    if (shown && !widget->isHidden() && !widget->isWindow() && !widget->parentWidget()->isVisible())
        return;
    widget->setVisible(shown);
}

void sizeForWidth(QWidget* widget, int width)
{
    widget->ensurePolished();
    widget->resize(width, widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height());
}

} // namespace velorin
