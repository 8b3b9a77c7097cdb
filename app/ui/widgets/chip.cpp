/*
 * Draws a rounded label or button whose width follows its text, icon and check mark. sizeHint(),
 * updateToolTip() and paintEvent() each work out the same row of padding, icon, gap and text, so a
 * change to one has to be made in all three. The text width comes from textAdvance(), which keeps
 * its last measurement. A change of the checked state makes the layout ask for the size again and
 * the tooltip be decided anew.
 */
#include "ui/widgets/chip.h"

#include "ui/look/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/literal_text.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velorin {

namespace {

constexpr int kPadding = 12;
constexpr int kBadgePadding = 8;
constexpr int kIconSize = 18;
constexpr int kIconGap = 6;

} // namespace

Chip::Chip(const QString& text, Style style, QWidget* parent) : QAbstractButton(parent), style_(style)
{
    setText(text);
    switch (style) {
    case Style::Filter:
        setCheckable(true);
        // Focus by keyboard only, so a click leaves no focus ring behind.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        break;
    case Style::Action:
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        background_ = theme::kSurface;
        foreground_ = theme::kPrimary;
        break;
    case Style::Badge:
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        background_ = theme::kSecondaryContainer;
        foreground_ = theme::kOnSecondaryContainer;
        break;
    }
    // sizeHint() is the widest a layout makes the chip; a tight one may shrink it down to
    // minimumSizeHint(), and the text is then cut.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // A chosen filter chip grows by its check mark.
    connect(this, &QAbstractButton::toggled, this, [this] {
        measuredChecked_ = isChecked();
        updateGeometry();
        updateToolTip();
    });
}

// QAbstractButton's setText() and text() are not virtual, so a call through a base pointer skips
// the literal handling here.
void Chip::setText(const QString& text)
{
    setLiteralText(this, text);
}

QString Chip::text() const
{
    return shownMnemonicText(QAbstractButton::text());
}

void Chip::setIconName(const QString& iconName)
{
    iconName_ = iconName;
    updateGeometry();
    update();
}

void Chip::setColours(const QColor& background, const QColor& text)
{
    background_ = background;
    foreground_ = text;
    update();
}

void Chip::setMaximumTextWidth(int width)
{
    maxTextWidth_ = width;
    updateGeometry();
}

// Hides QWidget::height(): within this class height() is what the style calls for, not the current
// height, which is why paintEvent() uses rect().height().
int Chip::height() const
{
    switch (style_) {
    // Heights that hold a line of text: at the desktop's text size.
    case Style::Badge:
        return theme::scaled(24);
    case Style::Action:
        return theme::scaled(28);
    case Style::Filter:
        break;
    }
    return theme::scaled(32);
}

QFont Chip::chipFont() const
{
    QFont result = font();
    result.setPixelSize(theme::scaled(style_ == Style::Badge ? 12 : 13));
    result.setWeight(theme::drawnWeight(QFont::Medium));
    return result;
}

QSize Chip::sizeHint() const
{
    // Fractional advances rounded up: text that mixes Latin digits with CJK would otherwise lose
    // a fraction of a pixel and be drawn cut.
    const int padding = style_ == Style::Badge ? kBadgePadding : kPadding;
    const bool withIcon = !iconName_.isEmpty() || (style_ == Style::Filter && isChecked());
    const int iconWidth = withIcon ? kIconSize + kIconGap : 0;
    // An unchosen filter chip without an icon whose text measures 40.3 px asks for 24 + 42 = 66 px
    // (40.3 rounded up to 41, plus 1); choosing it adds 24 for the check, making 90.
    const int textWidth = std::min(maxTextWidth_, int(std::ceil(textAdvance())) + 1);
    return QSize(2 * padding + iconWidth + textWidth, height());
}

QSize Chip::minimumSizeHint() const { return QSize(std::min(sizeHint().width(), 48), height()); }

