#include "ui/widgets/scroll_body.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace velorin {

ScrollBody makeScrollBody(QWidget* parent, const QString& areaKey, const QString& bodyKey)
{
    ScrollBody made;
    made.area = new QScrollArea(parent);
    if (!areaKey.isEmpty())
        made.area->setObjectName(areaKey);
    made.area->setFrameShape(QFrame::NoFrame);
    made.area->setWidgetResizable(true);
    made.area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No Tab stop of its own: it shows no focus, and the body scrolls to the focused control.
    made.area->setFocusPolicy(Qt::NoFocus);
    made.area->viewport()->setAutoFillBackground(false);
    made.widget = new QWidget;
    if (!bodyKey.isEmpty())
        made.widget->setObjectName(bodyKey);
    made.layout = new QVBoxLayout(made.widget);
    made.layout->setContentsMargins(0, 0, 0, 0);
    made.area->setWidget(made.widget);
    // setWidget() turns the body's fill on; it must come off afterwards.
    made.widget->setAutoFillBackground(false);
    return made;
}

} // namespace velorin
