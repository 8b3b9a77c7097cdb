#pragma once

#include <QList>
#include <Qt>

class QWidget;

namespace velorin::focusorder {

// The shown, enabled widgets under the roots (in the roots' order) at which Tab stops, in the
// order a reader meets them: the items of each layout in turn, depth first, and children that
// no layout places by where they stand (top to bottom, then left to right).
QList<QWidget*> stops(const QList<QWidget*>& roots);

// Moves the focus from the focused widget to the next (or previous) stop of the roots, wrapping
// around, and scrolls it into view in the scroll areas around it. False, with the focus left
// alone, when the focus is not under the roots or they have no stop.
//
// Pages whose parts are built lazily (lists, agenda blocks) follow their reading order this way
// whatever the order in which their widgets were created.
bool moveFocus(const QList<QWidget*>& roots, bool next);

// Scrolls every scroll area around widget (up to the window) so that it shows.
void reveal(QWidget* widget);

// What a focus proxy would do, for a container that screen readers see (a page, a field made of
// parts): the focus given to the container goes on to target. With a focus proxy the container
// claims the focus as well, since hasFocus() follows the proxy, and a reader lands on it. Called
// again, it changes the target.
void forwardFocus(QWidget* container, QWidget* target);
// Where the focus given to widget ends: its forwarded target when it has one, else itself.
QWidget* focusTarget(QWidget* widget);
// Gives widget's target the focus directly, so that the container never holds it, not even for
// the moment a forward takes.
void giveFocus(QWidget* widget, Qt::FocusReason reason = Qt::OtherFocusReason);

// Of a list of count rows whose row at leaves under the focus: the row that takes the focus, the
// next one that stays, else the nearest one before it; -1 when none stays (or at is no row).
template <typename Stays> qsizetype neighbourThatStays(qsizetype count, qsizetype at, Stays stays)
{
    if (at < 0)
        return -1;
    for (qsizetype row = at + 1; row < count; ++row) {
        if (stays(row))
            return row;
    }
    for (qsizetype row = at - 1; row >= 0; --row) {
        if (stays(row))
            return row;
    }
    return -1;
}

// Qt moves the focus on when the focused control is disabled (its controller turned busy): it asks
// the control's parents for the next stop, which lands far from where the student was, in the
// window below a dialog too. Asked first in a focusNextPrevChild override, this answers true when
// that is the question, and the focus stays on the control, dimmed, until it is enabled again (and
// has the keyboard then) or its list hands the focus on. Asked again while the control is still
// disabled (a Tab, the control hidden), it answers false and the focus moves as usual.
bool keepsDisabledFocus(QWidget* asked);

// The first stop under root that is a control (a button, a field, a card), not a text that only
// takes the focus to be selected or to offer its links; null when there is none.
QWidget* firstControl(QWidget* root);
// Whether the focus of widget's window is on widget or inside it: the application's focus while
// the window is active, else the control that gets it back when the window is (a dialog above
// has the keyboard meanwhile).
bool holdsFocus(const QWidget* widget);

} // namespace velorin::focusorder
