#include "ui/widgets/lazy_column.h"

#include "ui/widgets/focus_order.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace velorin {

namespace {

// Rows built beyond the visible part, so that a short scroll or a Tab finds its widget ready.
constexpr int kOverscan = 480;
// Built rows are kept this much further out, so that a page moving by a few pixels (a progress
// line appearing above the list) does not hand the rows at the edges to others.
constexpr int kKeep = 2 * kOverscan;
// Widgets kept hidden for reuse; more than that are deleted.
constexpr int kSpareLimit = 24;
// The height assumed for a row before any was measured.
constexpr int kDefaultHeight = 88;
// Passes of measuring and placing; heights settle after the first in practice.
constexpr int kPasses = 4;

bool holdsFocus(const QWidget* widget)
{
    const QWidget* focused = QApplication::focusWidget();
    return focused && (focused == widget || widget->isAncestorOf(focused));
}

} // namespace

LazyColumn::LazyColumn(int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing)
{
    followSizing();
    computeOffsets();
}

void LazyColumn::followSizing()
{
    // In a scrolling page the list places the rows it builds and keeps its whole height; on its
    // own it builds every row and lays them out as a column layout does.
    setSizePolicy(QSizePolicy::Expanding, area_ ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    if (area_ && column_) {
        delete column_;
        column_ = nullptr;
    } else if (!area_ && !column_) {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(spacing_);
    }
}

LazyColumn::~LazyColumn() = default;

void LazyColumn::setHeading(QLabel* heading)
{
    heading_ = heading;
    focus_.setFocusWhenEmpty(
        [this]() -> QWidget* { return heading_ && heading_->isVisible() ? heading_.data() : nullptr; });
}

void LazyColumn::setFocusWhenEmpty(std::function<QWidget*()> target)
{
    focus_.setFocusWhenEmpty(std::move(target));
}

QStringList LazyColumn::focusKeys() const
{
    QStringList keys;
    keys.reserve(keys_.size());
    for (int row = 0; row < keys_.size(); ++row) {
        if (rowTakesFocus(row))
            keys.append(keys_[row]);
    }
    return keys;
}

void LazyColumn::setKeys(const QStringList& keys)
{
    // The row with the focus, whose key may be gone from the new list (the rows as they were: the
    // list's own data is the new one already).
    focus_.note(live_, [this] { return focusable_; });
    const QString focusedKey = focus_.noted();

    keys_ = keys;
    focusable_ = focusKeys();
    rows_.clear();
    rows_.reserve(keys_.size());
    heights_.resize(keys_.size());
    const int guess = estimate();
    for (int row = 0; row < keys_.size(); ++row) {
        const QString& key = keys_[row];
        rows_.insert(key, row);
        heights_[row] = known_.value(key, guess);
    }
    offsetsDirty_ = true;

    // A row that stays keeps its widget, shown in its new state; the others' widgets are freed.
    // The widget with the focus waits until the focus has moved on: hidden first, it would have Qt
    // hand the focus to whatever follows the list.
    QWidget* leaving = nullptr;
    for (auto it = live_.begin(); it != live_.end();) {
        const auto row = rows_.constFind(it.key());
        if (row == rows_.constEnd() || rowKind(*row) != kindOf_.value(it.value())) {
            if (it.key() == focusedKey && row == rows_.constEnd())
                leaving = it.value();
            else
                retire(it.value());
            it = live_.erase(it);
            continue;
        }
        showRow(it.value(), *row);
        ++it;
    }
    if (buildsEarly_ && !placed_)
        buildFirstRows();
    placeRows();
    if (!focusedKey.isEmpty())
        focus_.passOn(focusable_, [this](const QString& key) { return reveal(key); });
    if (leaving)
        retire(leaving);
    focus_.settle();
    updateGeometry();
}

QList<QWidget*> LazyColumn::builtRows() const
{
    QList<QWidget*> widgets = live_.values();
    std::sort(widgets.begin(), widgets.end(),
              [this](QWidget* a, QWidget* b) { return rows_.value(keyOf_.value(a)) < rows_.value(keyOf_.value(b)); });
    return widgets;
}

QWidget* LazyColumn::reveal(const QString& key)
{
    const auto row = rows_.constFind(key);
    if (row == rows_.constEnd())
        return nullptr;
    computeOffsets();
    attachScrollArea();
    if (area_ && area_->widget() && area_->widget()->isAncestorOf(this)) {
        const QPoint top = mapTo(area_->widget(), QPoint(0, offsets_[*row]));
        area_->ensureVisible(0, top.y() + heights_[*row] / 2, 0, heights_[*row] / 2 + 8);
    }
    placeRows();
    return live_.value(key);
}

QSize LazyColumn::sizeHint() const
{
    return area_ ? QSize(320, totalHeight()) : QWidget::sizeHint();
}

QSize LazyColumn::minimumSizeHint() const
{
    return area_ ? QSize(0, totalHeight()) : QWidget::minimumSizeHint();
}

bool LazyColumn::hasHeightForWidth() const
{
    return !area_ && QWidget::hasHeightForWidth();
}

int LazyColumn::heightForWidth(int width) const
{
    return area_ ? totalHeight() : QWidget::heightForWidth(width);
}

int LazyColumn::totalHeight() const
{
    if (keys_.isEmpty())
        return 0;
    if (!offsetsDirty_)
        return offsets_.last();
    qint64 sum = qint64(spacing_) * (keys_.size() - 1);
    for (int height : heights_)
        sum += height;
    return int(std::min<qint64>(sum, QWIDGETSIZE_MAX));
}

void LazyColumn::computeOffsets()
{
    if (!offsetsDirty_)
        return;
    offsets_.resize(keys_.size() + 1);
    int y = 0;
    for (int row = 0; row < keys_.size(); ++row) {
        offsets_[row] = y;
        y += heights_[row] + (row + 1 < keys_.size() ? spacing_ : 0);
    }
    offsets_[keys_.size()] = y;
    offsetsDirty_ = false;
}

int LazyColumn::estimate() const
{
    return known_.isEmpty() ? kDefaultHeight : int(knownSum_ / known_.size());
}

bool LazyColumn::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        attachScrollArea();
        placeRows();
        break;
    case QEvent::Resize:
    case QEvent::Move:
        placeRows();
        break;
    default:
        break;
    }
    return result;
}

