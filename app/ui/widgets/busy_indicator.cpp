/*
 * Draws a turning arc over a full ring; a timer advances the angle and runs only between show and
 * hide events.
 */
#include "ui/widgets/busy_indicator.h"

#include "ui/look/theme.h"

#include <QPainter>

namespace velorin {

BusyIndicator::BusyIndicator(QWidget* parent, int diameter) : QWidget(parent), diameter_(diameter)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    animation_.setInterval(16);
    connect(&animation_, &QTimer::timeout, this, [this] {
        // 6 degrees every 16 ms make a full turn in 60 steps, about a second.
        angle_ = (angle_ + 6) % 360;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A diameter of 36 gives a stroke of 4; 18 would give 2 and is raised to 3.
    const int stroke = std::max(3, diameter_ / 9);
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    QPen track(theme::kSecondaryContainer, stroke);
    painter.setPen(track);
    painter.drawEllipse(box);
    QPen arc(theme::kPrimary, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise; the negated start makes the
    // 100-degree arc turn clockwise.
    painter.drawArc(box, -angle_ * 16, 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    animation_.start();
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    animation_.stop();
}

} // namespace velorin
