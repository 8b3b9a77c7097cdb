/*
 * Paints a button tile from its icon name, its count, the button's text as the label and the
 * widget's state. The setters change one of these and ask for a repaint; setLabel() also renews
 * the layout, as the minimum width is measured from the label. sizeHint() and paintEvent() add up
 * the same paddings, icon box and scaled type sizes, so a change to a vertical measure has to be
 * made in both.
 */
#include "ui/widgets/counter_tile.h"

#include "ui/look/theme.h"
#include "ui/widgets/icons.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velorin {

namespace {

constexpr int kPadding = 14;
constexpr int kIconBox = 32;
constexpr int kCountSize = 28;

} // namespace

CounterTile::CounterTile(const QString& iconName, const QString& label, QWidget* parent)
    : QAbstractButton(parent), iconName_(iconName)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CounterTile::setCount(int count)
{
    if (count_ == count)
        return;
    count_ = count;
    update();
}

void CounterTile::setLabel(const QString& label)
{
    setText(label);
    setAccessibleName(label);
    updateGeometry();
    update();
}

void CounterTile::setIconName(const QString& iconName)
{
    iconName_ = iconName;
    update();
}

QSize CounterTile::sizeHint() const
{
    QFont labelFont = font();
    labelFont.setPixelSize(theme::scaled(theme::kBodyMedium));
    const int labelHeight = QFontMetrics(labelFont).height();
    // From top to bottom: padding, icon patch, gap, count, gap, label, padding. With the count
    // size left at 28 and a label 20 high that is 14 + 32 + 8 + 28 + 10 + 20 + 14 = 126.
    return QSize(160, kPadding + kIconBox + 8 + theme::scaled(kCountSize) + 10 + labelHeight + kPadding);
}

QSize CounterTile::minimumSizeHint() const
{
    // Never narrower than its label: at a large desktop font the row of tiles stacks instead.
    QFont labelFont = font();
    labelFont.setPixelSize(theme::scaled(theme::kBodyMedium));
    const int label = QFontMetrics(labelFont).horizontalAdvance(text()) + 2 * kPadding;
    // A label 60 wide needs 60 + 28 = 88, so the floor of 96 holds; one 100 wide gives 128.
    return QSize(std::max(96, label), sizeHint().height());
}

void CounterTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    // Moved in by half a pixel, so that a border one pixel wide falls on whole pixels instead of
    // across two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, theme::kCardRadius, theme::kCardRadius);
    QColor fill = theme::kSurface;
    if (enabled && (isDown() || underMouse()))
        fill = theme::kPageBackground;
    painter.fillPath(path, fill);
    painter.setPen(QPen(hasFocus() ? theme::kPrimary : theme::kDivider, hasFocus() ? 2 : 1));
    painter.drawPath(path);

    const qreal ratio = devicePixelRatioF();
    const QColor accent = enabled ? theme::kPrimary : theme::kDisabledContent;
    // The icon on a round tonal patch at the top left, the chevron at the top right.
    const QRectF patch(kPadding, kPadding, kIconBox, kIconBox);
    painter.setPen(Qt::NoPen);
    painter.setBrush(enabled ? theme::kPrimaryContainer : theme::withAlpha(theme::kOnSurface, 20));
    painter.drawEllipse(patch);
    // A 20 pixel icon in the 32 pixel patch leaves (32 - 20) / 2 = 6 on each side; the chevron
    // uses the same 6 to sit level with it.
    painter.drawPixmap(QPointF(patch.x() + 6, patch.y() + 6), icons::pixmap(iconName_, 20, accent, ratio));
    painter.drawPixmap(QPointF(width() - kPadding - 20, kPadding + 6),
                       icons::pixmap(QStringLiteral("chevron_right"), 20,
                                     enabled ? theme::kOnSurfaceVariant : theme::kDisabledContent, ratio));

    QFont countFont = font();
    countFont.setPixelSize(theme::scaled(kCountSize));
    countFont.setWeight(theme::drawnWeight(QFont::Bold));
    painter.setFont(countFont);
    painter.setPen(enabled ? theme::kOnSurface : theme::kDisabledContent);
    const int countTop = kPadding + kIconBox + 8;
    // The box is 6 taller than the type size, which still ends 4 above the label, as that starts
    // 10 below the type size.
    painter.drawText(QRect(kPadding, countTop, width() - 2 * kPadding, theme::scaled(kCountSize) + 6), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::number(count_));

    QFont labelFont = font();
    labelFont.setPixelSize(theme::scaled(theme::kBodyMedium));
    painter.setFont(labelFont);
    painter.setPen(enabled ? theme::kOnSurfaceVariant : theme::kDisabledContent);
    const QFontMetrics metrics(labelFont);
    const QRect labelBox(kPadding, countTop + theme::scaled(kCountSize) + 10, width() - 2 * kPadding, metrics.height());
    painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, labelBox.width()));
}

bool CounterTile::event(QEvent* event)
{
    // paintEvent() picks its colours by underMouse() and isEnabled(), so a change of either needs
    // a repaint.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave || event->type() == QEvent::EnabledChange)
        update();
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The base class still gets each event, handled above or not: painting, clicks and keys are
    // passed on from there.
    return QAbstractButton::event(event);
}

} // namespace velorin
