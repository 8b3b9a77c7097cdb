#include "ui/home/task_card_list.h"

#include "ui/tasks/task_card.h"
#include "ui/widgets/focus_order.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace velorin {

namespace {

// Rows built beyond the visible part, so that a short scroll or a Tab finds its card ready.
constexpr int kOverscan = 480;
// Built cards are kept this much further out, so that a page moving by a few pixels (a progress
// line appearing above the list) does not hand cards at the edges to other tasks.
constexpr int kKeep = 2 * kOverscan;
// Cards kept hidden for reuse; more than that are deleted.
constexpr int kSpareLimit = 24;
// The height assumed for a card before any was measured.
constexpr int kDefaultHeight = 88;
// Passes of measuring and placing; heights settle after the first in practice.
constexpr int kPasses = 4;

bool holdsFocus(const QWidget* card)
{
    const QWidget* focused = QApplication::focusWidget();
    return focused && (focused == card || card->isAncestorOf(focused));
}

} // namespace

TaskCardList::TaskCardList(Factory factory, QWidget* parent) : QWidget(parent), factory_(std::move(factory))
{
    setObjectName(QStringLiteral("home-task-list"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    computeOffsets();
}

TaskCardList::~TaskCardList() = default;

void TaskCardList::setTasks(const QList<VeloTask>& tasks, qint64 now)
{
    // The card with the focus, whose task may be gone from the new list.
    focus_.note(live_, [this] { return taskIds(); });
    const QString focusedId = focus_.noted();

    tasks_ = tasks;
    now_ = now;
    rows_.clear();
    rows_.reserve(tasks_.size());
    heights_.resize(tasks_.size());
    const int guess = estimate();
    for (int row = 0; row < tasks_.size(); ++row) {
        const QString& id = tasks_[row].id();
        rows_.insert(id, row);
        heights_[row] = known_.value(id, guess);
    }
    offsetsDirty_ = true;

    // A task that stays keeps its card, shown in its new state; the others' cards are freed. The
    // card with the focus waits until the focus has moved on: hidden first, it would have Qt hand
    // the focus to whatever follows the list.
    TaskCard* leaving = nullptr;
    for (auto it = live_.begin(); it != live_.end();) {
        const auto row = rows_.constFind(it.key());
        if (row == rows_.constEnd()) {
            if (it.key() == focusedId)
                leaving = it.value();
            else
                retire(it.value());
            it = live_.erase(it);
            continue;
        }
        it.value()->setTask(tasks_[*row], now_);
        ++it;
    }
    placeCards();
    if (!focusedId.isEmpty())
        focus_.passOn(taskIds(), [this](const QString& id) -> QWidget* { return reveal(id); });
    if (leaving)
        retire(leaving);
    focus_.settle();
    updateGeometry();
}

QStringList TaskCardList::taskIds() const
{
    QStringList ids;
    ids.reserve(tasks_.size());
    for (const VeloTask& task : tasks_)
        ids.append(task.id());
    return ids;
}

void TaskCardList::setHeading(QLabel* heading)
{
    heading_ = heading;
    focus_.setFocusWhenEmpty(
        [this]() -> QWidget* { return heading_ && heading_->isVisible() ? heading_.data() : nullptr; });
}

QList<TaskCard*> TaskCardList::builtCards() const
{
    QList<TaskCard*> cards = live_.values();
    std::sort(cards.begin(), cards.end(), [this](TaskCard* a, TaskCard* b) {
        return rows_.value(a->task().id()) < rows_.value(b->task().id());
    });
    return cards;
}

TaskCard* TaskCardList::reveal(const QString& taskId)
{
    const auto row = rows_.constFind(taskId);
    if (row == rows_.constEnd())
        return nullptr;
    computeOffsets();
    attachScrollArea();
    if (area_ && area_->widget() && area_->widget()->isAncestorOf(this)) {
        const QPoint top = mapTo(area_->widget(), QPoint(0, offsets_[*row]));
        area_->ensureVisible(0, top.y() + heights_[*row] / 2, 0, heights_[*row] / 2 + 8);
    }
    placeCards();
    return live_.value(taskId);
}

QSize TaskCardList::sizeHint() const
{
    return QSize(320, totalHeight());
}

QSize TaskCardList::minimumSizeHint() const
{
    return QSize(0, totalHeight());
}

int TaskCardList::totalHeight() const
{
    if (tasks_.isEmpty())
        return 0;
    if (!offsetsDirty_)
        return offsets_.last();
    qint64 sum = qint64(kSpacing) * (tasks_.size() - 1);
    for (int height : heights_)
        sum += height;
    return int(std::min<qint64>(sum, QWIDGETSIZE_MAX));
}

void TaskCardList::computeOffsets()
{
    if (!offsetsDirty_)
        return;
    offsets_.resize(tasks_.size() + 1);
    int y = 0;
    for (int row = 0; row < tasks_.size(); ++row) {
        offsets_[row] = y;
        y += heights_[row] + (row + 1 < tasks_.size() ? kSpacing : 0);
    }
    offsets_[tasks_.size()] = y;
    offsetsDirty_ = false;
}

int TaskCardList::estimate() const
{
    return known_.isEmpty() ? kDefaultHeight : int(knownSum_ / known_.size());
}

bool TaskCardList::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        attachScrollArea();
        placeCards();
        break;
    case QEvent::Resize:
    case QEvent::Move:
        placeCards();
        break;
    default:
        break;
    }
    return result;
}

