#pragma once

#include "ui/widgets/focus_order.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace velorin {

// Keeps the focus of a list whose rows come and go with its controller's state (a task completed
// or deleted from the keyboard): when the row that holds the focus leaves, the focus goes to the
// next row that stays, else the nearest one before it, else the row that took its place, else the
// widget named for an empty list (its heading, or the page's entry). Every list that rebuilds under
// the focus keeps one, so that they all behave alike. A control that kept the focus while its
// controller worked, disabled (focusorder::keepsDisabledFocus), still holds it for its row.
//
// A rebuild notes the row with the focus before its rows change, passes the focus on once the new
// rows are in place and before the rows that left are hidden (hidden first, a row would have Qt
// hand its focus to whatever follows the list), and settles once they are gone:
//
//     focus_.note(rowsByKey, [&] { return keysShown(); });
//     ... place the new rows ...
//     focus_.passOn(keysListed(), [&](const QString& key) { return rowOf(key); });
//     ... hide the rows that left ...
//     focus_.settle();
class ListFocus {
public:
    // The row of a listed key, built (and scrolled to) when it was not; null when it cannot be.
    using RowOf = std::function<QWidget*(const QString& key)>;

    // Where the focus goes when the row that had it leaves the last one (a heading becomes a
    // focusable heading); none leaves it to Qt.
    void setFocusWhenEmpty(std::function<QWidget*()> target) { whenEmpty_ = std::move(target); }

    // Notes which of the rows built (key to row) holds the focus of its window. shown() gives the
    // keys shown, in order; it is asked only when one does.
    template <typename Rows, typename Shown>
    void note(const Rows& rows, Shown&& shown)
    {
        clear();
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            if (it.value() && focusorder::holdsFocus(it.value())) {
                key_ = it.key();
                leaving_ = it.value();
                break;
            }
        }
        if (!key_.isEmpty())
            noteShown(shown());
    }

    // The key of the noted row; empty when no row held the focus.
    const QString& noted() const { return key_; }

    // When the noted row is no longer listed, gives the focus to the row that takes it, or, when
    // none is left, keeps it away from the rows that leave until settle().
    void passOn(const QStringList& listed, const RowOf& rowOf);

    // Once the rows that left are gone: the focus that found no row goes to the widget for an
    // empty list.
    void settle();

private:
    void noteShown(const QStringList& shown);
    void clear();

    QString key_;
    QPointer<QWidget> leaving_;
    QStringList shown_;
    qsizetype at_ = -1;
    bool waiting_ = false;
    std::function<QWidget*()> whenEmpty_;
};

} // namespace velorin