bool LazyColumn::focusNextPrevChild(bool next)
{
    if (focusorder::keepsDisabledFocus(this))
        return true;
    QWidget* focused = QApplication::focusWidget();
    QWidget* widget = nullptr;
    for (QWidget* built : std::as_const(live_)) {
        if (holdsFocus(built)) {
            widget = built;
            break;
        }
    }
    if (!widget)
        return QWidget::focusNextPrevChild(next);
    // Within the row, and then on to the neighbouring rows, which are built when needed.
    QList<QWidget*> stops = focusorder::stops({widget});
    qsizetype at = stops.indexOf(focused);
    int row = rows_.value(keyOf_.value(widget), -1);
    while (row >= 0) {
        const qsizetype target = at < 0 ? (next ? 0 : stops.size() - 1) : at + (next ? 1 : -1);
        if (target >= 0 && target < stops.size()) {
            QWidget* stop = stops[target];
            stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            focusorder::reveal(stop);
            return true;
        }
        row += next ? 1 : -1;
        if (row < 0 || row >= keys_.size())
            break;
        QWidget* neighbour = reveal(keys_[row]);
        stops = neighbour ? focusorder::stops({neighbour}) : QList<QWidget*>();
        at = -1;
    }
    // Past the first or the last row: the page's order goes on from the list.
    return QWidget::focusNextPrevChild(next);
}

bool LazyColumn::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the area's viewport passes through here while the area is destroyed, when
    // it is no QScrollArea any more.
    if (event->type() == QEvent::Resize && area_ && watched == area_->viewport())
        placeRows();
    return QWidget::eventFilter(watched, event);
}

