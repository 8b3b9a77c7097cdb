#include "ui/widgets/placed_position.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace velorin {

namespace {

class PlacedPosition : public QObject {
public:
    explicit PlacedPosition(QWidget* window) : QObject(window), window_(window)
    {
        setObjectName(QStringLiteral("placed-position"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_) {
            switch (event->type()) {
            case QEvent::Show:
                placed_ = window_->geometry().topLeft();
                pending_ = true;
                watchHandle();
                break;
            case QEvent::Move:
                // The window's own moves (its placement in the show event) say where it belongs;
                // the window system's reports are what is checked.
                if (!event->spontaneous())
                    placed_ = window_->geometry().topLeft();
                break;
            case QEvent::Hide:
                pending_ = false;
                break;
            default:
                break;
            }
            return false;
        }
        if (watched == handle_ && event->type() == QEvent::Expose && pending_ && handle_->isExposed()) {
            pending_ = false;
            restore();
        }
        return false;
    }

private:
    void watchHandle()
    {
        QWindow* handle = window_ ? window_->windowHandle() : nullptr;
        if (!handle || handle == handle_)
            return;
        if (handle_)
            handle_->removeEventFilter(this);
        handle_ = handle;
        handle_->installEventFilter(this);
    }

    // The window system reported every move made before the window was mapped by the time it is
    // exposed: what Qt holds now is what it keeps.
    void restore()
    {
        if (!window_ || !handle_)
            return;
        if (handle_->position() != placed_)
            handle_->setPosition(placed_);
        if (window_->geometry().topLeft() != placed_)
            window_->setGeometry(QRect(placed_, window_->size()));
    }

    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
    QPoint placed_;
    bool pending_ = false;
};

} // namespace

void holdPlacedPosition(QWidget* window)
{
    if (!window->findChild<PlacedPosition*>(QStringLiteral("placed-position"), Qt::FindDirectChildrenOnly))
        new PlacedPosition(window);
}

} // namespace velorin
