#pragma once

class QWidget;

namespace velorin {

// Shows or hides the widget. A widget no one has hidden, inside a parent not shown yet, already
// shows with its parent: showing it on its own would polish it and lay it out at the provisional
// size it has until its parent is laid out, only for all of it to be laid out again.
void setShown(QWidget* widget, bool shown);

} // namespace velorin