bool LazyColumn::pageSettled() const
{
    // A page that grows (a part was added to it) first lays its parts out in the room it had:
    // the rows wait until the page has its new height, so that those built are the ones in view.
    QWidget* content = area_ ? area_->widget() : nullptr;
    if (!content || !content->isAncestorOf(this))
        return true;
    const int wanted =
        content->hasHeightForWidth() ? content->heightForWidth(content->width()) : content->sizeHint().height();
    return content->height() >= std::min(wanted, content->maximumHeight());
}

void LazyColumn::attachScrollArea()
{
    QScrollArea* found = nullptr;
    for (QWidget* above = parentWidget(); above; above = above->parentWidget()) {
        if ((found = qobject_cast<QScrollArea*>(above)))
            break;
    }
    if (found == area_)
        return;
    if (area_) {
        area_->viewport()->removeEventFilter(this);
        disconnect(area_->verticalScrollBar(), nullptr, this, nullptr);
    }
    area_ = found;
    // Rows built for the other way of placing them are placed anew.
    for (QWidget* widget : std::as_const(live_))
        retire(widget);
    live_.clear();
    followSizing();
    if (area_) {
        area_->viewport()->installEventFilter(this);
        QScrollBar* bar = area_->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, &LazyColumn::placeRows);
        // The page changed height: what is in view may be other rows now.
        connect(bar, &QScrollBar::rangeChanged, this, [this] {
            if (pendingShift_ != 0)
                keepView(std::exchange(pendingShift_, 0));
            else
                placeRows();
        });
    }
}

