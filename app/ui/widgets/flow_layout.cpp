/*
 * Measures and places with one routine, arrange(): heightForWidth() runs it without applying
 * anything, setGeometry() runs it and moves the items. Sharing it keeps the height promised for a
 * width equal to the height the rows then take. The layout owns its items until takeAt() hands one
 * over.
 */
#include "ui/widgets/flow_layout.h"

#include <QWidget>

namespace velorin {

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent), horizontal_(horizontalSpacing), vertical_(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop. Deleting a widget's item
    // leaves the widget itself to its parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    return items_.takeAt(index);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One row when there is room for it.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        // The gap is added only after some width: items of 50 and 30 with a spacing of 8 give 88.
        width += (width ? horizontal_ : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    // Items of one row are centred on the row's height (chips of different heights line up).
    struct Placed {
        QLayoutItem* item;
        QRect box;
    };
    QList<Placed> row;
    const auto finishRow = [&] {
        if (apply) {
            for (const Placed& placed : row) {
                QRect box = placed.box;
                // Reads y and rowHeight as they are at the call, so a row must be finished before
                // either moves on. An item 24 high in a row of 40 is lowered by 8.
                box.moveTop(y + (rowHeight - box.height()) / 2);
                placed.item->setGeometry(box);
            }
        }
        row.clear();
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // The first item of a row never wraps, however wide, so no empty row arises.
        // QRect::right() is the last pixel inside, hence the + 1: in a width of 100, an item of 46
        // at x 54 still fits, one of 47 wraps.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            finishRow();
            x = area.x();
            y += rowHeight + vertical_;
            rowHeight = 0;
        }
        // An item wider than the whole row (a long title on a button) gets the row's width and
        // grows taller when it can wrap.
        const int width = std::min(hint.width(), area.width());
        const int height =
            width < hint.width() && item->hasHeightForWidth() ? item->heightForWidth(width) : hint.height();
        row.append(Placed{item, QRect(QPoint(x, y), QSize(width, height))});
        x += hint.width() + horizontal_;
        rowHeight = std::max(rowHeight, height);
    }
    finishRow();
    // Rows of 30 and 20 with a spacing of 6 and no margins give 56; without shown items only the
    // margins remain.
    return y + rowHeight - rect.y() + contentsMargins().bottom();
}

} // namespace velorin
