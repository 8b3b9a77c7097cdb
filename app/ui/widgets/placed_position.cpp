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
                placed_ = window_->geometry();
                pending_ = true;
                watchHandle();
                break;
            case QEvent::Move:
            case QEvent::Resize:
                // The window's own moves and resizes (its placement in the show event) say where it
                // belongs; the window system's reports are what is checked.
                if (!event->spontaneous())
                    placed_ = window_->geometry();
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

    // The window system has reported the moves made before the window was mapped by the time it
    // is exposed: what Qt holds now is what it keeps. The placed size goes with the position, since
    // the report of a resize may still be on its way and a stale size must not be asked for.
    void restore()
    {
        if (!window_ || !handle_ || handle_->position() == placed_.topLeft())
            return;
        handle_->setGeometry(placed_);
        if (window_->geometry() != placed_)
            window_->setGeometry(placed_);
    }

    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
    QRect placed_;
    bool pending_ = false;
};

} // namespace

void holdPlacedPosition(QWidget* window)
{
    if (!window->findChild<PlacedPosition*>(QStringLiteral("placed-position"), Qt::FindDirectChildrenOnly))
        new PlacedPosition(window);
}

} // namespace velorin
