#include "ui/widgets/wrap_label.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace velorin {

namespace wraptext {

namespace {

constexpr Qt::Alignment kHorizontal = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify;

// Line breaks of the text as the layout engine knows them.
QString laidOut(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return result;
}

// Lays the text out in lines of the width and answers its height.
qreal layOut(QTextLayout& layout, qreal width)
{
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

QTextOption wrapping(Qt::Alignment alignment)
{
    QTextOption option(alignment & kHorizontal);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

int height(const QString& text, const QFont& font, int width)
{
    if (text.isEmpty())
        return 0;
    QTextLayout layout(laidOut(text), font);
    layout.setTextOption(wrapping(Qt::AlignLeft));
    return int(std::ceil(layOut(layout, std::max(1, width))));
}

int naturalWidth(const QString& text, const QFont& font)
{
    QTextLayout layout(laidOut(text), font);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(1e6);
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return int(std::ceil(widest));
}

void draw(QPainter& painter, const QRect& rect, const QString& text, Qt::Alignment alignment)
{
    QTextLayout layout(laidOut(text), painter.font());
    layout.setTextOption(wrapping(alignment));
    layOut(layout, std::max(1, rect.width()));
    layout.draw(&painter, rect.topLeft());
}

} // namespace wraptext

namespace {

QString oneLine(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return result;
}

} // namespace

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
}

void WrapLabel::setElided(bool elided)
{
    if (elided_ == elided)
        return;
    elided_ = elided;
    updateGeometry();
    updateElidedTooltip();
    update();
}

bool WrapLabel::ownLayout() const
{
    const Qt::TextInteractionFlags selecting =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    return textFormat() == Qt::PlainText && !(textInteractionFlags() & selecting) && (wordWrap() || elided_) &&
           pixmap().isNull();
}

QMargins WrapLabel::textMargins() const
{
    const int frame = frameWidth();
    const int around = frame + margin();
    return contentsMargins() + QMargins(around, around, around, around);
}

QSize WrapLabel::sizeHint() const
{
    if (!ownLayout())
        return QLabel::sizeHint();
    const QMargins space = textMargins();
    const QFontMetrics metrics(font());
    const int natural = wraptext::naturalWidth(elided_ ? oneLine(text()) : text(), font());
    if (elided_)
        return QSize(natural + space.left() + space.right(), metrics.height() + space.top() + space.bottom());
    // A paragraph prefers a readable measure; the layout gives it more or less.
    const int width = std::min(natural, metrics.averageCharWidth() * 60) + space.left() + space.right();
    return QSize(width, heightForWidth(width));
}

QSize WrapLabel::minimumSizeHint() const
{
    if (!ownLayout())
        return QLabel::minimumSizeHint();
    const QMargins space = textMargins();
    const QFontMetrics metrics(font());
    // A few characters: any narrower and a line holds nothing readable.
    const int few = metrics.horizontalAdvance(QStringLiteral("汉字…"));
    const int natural = wraptext::naturalWidth(elided_ ? oneLine(text()) : text(), font());
    return QSize(std::min(natural, few) + space.left() + space.right(),
                 (text().isEmpty() ? 0 : metrics.height()) + space.top() + space.bottom());
}

bool WrapLabel::hasHeightForWidth() const
{
    if (!ownLayout())
        return QLabel::hasHeightForWidth();
    return !elided_;
}

int WrapLabel::heightForWidth(int width) const
{
    if (!ownLayout())
        return QLabel::heightForWidth(width);
    if (elided_)
        return -1;
    const QMargins space = textMargins();
    return wraptext::height(text(), font(), width - space.left() - space.right()) + space.top() + space.bottom();
}

void WrapLabel::paintEvent(QPaintEvent* event)
{
    if (!ownLayout()) {
        QLabel::paintEvent(event);
        return;
    }
    QFrame::paintEvent(event);
    const QMargins space = textMargins();
    const QRect area = rect().marginsRemoved(space);
    if (area.width() <= 0 || area.height() <= 0 || text().isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.setClipRect(area);
    const Qt::Alignment align = alignment();
    if (elided_) {
        updateElidedTooltip();
        const QString shown = fontMetrics().elidedText(oneLine(text()), Qt::ElideRight, area.width());
        painter.drawText(area, int((align & ~Qt::AlignJustify) | Qt::TextSingleLine), shown);
        return;
    }
    const int needed = wraptext::height(text(), font(), area.width());
    int top = area.top();
    if (align & Qt::AlignVCenter)
        top += std::max(0, (area.height() - needed) / 2);
    else if (align & Qt::AlignBottom)
        top += std::max(0, area.height() - needed);
    wraptext::draw(painter, QRect(area.left(), top, area.width(), needed), text(), align);
}

void WrapLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateElidedTooltip();
}

void WrapLabel::updateElidedTooltip()
{
    // The whole text is a hover away when it is cut; a tooltip the owner set stays.
    if (!tooltipIsText_ && !toolTip().isEmpty())
        return;
    const bool cut =
        elided_ && wraptext::naturalWidth(oneLine(text()), font()) > rect().marginsRemoved(textMargins()).width();
    const QString wanted = cut ? text() : QString();
    tooltipIsText_ = cut;
    if (toolTip() != wanted)
        setToolTip(wanted);
}

} // namespace velorin
