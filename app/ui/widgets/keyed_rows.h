#pragma once

#include "ui/widgets/list_focus.h"

#include <QBoxLayout>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>

namespace velorin {

// The rows of a list kept by key across rebuilds, so that a rebuild keeps focus, scroll position
// and what a row holds: the rows of keys still listed are reused and only moved, new ones made,
// the others removed. A rebuild places the keys in their new order and then finishes. When the
// row with the focus is removed, the focus goes on as ListFocus says: to the next row (the one
// before it at the end), or, once the list is empty, to the widget setFocusWhenEmpty() names.
template <typename Row>
class KeyedRows {
public:
    // Rows sit at the start of the layout, in the order they are placed.
    explicit KeyedRows(QBoxLayout* layout = nullptr) : layout_(layout) {}
    void setLayout(QBoxLayout* layout) { layout_ = layout; }

    // The row of key at the next place of this rebuild, made by make() when the key is new.
    template <typename Make>
    Row* place(const QString& key, Make&& make)
    {
        Row* row = rows_.take(key);
        if (!row)
            row = std::forward<Make>(make)();
        const int index = int(order_.size());
        if (layout_->indexOf(row) != index) {
            layout_->removeWidget(row);
            layout_->insertWidget(index, row);
        }
        row->setVisible(true);
        placed_.insert(key, row);
        order_.append(key);
        return row;
    }

    // Where the focus goes when the last row that had it is removed (a heading, the page's
    // first control); none leaves it to Qt.
    void setFocusWhenEmpty(std::function<QWidget*()> target) { focus_.setFocusWhenEmpty(std::move(target)); }

    // Ends a rebuild: the rows not placed since the last one are removed.
    void finish()
    {
        // Decided before the rows go: a hidden row has Qt hand its focus to whatever follows.
        focus_.note(rows_, [this] { return shown_; });
        focus_.passOn(order_, [this](const QString& key) -> QWidget* { return placed_.value(key); });
        for (Row* gone : std::as_const(rows_)) {
            layout_->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
        rows_ = std::move(placed_);
        placed_.clear();
        shown_ = std::move(order_);
        order_.clear();
        focus_.settle();
    }

    // Removes every row.
    void clear()
    {
        rows_.insert(placed_);
        placed_.clear();
        order_.clear();
        finish();
    }

    // The keys shown, in order, as of the last finished rebuild.
    const QStringList& keys() const { return shown_; }
    Row* row(const QString& key) const { return rows_.value(key); }

private:
    QBoxLayout* layout_ = nullptr;
    QHash<QString, Row*> rows_;
    QHash<QString, Row*> placed_;
    QStringList order_;
    QStringList shown_;
    ListFocus focus_;
};

} // namespace velorin
