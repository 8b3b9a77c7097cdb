/*
 * Draws a check box as a track with a thumb, straight from the current checked, enabled and focus
 * state. The size hint reserves a margin around the track, which paintEvent takes off again,
 * leaving room for the focus ring.
 */
#include "ui/widgets/toggle_switch.h"

#include "ui/look/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace velorin {

namespace {

constexpr int kTrackWidth = 52;
constexpr int kTrackHeight = 32;
constexpr int kFocusMargin = 3;

} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QCheckBox(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    return {kTrackWidth + 2 * kFocusMargin, kTrackHeight + 2 * kFocusMargin};
}

QSize ToggleSwitch::minimumSizeHint() const
{
    return sizeHint();
}

bool ToggleSwitch::hitButton(const QPoint& pos) const
{
    // The whole widget reacts to a click, since the painted track does not follow the style's own
    // indicator area.
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.38);
    const QRectF track = QRectF(rect()).adjusted(kFocusMargin, kFocusMargin, -kFocusMargin, -kFocusMargin);
    const qreal radius = track.height() / 2;
    const bool on = isChecked();
    if (hasFocus()) {
        painter.setPen(QPen(theme::kPrimary, 2));
        painter.setBrush(Qt::NoBrush);
        // The 2-wide pen, centred 2 outside the track, reaches 3 out and just fills kFocusMargin.
        painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }
    painter.setPen(on ? Qt::NoPen : QPen(theme::kOutline, 2));
    painter.setBrush(on ? theme::kPrimary : theme::kOutlineVariant.lighter(120));
    painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    // The thumb grows when on, as switches of the platform's look do.
    const qreal thumb = on ? track.height() - 8 : track.height() - 16;
    // At the hinted 58 by 38 the track spans x 3 to 55, so the centre sits at 39 when on and 19
    // when off.
    const qreal centreX = on ? track.right() - track.height() / 2 : track.left() + track.height() / 2;
    const QPointF centre(centreX, track.center().y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? theme::kOnPrimary : theme::kOutline);
    painter.drawEllipse(centre, thumb / 2, thumb / 2);
}

} // namespace velorin
