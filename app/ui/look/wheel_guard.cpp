#include "ui/look/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>

namespace velorin {

namespace {

class WheelGuard final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        const auto* field = qobject_cast<const QWidget*>(watched);
        if (!field || field->hasFocus())
            return false;
        // Unaccepted, the wheel goes on to the widgets around the field (the scrolling form), as
        // it would if the field were not under the pointer.
        event->ignore();
        return true;
    }
};

} // namespace

bool changesOnWheel(const QWidget* widget)
{
    if (qobject_cast<const QScrollBar*>(widget))
        return false;
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget);
}

void guardWheel(QWidget* widget)
{
    if (!widget || !changesOnWheel(widget))
        return;
    static WheelGuard guard;
    // The same filter installed again replaces itself: polishing twice is harmless.
    widget->installEventFilter(&guard);
    if (widget->focusPolicy() == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
}

} // namespace velorin