void Chip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = style_ == Style::Badge ? 6 : 8;
    QColor fill = background_;
    QColor ink = foreground_;
    QColor border = Qt::transparent;
    if (style_ == Style::Filter) {
        fill = isChecked() ? theme::kSecondaryContainer : theme::kSurface;
        ink = isChecked() ? theme::kOnSecondaryContainer : theme::kOnSurfaceVariant;
        border = isChecked() ? theme::kSecondaryContainer : theme::kOutlineVariant;
    } else if (style_ == Style::Action) {
        border = theme::kOutlineVariant;
    }
    // A disabled badge keeps its kind's fill and changes only ink and border; the hover shade is
    // for enabled chips that are not badges.
    if (!isEnabled()) {
        ink = theme::kDisabledContent;
        fill = style_ == Style::Badge ? fill : theme::withAlpha(theme::kOnSurface, 12);
        border = theme::withAlpha(theme::kOnSurface, 30);
    } else if (underMouse() && style_ != Style::Badge) {
        fill = fill.darker(104);
    }
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, fill);
    if (border.alpha() > 0) {
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
    }
    if (hasFocus()) {
        painter.setPen(QPen(theme::kPrimary, 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }

    const int padding = style_ == Style::Badge ? kBadgePadding : kPadding;
    int x = padding;
    // The check takes the place of the chip's own icon, so a filter chip that has one keeps its
    // width when chosen.
    const QString icon = style_ == Style::Filter && isChecked() ? QStringLiteral("check") : iconName_;
    if (!icon.isEmpty()) {
        const QPixmap pixmap = icons::pixmap(icon, kIconSize, ink, devicePixelRatioF());
        painter.drawPixmap(QPointF(x, (rect().height() - kIconSize) / 2.0), pixmap);
        x += kIconSize + kIconGap;
    }
    painter.setFont(chipFont());
    painter.setPen(ink);
    const QRect textBox(x, 0, std::max(0, width() - x - padding), rect().height());
    const QString shown = QFontMetrics(chipFont()).elidedText(text(), Qt::ElideRight, textBox.width());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, shown);
}

void Chip::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    updateToolTip();
}

bool Chip::event(QEvent* event)
{
    // paintEvent() reads underMouse() for the hover shade, so entering and leaving each need a
    // repaint.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
        update();
    return QAbstractButton::event(event);
}

void Chip::checkStateSet()
{
    // Also when set with the chip's signals blocked: a chosen filter chip grows by its check.
    QAbstractButton::checkStateSet();
    // A click changes the state from within nextCheckState(), where Qt does not call this handler;
    // the toggled connection in the constructor covers that case. measuredChecked_ is the state
    // last laid out, so setting the same state again costs nothing.
    if (isChecked() == measuredChecked_)
        return;
    measuredChecked_ = isChecked();
    updateGeometry();
    updateToolTip();
}

qreal Chip::textAdvance() const
{
    // Asked on every layout pass and resize: the text is measured once per text and font.
    const QFont font = chipFont();
    // A negative advance_ means nothing has been measured yet. The font is compared too, since
    // another size or weight alters the width of the same text.
    if (advance_ < 0 || measuredText_ != text() || measuredFont_ != font) {
        measuredText_ = text();
        measuredFont_ = font;
        advance_ = QFontMetricsF(font).horizontalAdvance(measuredText_);
    }
    return advance_;
}

void Chip::updateToolTip()
{
    // The whole text as tooltip while it is cut, unless the owner set a tooltip of its own.
    if (!toolTip().isEmpty() && !autoToolTip_)
        return;
    const int padding = style_ == Style::Badge ? kBadgePadding : kPadding;
    const bool withIcon = !iconName_.isEmpty() || (style_ == Style::Filter && isChecked());
    // An unchosen filter chip 66 px wide without an icon leaves 42 px, enough for a text of 40; at
    // 60 px it leaves 36, and the whole text becomes the tooltip.
    const int available = width() - 2 * padding - (withIcon ? kIconSize + kIconGap : 0);
    const bool cut = qRound(textAdvance()) > available;
    // Remembers that the tooltip came from here, so that a later call may replace or clear it
    // instead of taking it for the owner's.
    autoToolTip_ = cut;
    setToolTip(cut ? text() : QString());
}

} // namespace velorin