QRect LazyColumn::visibleBand(int margin) const
{
    const QRect all(0, 0, width(), totalHeight());
    if (!area_ || !area_->viewport()->isAncestorOf(this))
        return all;
    const QWidget* viewport = area_->viewport();
    const QRect seen(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    return seen.adjusted(0, -margin, 0, margin) & all;
}

int LazyColumn::rowAt(int y) const
{
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(offsets_.cbegin(), offsets_.cend() - 1, y);
    return std::max(0, int(it - offsets_.cbegin()) - 1);
}

int LazyColumn::measure(QWidget* widget, int width) const
{
    // Fonts and margins come from the style's polish, so a row is measured once polished.
    widget->ensurePolished();
    int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    if (height <= 0)
        height = widget->sizeHint().height();
    if (height <= 0)
        height = widget->minimumSizeHint().height();
    return height > 0 ? height : kDefaultHeight;
}

QWidget* LazyColumn::acquire(int row)
{
    const QString& key = keys_[row];
    if (QWidget* widget = live_.value(key))
        return widget;
    const int kind = rowKind(row);
    QWidget* widget = nullptr;
    for (qsizetype i = spare_.size() - 1; i >= 0 && !widget; --i) {
        if (kindOf_.value(spare_[i]) == kind)
            widget = spare_.takeAt(i);
    }
    if (widget)
        showRow(widget, row);
    else
        widget = makeRow(row);
    live_.insert(key, widget);
    keyOf_.insert(widget, key);
    kindOf_.insert(widget, kind);
    // Shown at the width it is placed at, so that the row is laid out once, not first at the size
    // of a widget nothing has placed yet.
    if (!column_ && width() > 0 && widget->width() != width())
        widget->resize(width(), measure(widget, width()));
    widget->show();
    return widget;
}

void LazyColumn::retire(QWidget* widget)
{
    if (column_)
        column_->removeWidget(widget);
    widget->hide();
    keyOf_.remove(widget);
    if (spare_.size() < kSpareLimit) {
        spare_.append(widget);
    } else {
        kindOf_.remove(widget);
        // The row may be inside its own click handler; it goes once that has returned.
        widget->deleteLater();
    }
}

void LazyColumn::buildFirstRows()
{
    // Placed the way the shown list will place them, so that showing it keeps them.
    attachScrollArea();
    computeOffsets();
    int last = -1;
    for (int row = 0; row < keys_.size() && offsets_[row] < kOverscan; ++row) {
        QWidget* widget = acquire(row);
        if (column_ && column_->indexOf(widget) != row) {
            column_->removeWidget(widget);
            column_->insertWidget(row, widget);
        } else if (!column_) {
            widget->setGeometry(0, offsets_[row], width(), heights_[row]);
        }
        last = row;
    }
    // Rows an earlier list had there give their widgets back.
    for (auto it = live_.begin(); it != live_.end();) {
        if (rows_.value(it.key(), -1) > last && !holdsFocus(it.value())) {
            retire(it.value());
            it = live_.erase(it);
        } else {
            ++it;
        }
    }
}

void LazyColumn::placeRows()
{
    if (placing_)
        return;
    const int shift = placeRowsInView();
    if (shift != 0)
        keepView(shift);
}

void LazyColumn::keepView(int shift)
{
    // Rows above the visible part came out taller or shorter than their estimate and moved what
    // is in view: the page follows them, at once as far as it can, and the rest once it has its new
    // height (a list near the end of the page).
    QScrollBar* bar = area_ ? area_->verticalScrollBar() : nullptr;
    if (!bar)
        return;
    const int wanted = bar->value() + shift;
    pendingShift_ = 0;
    bar->setValue(wanted);
    pendingShift_ = wanted - bar->value();
}

int LazyColumn::placeRowsInView()
{
    const QScopedValueRollback<bool> guard(placing_, true);
    computeOffsets();
    const int width = this->width();
    if (!isVisible() || width <= 0 || keys_.isEmpty()) {
        if (keys_.isEmpty()) {
            for (QWidget* widget : std::as_const(live_))
                retire(widget);
            live_.clear();
        }
        return 0;
    }
    if (!column_ && !pageSettled())
        return 0;
    placed_ = true;
    if (column_) {
        for (int row = 0; row < keys_.size(); ++row) {
            QWidget* widget = acquire(row);
            if (column_->indexOf(widget) != row) {
                column_->removeWidget(widget);
                column_->insertWidget(row, widget);
            }
        }
        return 0;
    }
    // The top of the visible part, in the list's coordinates.
    const int viewTop =
        area_ && area_->viewport()->isAncestorOf(this) ? mapFrom(area_->viewport(), QPoint(0, 0)).y() : 0;
    int shift = 0;

    int first = 0;
    int last = -1;
    for (int pass = 0; pass < kPasses; ++pass) {
        const QRect seen = visibleBand(kOverscan);
        if (seen.isEmpty())
            break;
        first = rowAt(seen.top());
        last = rowAt(seen.bottom());
        bool changed = false;
        for (int row = first; row <= last; ++row) {
            QWidget* widget = acquire(row);
            const int height = measure(widget, width);
            const QString& key = keys_[row];
            const auto known = known_.constFind(key);
            const bool guessed = known == known_.constEnd();
            knownSum_ += height - (guessed ? 0 : *known);
            known_.insert(key, height);
            if (height != heights_[row]) {
                // A row above the visible part measured for the first time; one whose content
                // changed moves what follows it, as in any list.
                if (keepsView_ && guessed && offsets_[row] < viewTop)
                    shift += height - heights_[row];
                heights_[row] = height;
                changed = true;
            }
        }
        if (!changed)
            break;
        offsetsDirty_ = true;
        computeOffsets();
    }

    // Rows well out of view are freed, except the one holding the focus.
    const QRect kept = visibleBand(kKeep);
    const int keepFirst = kept.isEmpty() ? first : std::min(first, rowAt(kept.top()));
    const int keepLast = kept.isEmpty() ? last : std::max(last, rowAt(kept.bottom()));
    for (auto it = live_.begin(); it != live_.end();) {
        const int row = rows_.value(it.key(), -1);
        if ((row < keepFirst || row > keepLast) && !holdsFocus(it.value())) {
            retire(it.value());
            it = live_.erase(it);
            continue;
        }
        it.value()->setGeometry(0, offsets_[row], width, heights_[row]);
        ++it;
    }

    if (offsets_.last() != shownHeight_) {
        shownHeight_ = offsets_.last();
        updateGeometry();
    }
    return shift;
}

} // namespace velorin
