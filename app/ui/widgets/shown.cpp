#include "ui/widgets/shown.h"

#include <QWidget>

namespace velorin {

void setShown(QWidget* widget, bool shown)
{
    if (shown && !widget->isHidden() && !widget->isWindow() && !widget->parentWidget()->isVisible())
        return;
    widget->setVisible(shown);
}

} // namespace velorin
