/*
 * Turns a widget's resize events into calls for changed widths. The watcher is an event filter
 * owned by the widget it watches, so both go together.
 */
#include "ui/widgets/resize_watch.h"

#include <QEvent>
#include <QWidget>

namespace velorin {

namespace {

class WidthWatch final : public QObject {
public:
    WidthWatch(QWidget* widget, std::function<void(int)> handler) : QObject(widget), handler_(std::move(handler))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched == parent()) {
            const int width = static_cast<QWidget*>(watched)->width();
            // A change of height alone is not reported. The -1 start makes the first resize count,
            // whatever its width.
            if (width != width_) {
                width_ = width;
                handler_(width);
            }
        }
        return false;
    }

private:
    std::function<void(int)> handler_;
    int width_ = -1;
};

} // namespace

void onWidthChange(QWidget* widget, std::function<void(int width)> handler)
{
    new WidthWatch(widget, std::move(handler));
}

} // namespace velorin
