#include "ui/widgets/list_focus.h"

#include "ui/widgets/focus_heading.h"

#include <QLabel>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace velorin {

void ListFocus::clear()
{
    key_.clear();
    shown_.clear();
    at_ = -1;
    waiting_ = false;
    leaving_ = nullptr;
}

void ListFocus::noteShown(const QStringList& shown)
{
    shown_ = shown;
    at_ = shown_.indexOf(key_);
}

void ListFocus::passOn(const QStringList& listed, const RowOf& rowOf)
{
    const QString leaving = std::exchange(key_, QString());
    const QStringList shown = std::exchange(shown_, QStringList());
    if (leaving.isEmpty())
        return;
    const QSet<QString> stays(listed.cbegin(), listed.cend());
    if (stays.contains(leaving))
        return;
    // The next row that stays, else the nearest one before it, else whatever took the row's place.
    QString next;
    const qsizetype kept =
        focusorder::neighbourThatStays(shown.size(), at_, [&](qsizetype row) { return stays.contains(shown[row]); });
    if (kept >= 0)
        next = shown[kept];
    else if (!listed.isEmpty())
        next = listed[std::clamp<qsizetype>(at_, 0, listed.size() - 1)];
    if (QWidget* row = next.isEmpty() ? nullptr : rowOf(next)) {
        // The row's first stop: a card itself, named by its title and state, or its first control.
        const QList<QWidget*> stops = focusorder::stops({row});
        QWidget* target = stops.isEmpty() ? row : stops.first();
        target->setFocus(Qt::OtherFocusReason);
        focusorder::reveal(target);
        return;
    }
    if (!whenEmpty_)
        return;
    // Away from the rows that leave, so that Qt hands it to nothing else when they are hidden.
    if (leaving_ && focusorder::holdsFocus(leaving_))
        leaving_->window()->focusWidget()->clearFocus();
    waiting_ = true;
}

void ListFocus::settle()
{
    if (!std::exchange(waiting_, false) || !whenEmpty_)
        return;
    QWidget* target = whenEmpty_();
    if (!target)
        return;
    if (auto* heading = qobject_cast<QLabel*>(target))
        makeFocusableHeading(heading);
    focusorder::giveFocus(target, Qt::OtherFocusReason);
    focusorder::reveal(focusorder::focusTarget(target));
}

} // namespace velorin
