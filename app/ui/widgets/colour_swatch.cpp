/*
 * Draws a round, checkable colour patch by hand on top of QAbstractButton, which supplies
 * clicking, checking and focus. The colour setters store their value and ask for a repaint;
 * paintEvent() then layers ring, patch and check mark from the stored colours and the button's
 * state.
 */
#include "ui/widgets/colour_swatch.h"

#include "ui/look/theme.h"
#include "ui/widgets/icons.h"

#include <QPainter>

namespace velorin {

ColourSwatch::ColourSwatch(const QColor& colour, QWidget* parent, int diameter)
    : QAbstractButton(parent), colour_(colour), diameter_(diameter)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    if (accessibleName().isEmpty())
        setAccessibleName(colour.name(QColor::HexRgb).toUpper());
}

void ColourSwatch::setColour(const QColor& colour)
{
    colour_ = colour;
    update();
}

void ColourSwatch::setCheckColour(const QColor& colour)
{
    check_ = colour;
    update();
}

// Four pixels on each side of the patch leave room for the ring: a diameter of 28 gives 36 by 36.
QSize ColourSwatch::sizeHint() const { return QSize(diameter_ + 8, diameter_ + 8); }

void ColourSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isChecked() || hasFocus()) {
        // The chosen swatch's ring grows while it also has the focus, so the focus shows there too.
        const qreal pen = isChecked() && hasFocus() ? 3.5 : 2;
        painter.setPen(QPen(theme::kPrimary, pen));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its outline, so half its width comes off each side to keep the ring
        // inside the widget: 3.5 moves it in by 1.75.
        painter.drawEllipse(QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2));
    }
    const QRectF patch = QRectF(rect()).adjusted(4, 4, -4, -4);
    painter.setPen(QPen(theme::kOutlineVariant, 1));
    painter.setBrush(isEnabled() ? colour_ : theme::withAlpha(colour_, 90));
    painter.drawEllipse(patch);
    if (isChecked()) {
        // A check mark that reads on light and dark patches.
        const QColor ink = check_.isValid()                ? check_
                           : colour_.lightnessF() > 0.6 ? theme::kOnSurface
                                                        : theme::kSurface;
        // A diameter of 28 gives a mark of 18; below 22 it stays at 12.
        const int size = std::max(12, diameter_ - 10);
        painter.drawPixmap(QPointF((width() - size) / 2.0, (height() - size) / 2.0),
                           icons::pixmap(QStringLiteral("check"), size, ink, devicePixelRatioF()));
    }
}

} // namespace velorin
