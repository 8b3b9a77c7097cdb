#include "window_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace velorin::host {

namespace {

QSize decorationOf(const QWidget* window)
{
    return (window->frameGeometry().size() - window->geometry().size()).expandedTo(QSize(0, 0));
}

// The area a window's frame is fitted into. At a fractional scale the window manager's frame, in
// whole pixels of the screen, reaches Qt rounded to logical pixels, up to half of one off on
// each side, and so does the client's place: kept one logical pixel inside each edge of the
// available area, the frame stays on the screen whichever way the rounding went.
QRect fittingArea(const QScreen* screen)
{
    const QRect available = screen->availableGeometry();
    const qreal ratio = screen->devicePixelRatio();
    if (ratio == std::floor(ratio))
        return available;
    return available.adjusted(1, 1, -1, -1);
}

QScreen* screenFor(const QWidget* window, const QRect& centreOn)
{
    if (centreOn.isValid()) {
        if (QScreen* screen = QGuiApplication::screenAt(centreOn.center()))
            return screen;
    }
    if (QScreen* screen = window->screen())
        return screen;
    return QGuiApplication::primaryScreen();
}

// Sizes and places the window for the decoration it has now, and does it once more when the
// window manager first reports a decoration after the window is shown.
class WindowFit final : public QObject {
public:
    WindowFit(QWidget* window, QSize size, WindowSizing sizing, QRect centreOn)
        : QObject(window), window_(window), size_(size), sizing_(sizing), centreOn_(centreOn)
    {
        setObjectName(QStringLiteral("window-fit"));
        window->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_ || applying_)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            shown_ = true;
            apply();
            settleWhenDecorated();
            break;
        // The decoration comes with the move of the client into the manager's frame (X11) or
        // with the first frame drawn (client-side decorations).
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Expose:
        case QEvent::UpdateRequest:
            if (shown_)
                settleWhenDecorated();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void settleWhenDecorated()
    {
        if (decorationOf(window_) == QSize(0, 0))
            return;
        apply();
        window_->removeEventFilter(this);
        deleteLater();
    }

    void apply()
    {
        QScreen* screen = screenFor(window_, centreOn_);
        if (!screen)
            return;
        applying_ = true;
        const QRect available = fittingArea(screen);
        const QSize decoration = decorationOf(window_);
        const QSize client =
            fittedClientSize(size_, sizing_, decoration, available.size(), window_->minimumSize());
        window_->resize(client);
        QRect frame(QPoint(0, 0), client + decoration);
        frame.moveCenter(centreOn_.isValid() ? centreOn_.center() : available.center());
        // Inside the available area; a window held larger by its minimum starts at its corner.
        const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
        const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
        window_->move(x, y);
        applying_ = false;
    }

    QPointer<QWidget> window_;
    QSize size_;
    WindowSizing sizing_;
    QRect centreOn_;
    bool shown_ = false;
    bool applying_ = false;
};

} // namespace

QSize fittedClientSize(QSize size, WindowSizing sizing, QSize decoration, QSize available, QSize minimum)
{
    const QSize frame = (sizing == WindowSizing::Frame ? size : size + decoration).boundedTo(available);
    return (frame - decoration).expandedTo(minimum);
}

void fitWindow(QWidget* window, QSize size, WindowSizing sizing, QRect centreOn)
{
    if (auto* earlier = window->findChild<QObject*>(QStringLiteral("window-fit"), Qt::FindDirectChildrenOnly))
        delete earlier;
    new WindowFit(window, size, sizing, centreOn);
}

} // namespace velorin::host