bool TaskCardList::focusNextPrevChild(bool next)
{
    if (focusorder::keepsDisabledFocus(this))
        return true;
    QWidget* focused = QApplication::focusWidget();
    TaskCard* card = nullptr;
    for (TaskCard* built : std::as_const(live_)) {
        if (holdsFocus(built)) {
            card = built;
            break;
        }
    }
    if (!card)
        return QWidget::focusNextPrevChild(next);
    // Within the card, and then on to the neighbouring rows, which are built when needed.
    QList<QWidget*> stops = focusorder::stops({card});
    qsizetype at = stops.indexOf(focused);
    int row = rows_.value(card->task().id(), -1);
    while (row >= 0) {
        const qsizetype target = at < 0 ? (next ? 0 : stops.size() - 1) : at + (next ? 1 : -1);
        if (target >= 0 && target < stops.size()) {
            QWidget* stop = stops[target];
            stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            focusorder::reveal(stop);
            return true;
        }
        row += next ? 1 : -1;
        if (row < 0 || row >= tasks_.size())
            break;
        TaskCard* neighbour = reveal(tasks_[row].id());
        stops = neighbour ? focusorder::stops({neighbour}) : QList<QWidget*>();
        at = -1;
    }
    // Past the first or the last row: the page's order goes on from the list.
    return QWidget::focusNextPrevChild(next);
}

bool TaskCardList::eventFilter(QObject* watched, QEvent* event)
{
    if (area_ && watched == area_->viewport() && event->type() == QEvent::Resize)
        placeCards();
    return QWidget::eventFilter(watched, event);
}

void TaskCardList::attachScrollArea()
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
    if (area_) {
        area_->viewport()->installEventFilter(this);
        connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, &TaskCardList::placeCards);
    }
}

QRect TaskCardList::visibleBand(int margin) const
{
    const QRect all(0, 0, width(), totalHeight());
    if (!area_ || !area_->viewport()->isAncestorOf(this))
        return all;
    const QWidget* viewport = area_->viewport();
    const QRect seen(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    return seen.adjusted(0, -margin, 0, margin) & all;
}

int TaskCardList::rowAt(int y) const
{
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(offsets_.cbegin(), offsets_.cend() - 1, y);
    return std::max(0, int(it - offsets_.cbegin()) - 1);
}

int TaskCardList::measure(TaskCard* card, int width) const
{
    // Fonts and margins come from the style sheet, so a card is measured once polished.
    card->ensurePolished();
    int height = card->hasHeightForWidth() ? card->heightForWidth(width) : -1;
    if (height <= 0)
        height = card->sizeHint().height();
    if (height <= 0)
        height = card->minimumSizeHint().height();
    return height > 0 ? height : kDefaultHeight;
}

TaskCard* TaskCardList::acquire(const VeloTask& task)
{
    if (TaskCard* card = live_.value(task.id()))
        return card;
    TaskCard* card = nullptr;
    if (!spare_.isEmpty()) {
        card = spare_.takeLast();
        card->setTask(task, now_);
    } else {
        card = factory_(task, now_, this);
    }
    live_.insert(task.id(), card);
    card->show();
    return card;
}

void TaskCardList::retire(TaskCard* card)
{
    card->hide();
    if (spare_.size() < kSpareLimit)
        spare_.append(card);
    else
        // The card may be inside its own click handler; it goes once that has returned.
        card->deleteLater();
}

void TaskCardList::placeCards()
{
    if (placing_)
        return;
    const QScopedValueRollback<bool> guard(placing_, true);
    computeOffsets();
    const int width = this->width();
    if (!isVisible() || width <= 0 || tasks_.isEmpty()) {
        if (tasks_.isEmpty()) {
            for (TaskCard* card : std::as_const(live_))
                retire(card);
            live_.clear();
        }
        return;
    }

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
            TaskCard* card = acquire(tasks_[row]);
            const int height = measure(card, width);
            const QString& id = tasks_[row].id();
            const auto known = known_.constFind(id);
            knownSum_ += height - (known == known_.constEnd() ? 0 : *known);
            known_.insert(id, height);
            if (height != heights_[row]) {
                heights_[row] = height;
                changed = true;
            }
        }
        if (!changed)
            break;
        offsetsDirty_ = true;
        computeOffsets();
    }

    // Cards of rows well out of view are freed, except the one holding the focus.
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
}

} // namespace velorin
