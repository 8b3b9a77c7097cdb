/*
 * Shows change entries as painted cards in a scrolling list, with no widget per entry.
 * setEntries() stores each title and its lines as item data, and the delegate reads them back both
 * to measure a card and to paint it, so the two must agree on widths, fonts and gaps. The view
 * then fixes its own height from the same measurements, and does so again after new entries, a new
 * maximum or a resize.
 */
#include "ui/widgets/change_list.h"

#include "ui/look/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <algorithm>

namespace velorin {

namespace {

// Title and lines are kept apart from the joined display text so that paint() can set the title in
// bold.
constexpr int kTitleRole = Qt::UserRole + 1;
constexpr int kLinesRole = Qt::UserRole + 2;
constexpr int kPadding = 10;

// Paints one card: the title in bold, then each line, wrapped to the width.
class ChangeDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        // The 2 px left off above and below part neighbouring cards by 4 px; sizeHint() counts
        // them as its + 4.
        const QRect card = option.rect.adjusted(0, 2, 0, -2);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(theme::kOutlineVariant);
        painter->setBrush(theme::kSurface);
        painter->drawRoundedRect(card, 8, 8);
        painter->setPen(theme::kOnSurface);
        int y = card.top() + kPadding / 2;
        const int width = card.width() - 2 * kPadding;
        QFont bold = option.font;
        bold.setBold(true);
        const auto draw = [&](const QFont& font, const QString& text) {
            painter->setFont(font);
            // Measured at the width it is drawn at; the 100000 leaves the height free, so that
            // wrapping alone decides it.
            const QRect box = QFontMetrics(font).boundingRect(QRect(0, 0, width, 100000),
                                                              Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
            painter->drawText(QRect(card.left() + kPadding, y, width, box.height()),
                              Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
            y += box.height() + 2;
        };
        draw(bold, index.data(kTitleRole).toString());
        for (const QString& line : index.data(kLinesRole).toStringList())
            draw(option.font, line);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // An option without a width is measured at 400 px and one narrower than 80 px as if it
        // were 80, so the text width stays at 60 or more.
        const int width = std::max(80, option.rect.width() > 0 ? option.rect.width() : 400) - 2 * kPadding;
        QFont bold = option.font;
        bold.setBold(true);
        const auto height = [&](const QFont& font, const QString& text) {
            return QFontMetrics(font)
                       .boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::TextWrapAnywhere, text)
                       .height()
                   + 2;
        };
        // The fixed part is 14: kPadding, half above and half below the text, and the 4 px between
        // cards. A title 20 px high with two lines of 16 px gives 14 + 22 + 18 + 18 = 72.
        int total = kPadding + 4 + height(bold, index.data(kTitleRole).toString());
        for (const QString& line : index.data(kLinesRole).toStringList())
            total += height(option.font, line);
        return QSize(width + 2 * kPadding, total);
    }
};

} // namespace

ChangeList::ChangeList(QWidget* parent) : QListView(parent), model_(new QStandardItemModel(this))
{
    setModel(model_);
    setItemDelegate(new ChangeDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setResizeMode(QListView::Adjust);
    setWordWrap(true);
    setUniformItemSizes(false);
    viewport()->setAutoFillBackground(false);
}

void ChangeList::setEntries(const QList<Entry>& entries)
{
    model_->clear();
    for (const Entry& entry : entries) {
        auto* item = new QStandardItem();
        item->setData(entry.title, kTitleRole);
        item->setData(entry.lines, kLinesRole);
        item->setData(QStringList(entry.title) + entry.lines, Qt::AccessibleTextRole);
        item->setData((QStringList(entry.title) + entry.lines).join(QLatin1Char('\n')), Qt::DisplayRole);
        model_->appendRow(item);
    }
    fitHeight();
}

int ChangeList::count() const { return model_->rowCount(); }

QString ChangeList::entryText(int row) const { return model_->index(row, 0).data(Qt::DisplayRole).toString(); }

void ChangeList::setMaxHeight(int height)
{
    maxHeight_ = height;
    fitHeight();
}

void ChangeList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    fitHeight();
}

void ChangeList::fitHeight()
{
    // Only the first entries are measured: past the maximum the view scrolls anyway.
    int total = 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(0, 0, viewport()->width(), 0);
    for (int row = 0; row < model_->rowCount() && total < maxHeight_; ++row)
        total += itemDelegate()->sizeHint(option, model_->index(row, 0)).height();
    // With a maximum of 560 and cards of 72 px, measuring stops after eight (576) and the view
    // becomes 562 px high; three cards give 218, an empty list 2.
    const int height = std::min(total, maxHeight_) + 2;
    // A new height leads to another resizeEvent() and so back here; the comparison ends that round
    // once the height fits.
    if (height != this->height())
        setFixedHeight(height);
}

} // namespace velorin
