#pragma once

class QWidget;

namespace velorin {

// Shows or hides the widget. A widget no one has hidden, inside a parent not shown yet, already
// shows with its parent: showing it on its own would polish it and lay it out at the provisional
// size it has until its parent is laid out, only for all of it to be laid out again.
void setShown(QWidget* widget, bool shown);

// Gives a widget about to show under a shown parent the size its place will give it at that
// width, polished first, so that showing lays it out once and its parent's layout keeps it.
void sizeForWidth(QWidget* widget, int width);

} // namespace velorin
