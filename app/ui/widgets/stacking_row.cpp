#include "ui/widgets/stacking_row.h"

#include <QBoxLayout>
#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace velorin {

namespace {

// The least width an item has of its own. Side by side the row holds a natural item at its
// natural width through the item's minimum, which is left out here.
int leastWidth(const QLayoutItem& item, StackingRow::Need need)
{
    if (need == StackingRow::Need::Natural) {
        if (const QWidget* widget = item.widget()) {
            const bool shrinks = widget->sizePolicy().horizontalPolicy() & QSizePolicy::ShrinkFlag;
            const int least = shrinks ? widget->minimumSizeHint().width() : widget->sizeHint().width();
            return std::max(0, least);
        }
    }
    return item.minimumSize().width();
}

} // namespace

StackingRow::StackingRow(QWidget* parent) : QWidget(parent), box_(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(0);
}

void StackingRow::addWidget(QWidget* widget, int stretch, Qt::Alignment alignment, Need need, Qt::Alignment stacked)
{
    if (widget->parentWidget() != this)
        widget->setParent(this);
    box_->addWidget(widget, stretch, stacked_ ? stacked : alignment);
    items_.append({box_->itemAt(box_->count() - 1), alignment, stacked, need});
    updateGeometry();
}

void StackingRow::addLayout(QLayout* layout, int stretch, Need need, Qt::Alignment stacked)
{
    box_->addLayout(layout, stretch);
    QLayoutItem* item = box_->itemAt(box_->count() - 1);
    items_.append({item, item->alignment(), stacked, need});
    if (stacked_)
        item->setAlignment(stacked);
    updateGeometry();
}

void StackingRow::setSpacing(int sideBySide, int stacked)
{
    rowSpacing_ = sideBySide;
    stackedSpacing_ = stacked;
    box_->setSpacing(stacked_ ? stacked : sideBySide);
}

void StackingRow::setContentsMargins(int left, int top, int right, int bottom)
{
    box_->setContentsMargins(left, top, right, bottom);
}

int StackingRow::rowWidth() const
{
    int width = 0;
    int shown = 0;
    for (const Item& entry : items_) {
        if (entry.item->isEmpty())
            continue;
        width += entry.need == Need::Natural ? naturalWidth(entry) : entry.item->minimumSize().width();
        ++shown;
    }
    const QMargins margins = box_->contentsMargins();
    return width + std::max(0, shown - 1) * rowSpacing_ + margins.left() + margins.right();
}

QSize StackingRow::sizeHint() const
{
    const QSize hint = box_->totalSizeHint();
    if (!stacked_)
        return hint;
    return {std::max(hint.width(), rowWidth()), hint.height()};
}

QSize StackingRow::minimumSizeHint() const
{
    // Stacked, the widest item is enough; the height is the one of the current arrangement.
    int widest = 0;
    for (const Item& entry : items_)
        if (!entry.item->isEmpty())
            widest = std::max(widest, leastWidth(*entry.item, entry.need));
    const QMargins margins = box_->contentsMargins();
    return {widest + margins.left() + margins.right(), box_->totalMinimumSize().height()};
}

void StackingRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setStacked(width() < rowWidth());
    holdNaturalWidths();
}

bool StackingRow::event(QEvent* event)
{
    // An item shown, hidden or grown asks for another layout: the arrangement may change with it.
    if (event->type() == QEvent::LayoutRequest && isVisible()) {
        setStacked(width() < rowWidth());
        holdNaturalWidths();
    }
    return QWidget::event(event);
}

int StackingRow::naturalWidth(const Item& entry) const
{
    // A widget's hint, not the item's: the item's is raised to the minimum the row set on it.
    if (const QWidget* widget = entry.item->widget())
        return widget->sizeHint().width();
    return entry.item->sizeHint().width();
}

void StackingRow::holdNaturalWidths()
{
    // Side by side, the box layout would shrink a title that wraps below its natural width (and
    // break it inside a word) while its neighbours keep more than their least: the title keeps the
    // natural width the row was measured with, and the others share what is left.
    for (const Item& entry : items_) {
        if (entry.need != Need::Natural)
            continue;
        QWidget* widget = entry.item->widget();
        if (!widget)
            continue;
        const int wanted = stacked_ || entry.item->isEmpty() ? 0 : naturalWidth(entry);
        if (widget->minimumWidth() != wanted)
            widget->setMinimumWidth(wanted);
    }
}

void StackingRow::setStacked(bool stacked)
{
    if (stacked == stacked_)
        return;
    stacked_ = stacked;
    box_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    box_->setSpacing(stacked ? stackedSpacing_ : rowSpacing_);
    for (const Item& entry : items_)
        entry.item->setAlignment(stacked ? entry.stacked : entry.alignment);
    holdNaturalWidths();
    box_->invalidate();
    updateGeometry();
}

} // namespace velorin
