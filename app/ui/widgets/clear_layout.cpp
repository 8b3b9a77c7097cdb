/*
 * Empties layouts by recursion and leaves the deletion of their widgets to the event loop.
 */
#include "ui/widgets/clear_layout.h"

#include <QLayout>
#include <QWidget>

namespace velorin {

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            discardWidget(widget);
        if (QLayout* inner = item->layout())
            clearLayout(inner);
        // For a nested layout the item is the layout itself, emptied by now.
        delete item;
    }
}

void discardWidget(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
}

} // namespace velorin
